/*
 * Checks that the Windows mixer calls and the endpoint volume objects act on the process-wide play
 * and microphone volumes that the audio code reads. The mixer tests share a fixture that opens the
 * mixer, finds a control through the component type of its line, and then sets or reads it by
 * control id. A value set is read back through the same interface and compared with the volume or
 * capture gain inside the process. Those volumes outlive a test, so the fixture's teardown and the
 * endpoint test both return them to full.
 */
#include <gtest/gtest.h>

#include "platform/audio/volume.h"
#include "platform/media/capture.h"

namespace {

class MixerTest : public ::testing::Test {
 protected:
  // The open asks for window callbacks but passes 0 as the window, and must still succeed. A
  // failed assertion here keeps the test body from running with a null mixer.
  void SetUp() override { ASSERT_EQ(mixerOpen(&mixer_, 0, 0, 0, CALLBACK_WINDOW | MIXER_OBJECTF_WAVEIN), 0u); }
  void TearDown() override {
    mixerClose(mixer_);
    platform::audio::set_play_volume(1.0f);
    platform::audio::set_mic_volume(1.0f);
  }
  // The control of a type on the line of a component type.
  MIXERCONTROLA Control(DWORD component, DWORD type) {
    // Two lookups: the component type yields the line's id, and that id with the control type
    // yields the control. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value; after a failure the caller gets whatever the zeroed control holds.
    MIXERLINEA line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = component;
    EXPECT_EQ(mixerGetLineInfoA(mixer_, &line, MIXER_GETLINEINFOF_COMPONENTTYPE), 0u);
    MIXERCONTROLA control{};
    MIXERLINECONTROLSA lc{};
    lc.cbStruct = sizeof lc;
    lc.dwLineID = line.dwLineID;
    lc.dwControlType = type;
    lc.cControls = 1;
    lc.cbmxctrl = sizeof control;
    lc.pamxctrl = &control;
    EXPECT_EQ(mixerGetLineControlsA(mixer_, &lc, MIXER_GETLINECONTROLSF_ONEBYTYPE), 0u);
    return control;
  }
  // Sends one value per channel, with the channel count taken from the list, so an empty list
  // makes a request for zero channels. The result is returned unchecked so that tests can expect
  // refusals.
  MMRESULT Set(DWORD control, std::vector<DWORD> values) {
    std::vector<MIXERCONTROLDETAILS_UNSIGNED> v;
    for (DWORD x : values) v.push_back({x});
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = control;
    d.cChannels = static_cast<DWORD>(v.size());
    d.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
    d.paDetails = v.data();
    return mixerSetControlDetails(mixer_, &d, MIXER_SETCONTROLDETAILSF_VALUE);
  }
  DWORD Get(DWORD control) {
    // Starts from a number no test sets, so a call that reports success without writing a value
    // shows up in the comparison.
    MIXERCONTROLDETAILS_UNSIGNED v{12345};
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = control;
    d.cChannels = 1;
    d.cbDetails = sizeof v;
    d.paDetails = &v;
    EXPECT_EQ(mixerGetControlDetailsA(mixer_, &d, MIXER_GETCONTROLDETAILSF_VALUE), 0u);
    return v.dwValue;
  }
  HMIXER mixer_ = nullptr;
};

TEST_F(MixerTest, SpeakerVolumeKeepsTheRawValue) {
  MIXERCONTROLA volume = Control(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME);
  EXPECT_EQ(volume.Bounds.dwMaximum, 65535u);
  struct Case {
    DWORD raw;
    // The percentage a caller would show: 32767 / 655 is 50 in whole numbers. Keeping only that
    // percentage would turn 32767 into 50 * 655 = 32750, which the exact read-back would catch.
    DWORD percent;  // raw / 655
  } cases[] = {{65535, 100}, {32767, 50}, {655, 1}, {0, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(Set(volume.dwControlID, {c.raw}), 0u);
    EXPECT_EQ(Get(volume.dwControlID), c.raw);
    EXPECT_EQ(Get(volume.dwControlID) / 655, c.percent);
    EXPECT_NEAR(platform::audio::play_volume(), c.raw / 65535.0, 1e-6);
  }
}

TEST_F(MixerTest, MicrophoneIsASourceOfTheWaveInLineAndSetsTheCaptureGain) {
  MIXERLINEA wave_in{};
  wave_in.cbStruct = sizeof wave_in;
  wave_in.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
  ASSERT_EQ(mixerGetLineInfoA(mixer_, &wave_in, MIXER_GETLINEINFOF_COMPONENTTYPE), 0u);
  // One connection means source 0 is the sole valid index on this line, which is why source 1 is
  // refused below.
  ASSERT_EQ(wave_in.cConnections, 1u);
  MIXERLINEA source{};
  source.cbStruct = sizeof source;
  source.dwDestination = wave_in.dwDestination;
  source.dwSource = 0;
  ASSERT_EQ(mixerGetLineInfoA(mixer_, &source, MIXER_GETLINEINFOF_SOURCE), 0u);
  EXPECT_EQ(source.dwComponentType, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
  source.dwSource = 1;
  EXPECT_EQ(mixerGetLineInfoA(mixer_, &source, MIXER_GETLINEINFOF_SOURCE), MIXERR_INVALLINE);

  MIXERCONTROLA mic = Control(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERCONTROL_CONTROLTYPE_VOLUME);
  // Sets two channels but reads back one. 32767 / 65535 is just under one half, hence the
  // tolerance on the gain.
  ASSERT_EQ(Set(mic.dwControlID, {32767, 32767}), 0u);
  EXPECT_EQ(Get(mic.dwControlID), 32767u);
  EXPECT_NEAR(platform::media::capture_gain(), 0.5, 0.001);
}

TEST_F(MixerTest, BadHandlesAndArgumentsAreRefused) {
  EXPECT_EQ(mixerGetNumDevs(), 1u);
  HMIXER other = nullptr;
  // Device ids start at 0, so with one device 1 is the first id out of range.
  EXPECT_EQ(mixerOpen(&other, 1, 0, 0, 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(mixerOpen(nullptr, 0, 0, 0, 0), MMSYSERR_INVALPARAM);
  MIXERLINEA line{};
  line.cbStruct = sizeof line;
  line.dwDestination = 5;
  EXPECT_EQ(mixerGetLineInfoA(mixer_, &line, MIXER_GETLINEINFOF_DESTINATION), MIXERR_INVALLINE);
  EXPECT_EQ(mixerGetLineInfoA(nullptr, &line, MIXER_GETLINEINFOF_DESTINATION), MMSYSERR_INVALHANDLE);
  // The destination is still the invalid 5, so the structure's size has to be checked before the
  // line is looked up for this result to come back.
  line.cbStruct = 4;
  EXPECT_EQ(mixerGetLineInfoA(mixer_, &line, MIXER_GETLINEINFOF_DESTINATION), MMSYSERR_INVALPARAM);
  EXPECT_EQ(Set(99, {1}), MIXERR_INVALCONTROL);
  EXPECT_EQ(Set(1, {}), MMSYSERR_INVALPARAM);
}

TEST(EndpointVolume, CaptureAndRenderEndpointsCarryTheProcessVolumes) {
  CComPtr<IMMDeviceEnumerator> devices;
  ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                             reinterpret_cast<void**>(&devices)),
            S_OK);
  for (EDataFlow flow : {eCapture, eRender}) {
    CComPtr<IMMDevice> device;
    ASSERT_EQ(devices->GetDefaultAudioEndpoint(flow, eConsole, &device), S_OK);
    CComPtr<IAudioEndpointVolume> volume;
    ASSERT_EQ(device->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&volume)),
              S_OK);
    ASSERT_EQ(volume->SetMasterVolumeLevelScalar(0.5f, nullptr), S_OK);
    float level = 0;
    ASSERT_EQ(volume->GetMasterVolumeLevelScalar(&level), S_OK);
    // 0.5 is exact in binary floating point, so the truncating cast gives 50 and not 49.
    EXPECT_EQ(static_cast<int>(level * 100), 50);
    EXPECT_NEAR(flow == eCapture ? platform::audio::mic_volume() : platform::audio::play_volume(), 0.5, 0.001);
    EXPECT_EQ(volume->SetMasterVolumeLevelScalar(1.5f, nullptr), E_INVALIDARG);
    EXPECT_EQ(volume->SetMasterVolumeLevelScalar(-0.1f, nullptr), E_INVALIDARG);
    BOOL mute = TRUE;
    EXPECT_EQ(volume->GetMute(&mute), S_OK);
    EXPECT_EQ(mute, FALSE);
    // This test has no fixture to restore the volume, so each endpoint is put back to full here.
    volume->SetMasterVolumeLevelScalar(1.0f, nullptr);
  }
  CComPtr<IMMDevice> bad;
  // eAll names both directions at once, and a default endpoint exists only for one of them.
  EXPECT_EQ(devices->GetDefaultAudioEndpoint(eAll, eConsole, &bad), E_INVALIDARG);
}

}  // namespace
