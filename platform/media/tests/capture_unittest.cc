#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <set>

#include "platform/media/capture.h"
#include "platform/media/filter_graph.h"
#include "platform/media/testing/test_filters.h"

namespace {

using namespace media_test;

// Collects the friendly names of a category in enumeration order, which lets a test check which
// device comes first. Devices whose property bag or name cannot be read are left out.
std::vector<std::wstring> names_of(REFCLSID category) {
  std::vector<std::wstring> names;
  CComPtr<ICreateDevEnum> devices;
  EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                             reinterpret_cast<void**>(&devices)),
            S_OK);
  CComPtr<IEnumMoniker> monikers;
  // An empty category gives S_FALSE, which SUCCEEDED would let through with a null enumerator.
  if (devices->CreateClassEnumerator(category, &monikers, 0) != S_OK) return names;
  IMoniker* m = nullptr;
  ULONG n = 0;
  while (monikers->Next(1, &m, &n) == S_OK && n == 1) {
    CComPtr<IPropertyBag> bag;
    if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
      VARIANT v;
      VariantInit(&v);
      // The wstring copies the text, so VariantClear can free the BSTR afterwards.
      if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr))) names.push_back(v.bstrVal);
      VariantClear(&v);
    }
    m->Release();
  }
  return names;
}

bool contains(const std::vector<std::wstring>& list, const wchar_t* name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

class CaptureTest : public ::testing::Test {
 protected:
  // Synthetic devices give the tests a known first entry and a known default on any machine.
  // TearDown switches them off so that the setting does not reach later tests.
  void SetUp() override { platform::media::enable_synthetic_devices(true); }
  void TearDown() override { platform::media::enable_synthetic_devices(false); }

  // The default device of a category, bound to its filter.
  CComPtr<IBaseFilter> DefaultDevice(REFCLSID category) {
    LPOLESTR text = nullptr;
    StringFromCLSID(category, &text);
    // The star asks for the category's default, so the name reads @device:*:{category GUID}.
    std::wstring name = std::wstring(L"@device:*:") + text;
    CoTaskMemFree(text);
    CComPtr<IBindCtx> ctx;
    CreateBindCtx(0, &ctx);
    CComPtr<IMoniker> moniker;
    ULONG eaten = 0;
    EXPECT_EQ(MkParseDisplayName(ctx, name.c_str(), &eaten, &moniker), S_OK);
    CComPtr<IBaseFilter> filter;
    if (moniker) moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    return filter;
  }
  CComPtr<IAMStreamConfig> ConfigOf(IBaseFilter* filter) {
    CComPtr<ICaptureGraphBuilder2> builder;
    EXPECT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                               reinterpret_cast<void**>(&builder)),
              S_OK);
    CComPtr<IAMStreamConfig> config;
    // The builder is given the filter alone, with no graph set; the search is for the interface on
    // its capture pin.
    EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, filter, IID_IAMStreamConfig,
                                     reinterpret_cast<void**>(&config)),
              S_OK);
    return config;
  }
};

TEST_F(CaptureTest, SyntheticDevicesAreListedFirstByFriendlyName) {
  auto audio = names_of(CLSID_AudioInputDeviceCategory);
  auto video = names_of(CLSID_VideoInputDeviceCategory);
  ASSERT_FALSE(audio.empty());
  ASSERT_FALSE(video.empty());
  EXPECT_EQ(audio.front(), L"Synthetic Tone");
  EXPECT_EQ(video.front(), L"Synthetic Test Pattern");
  EXPECT_FALSE(contains(audio, L"Synthetic Test Pattern"));
  platform::media::enable_synthetic_devices(false);
  EXPECT_FALSE(contains(names_of(CLSID_AudioInputDeviceCategory), L"Synthetic Tone"));
  EXPECT_FALSE(contains(names_of(CLSID_VideoInputDeviceCategory), L"Synthetic Test Pattern"));
  // An unknown category is empty: S_FALSE and no enumerator.
  CComPtr<ICreateDevEnum> devices;
  CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_ICreateDevEnum, reinterpret_cast<void**>(&devices));
  // Starts as a non-null value so that the null check below proves the call wrote to it.
  IEnumMoniker* none = reinterpret_cast<IEnumMoniker*>(1);
  EXPECT_EQ(devices->CreateClassEnumerator(CLSID_InfTee, &none, 0), S_FALSE);
  EXPECT_EQ(none, nullptr);
}

TEST_F(CaptureTest, AudioCapabilityIsTheAudioRecordAndFormatsAreChecked) {
  auto filter = DefaultDevice(CLSID_AudioInputDeviceCategory);
  ASSERT_TRUE(filter);
  auto config = ConfigOf(filter);
  ASSERT_TRUE(config);
  int count = 0, size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_EQ(size, 52);
  AM_MEDIA_TYPE* mt = nullptr;
  BYTE caps[52];
  ASSERT_EQ(config->GetStreamCaps(0, &mt, caps), S_OK);
  ASSERT_TRUE(mt->formattype == FORMAT_WaveFormatEx);
  auto* wf = reinterpret_cast<WAVEFORMATEX*>(mt->pbFormat);
  wf->nChannels = 2;
  wf->nSamplesPerSec = 16000;
  wf->wBitsPerSample = 16;
  // The derived fields must agree with the rest: 2 channels x 16 bits / 8 = 4 bytes a block, and
  // 16000 x 4 = 64000 bytes a second.
  wf->nBlockAlign = 4;
  wf->nAvgBytesPerSec = 64000;
  EXPECT_EQ(config->SetFormat(mt), S_OK);
  // Bad records: a block too short, inconsistent fields, unsupported rates.
  struct Case {
    const char* what;
    ULONG size;
    WAVEFORMATEX wf;
  } bad[] = {
      {"short block", 10, *wf},
      {"block align", 18, {1, 2, 16000, 64000, 2, 16, 0}},
      {"avg bytes", 18, {1, 2, 16000, 1, 4, 16, 0}},
      {"8 bits", 18, {1, 1, 8000, 8000, 1, 8, 0}},
      {"rate", 18, {1, 1, 1000, 2000, 2, 16, 0}},
  };
  // Each case spoils one thing. For 2 channels of 16 bits the block align should be 4, not 2, and
  // the byte rate 64000, not 1; the last two records are consistent in themselves but use a depth
  // and a rate the device refuses.
  for (const Case& c : bad) {
    CMediaType t(*mt);
    t.SetFormat(reinterpret_cast<const BYTE*>(&c.wf), c.size);
    EXPECT_EQ(config->SetFormat(&t), E_INVALIDARG) << c.what;
  }
  DeleteMediaType(mt);
  // After all the refusals the device still has to hold the last format it accepted.
  ASSERT_EQ(config->GetFormat(&mt), S_OK);
  EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(mt->pbFormat)->nSamplesPerSec, 16000u);
  DeleteMediaType(mt);
}

// An accepted change takes effect with the image size worked out by the device, and the refused
// ones after it must leave that format untouched.
TEST_F(CaptureTest, VideoFormatChangeRecomputesTheImageSize) {
  auto filter = DefaultDevice(CLSID_VideoInputDeviceCategory);
  ASSERT_TRUE(filter);
  auto config = ConfigOf(filter);
  AM_MEDIA_TYPE* mt = nullptr;
  ASSERT_EQ(config->GetFormat(&mt), S_OK);
  ASSERT_TRUE(mt->majortype == MEDIATYPE_Video && mt->formattype == FORMAT_VideoInfo);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
  EXPECT_EQ(vih->bmiHeader.biWidth, 640);
  EXPECT_EQ(vih->bmiHeader.biBitCount, 24);
  vih->bmiHeader.biWidth = 320;
  vih->bmiHeader.biHeight = 240;
  vih->bmiHeader.biSizeImage = 7;  // recomputed by the device
  vih->AvgTimePerFrame = 1000000;
  EXPECT_EQ(config->SetFormat(mt), S_OK);
  vih->bmiHeader.biWidth = 0;
  EXPECT_EQ(config->SetFormat(mt), E_INVALIDARG);
  mt->cbFormat = 40;
  EXPECT_EQ(config->SetFormat(mt), E_INVALIDARG);
  mt->cbFormat = sizeof(VIDEOINFOHEADER);
  DeleteMediaType(mt);
  ASSERT_EQ(config->GetFormat(&mt), S_OK);
  // 320 x 240 pixels at 3 bytes each make 230400; the 7 sent in was not kept.
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader.biSizeImage, 230400u);
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame, 1000000);
  DeleteMediaType(mt);
}

// Records the PCM it receives.
class PcmRenderer : public TestRenderer {
 public:
  PcmRenderer() : TestRenderer(MEDIATYPE_Audio) {}
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    {
      std::lock_guard<std::mutex> g(pcm_lock_);
      auto* s = reinterpret_cast<std::int16_t*>(data);
      pcm_.insert(pcm_.end(), s, s + sample->GetActualDataLength() / 2);
    }
    // The base call comes last: it wakes wait_rendered, so by then the PCM of every counted sample
    // is stored.
    return TestRenderer::DoRenderSample(sample);
  }
  std::vector<std::int16_t> pcm() {
    std::lock_guard<std::mutex> g(pcm_lock_);
    return pcm_;
  }

 private:
  std::mutex pcm_lock_;
  std::vector<std::int16_t> pcm_;
};

TEST_F(CaptureTest, ToneDeviceDeliversAOneKilohertzTone) {
  CComPtr<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, reinterpret_cast<void**>(&graph)),
            S_OK);
  auto tone = DefaultDevice(CLSID_AudioInputDeviceCategory);
  ASSERT_EQ(graph->AddFilter(tone, L"AudioCapture"), S_OK);
  auto* pcm = new PcmRenderer();
  // This reference keeps the raw pointer valid for reading the PCM after the graph has stopped.
  auto renderer = hold(pcm);
  ASSERT_EQ(graph->AddFilter(renderer, L"PCM"), S_OK);
  ASSERT_EQ(graph->Connect(pin_of(tone, PINDIR_OUTPUT), pin_of(renderer, PINDIR_INPUT)), S_OK);
  CComPtr<IMediaControl> control;
  graph.QueryInterface(IID_IMediaControl, &control);
  ASSERT_EQ(control->Run(), S_OK);
  // Each sample is expected to hold 20 ms, 160 values at 8 kHz, so five give the 800 checked
  // below.
  ASSERT_TRUE(pcm->wait_rendered(5));  // 5 x 20 ms
  ASSERT_EQ(control->Stop(), S_OK);
  auto s = pcm->pcm();
  ASSERT_GE(s.size(), 800u);
  s.resize(800);  // 100 ms at 8 kHz
  int crossings = 0, peak = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    // Counts rising crossings only, one for each period: 1000 Hz over 100 ms gives 100. A crossing
    // at the edge of the span can be missed, hence the margin of 1.
    if (s[i - 1] < 0 && s[i] >= 0) ++crossings;
    peak = std::max(peak, std::abs(static_cast<int>(s[i])));
  }
  EXPECT_NEAR(crossings, 100, 1);
  EXPECT_NEAR(peak, 16384, 200);
}

TEST_F(CaptureTest, DisplayNamesThatNameNoDeviceAreRefused) {
  CComPtr<IMoniker> moniker;
  ULONG eaten = 0;
  // The first name has a malformed category and the second an unknown device kind; the third shows
  // that a name with the same prefix parses when it does name a device.
  EXPECT_EQ(MkParseDisplayName(nullptr, L"@device:*:{not a guid}", &eaten, &moniker), MK_E_SYNTAX);
  EXPECT_EQ(MkParseDisplayName(nullptr, L"@device:nothing:here", &eaten, &moniker), MK_E_SYNTAX);
  EXPECT_EQ(MkParseDisplayName(nullptr, L"@device:synthetic:tone", &eaten, &moniker), S_OK);
}

// Without the synthetic devices the default microphone is the sound
// server's (SDL's default capture device), not whichever device the list
// happens to give first.
TEST_F(CaptureTest, TheDefaultMicrophoneIsTheSoundServersDefault) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  // SetUp switched the synthetic devices on, and they would take the place of the sound server's
  // default here. The dummy driver above is set only if the environment names none, as the last
  // argument of setenv is 0.
  platform::media::enable_synthetic_devices(false);
  LPOLESTR text = nullptr;
  StringFromCLSID(CLSID_AudioInputDeviceCategory, &text);
  const std::wstring name = std::wstring(L"@device:*:") + text;
  CoTaskMemFree(text);
  CComPtr<IMoniker> moniker;
  ULONG eaten = 0;
  ASSERT_EQ(MkParseDisplayName(nullptr, name.c_str(), &eaten, &moniker), S_OK);
  LPOLESTR display = nullptr;
  ASSERT_EQ(moniker->GetDisplayName(nullptr, nullptr, &display), S_OK);
  EXPECT_STREQ(display, L"@device:sdl:");  // no device name: SDL opens its default
  CoTaskMemFree(display);
  CComPtr<IPropertyBag> bag;
  ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)), S_OK);
  VARIANT v;
  VariantInit(&v);
  ASSERT_EQ(bag->Read(L"FriendlyName", &v, nullptr), S_OK);
  EXPECT_STREQ(v.bstrVal, L"Default microphone");
  VariantClear(&v);
  // With them on, the synthetic tone stands in as the default.
  platform::media::enable_synthetic_devices(true);
  CComPtr<IMoniker> synthetic;
  // Parses the same name again: which device the star means depends on the switch at the time of
  // parsing.
  ASSERT_EQ(MkParseDisplayName(nullptr, name.c_str(), &eaten, &synthetic), S_OK);
  ASSERT_EQ(synthetic->GetDisplayName(nullptr, nullptr, &display), S_OK);
  EXPECT_STREQ(display, L"@device:synthetic:tone");
  CoTaskMemFree(display);
}

}  // namespace

namespace {

// Keeps the bytes and sizes of the video frames it receives.
class FrameRenderer : public TestRenderer {
 public:
  FrameRenderer() : TestRenderer(MEDIATYPE_Video) {}
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    {
      std::lock_guard<std::mutex> g(frames_lock_);
      // Copies the bytes, because the sample's buffer goes back to its allocator and may be filled
      // again.
      frames_.emplace_back(data, data + sample->GetActualDataLength());
    }
    // Counted after the frame is stored, so a successful wait_rendered(n) implies that n frames
    // are there.
    return TestRenderer::DoRenderSample(sample);
  }
  std::vector<std::vector<BYTE>> frames() {
    std::lock_guard<std::mutex> g(frames_lock_);
    return frames_;
  }

 private:
  std::mutex frames_lock_;
  std::vector<std::vector<BYTE>> frames_;
};

// Sets the capture format as the sending graph does: the device's format
// with the bitmap's size and the frame time changed.
void AskFor(IAMStreamConfig* config, LONG width, LONG height, REFERENCE_TIME frame_time) {
  AM_MEDIA_TYPE* mt = nullptr;
  ASSERT_EQ(config->GetFormat(&mt), S_OK);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
  // Only these three fields change. biSizeImage goes back as it was read, so SetFormat has to
  // accept a value that may not match the new size.
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  vih->AvgTimePerFrame = frame_time;
  EXPECT_EQ(config->SetFormat(mt), S_OK);
  DeleteMediaType(mt);
}

// Runs a capture filter into a frame renderer until n frames arrived.
std::vector<std::vector<BYTE>> Capture(IBaseFilter* camera, std::size_t n) {
  CComPtr<IGraphBuilder> graph;
  EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&graph)),
            S_OK);
  auto* frames = new FrameRenderer();
  auto renderer = hold(frames);
  EXPECT_EQ(graph->AddFilter(camera, L"VideoCapture"), S_OK);
  EXPECT_EQ(graph->AddFilter(renderer, L"Frames"), S_OK);
  EXPECT_EQ(graph->Connect(pin_of(camera, PINDIR_OUTPUT), pin_of(renderer, PINDIR_INPUT)), S_OK);
  CComPtr<IMediaControl> control;
  graph.QueryInterface(IID_IMediaControl, &control);
  // A failed start or a timeout is not an error here: the frames that did arrive are returned,
  // possibly none, and the caller judges the count. More than n can come back, as delivery goes on
  // until Stop.
  if (SUCCEEDED(control->Run())) frames->wait_rendered(n, 10000);
  control->Stop();
  return frames->frames();
}

class CameraTest : public CaptureTest {
 protected:
  // Clears the variable so that it does not affect device lists in later tests; the base then
  // switches off the synthetic devices.
  void TearDown() override {
    ::unsetenv("ZARN_STAND_IN_CAMERA");
    CaptureTest::TearDown();
  }
  CComPtr<IBaseFilter> Camera(const platform::media::DeviceInfo& device) {
    CComPtr<IBaseFilter> filter;
    EXPECT_EQ(platform::media::create_capture_filter(device, &filter), S_OK);
    return filter;
  }
};

// The stand-in camera goes through the camera's own code (libavdevice in,
// decoded and scaled): each frame is a bitmap of the size asked for, with
// the test source's picture in it.
TEST_F(CameraTest, TheStandInCameraGivesFramesOfTheSizeAskedFor) {
  ::setenv("ZARN_STAND_IN_CAMERA", "testsrc2=size=640x480:rate=25", 1);
  const auto video = names_of(CLSID_VideoInputDeviceCategory);
  ASSERT_TRUE(contains(video, L"Stand-in Camera"));
  std::optional<platform::media::DeviceInfo> stand_in;
  for (const auto& d : platform::media::list_devices(CLSID_VideoInputDeviceCategory))
    if (d.kind == platform::media::DeviceInfo::Kind::kStandInCamera) stand_in = d;
  ASSERT_TRUE(stand_in);
  const struct {
    // A smaller size, one with another aspect ratio (11:9 against 4:3), and the source's own size.
    LONG width, height;
  } kSizes[] = {{320, 240}, {176, 144}, {640, 480}};
  for (const auto& size : kSizes) {
    SCOPED_TRACE(size.width);
    auto camera = Camera(*stand_in);
    ASSERT_TRUE(camera);
    AskFor(ConfigOf(camera), size.width, size.height, 1000000);
    const auto frames = Capture(camera, 3);
    ASSERT_GE(frames.size(), 3u);
    // 32-bit pixels: what the preview and the encoders both take.
    for (const auto& f : frames) ASSERT_EQ(f.size(), static_cast<std::size_t>(size.width * size.height * 4));
    // A picture, not a blank: many colours, and the frames change.
    std::set<std::uint32_t> colours;
    // Packs blue, green and red into one number and leaves out the fourth byte, which therefore
    // cannot add to the count. At 320 x 240 the loop visits 76800 pixels.
    for (std::size_t i = 0; i + 3 < frames[0].size(); i += 4)
      colours.insert(frames[0][i] | frames[0][i + 1] << 8 | frames[0][i + 2] << 16);
    EXPECT_GT(colours.size(), 50u);
    EXPECT_NE(frames[0], frames[2]);
  }
}

TEST_F(CameraTest, AStandInThatCannotOpenDeliversNothing) {
  ::setenv("ZARN_STAND_IN_CAMERA", "no_such_source=1", 1);
  for (const auto& d : platform::media::list_devices(CLSID_VideoInputDeviceCategory)) {
    if (d.kind != platform::media::DeviceInfo::Kind::kStandInCamera) continue;
    auto camera = Camera(d);
    ASSERT_TRUE(camera);
    // The filter is created, added and connected without error even though its source cannot open;
    // the failure shows only in that no frame comes, whether Run fails or the wait in Capture
    // times out.
    EXPECT_TRUE(Capture(camera, 1).empty());
  }
}

// Only where the machine has a camera: every V4L2 device listed opens and
// gives a frame of the size asked for.
TEST_F(CameraTest, EveryListedV4l2CameraOpensAndGivesFrames) {
  // Counts the cameras tried, so that a machine with none reports a skip and not an empty pass.
  int cameras = 0;
  for (const auto& d : platform::media::list_devices(CLSID_VideoInputDeviceCategory)) {
    if (d.kind != platform::media::DeviceInfo::Kind::kV4l2) continue;
    ++cameras;
    SCOPED_TRACE(d.id);
    auto camera = Camera(d);
    ASSERT_TRUE(camera);
    AskFor(ConfigOf(camera), 320, 240, 1000000);
    const auto frames = Capture(camera, 2);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0].size(), 320u * 240 * 4);
  }
  if (cameras == 0) GTEST_SKIP() << "no V4L2 camera on this machine";
}

}  // namespace

namespace {

// Red above blue: the bitmap is bottom-up (its first row is the picture's
// last) and its bytes are blue, green, red, as a DIB's are.
TEST_F(CameraTest, FramesAreBottomUpDibsInBlueGreenRedOrder) {
  ::setenv("ZARN_STAND_IN_CAMERA", "color=c=red:s=64x32:r=25[a];color=c=blue:s=64x32:r=25[b];[a][b]vstack[out0]", 1);
  for (const auto& d : platform::media::list_devices(CLSID_VideoInputDeviceCategory)) {
    if (d.kind != platform::media::DeviceInfo::Kind::kStandInCamera) continue;
    auto camera = Camera(d);
    ASSERT_TRUE(camera);
    // The source stacks two 64 x 32 areas into a 64 x 64 picture; scaled to 32 x 16, each colour
    // fills 8 rows.
    AskFor(ConfigOf(camera), 32, 16, 1000000);
    const auto frames = Capture(camera, 1);
    ASSERT_FALSE(frames.empty());
    const auto& f = frames[0];
    ASSERT_EQ(f.size(), 32u * 16 * 4);
    // Rows run from 0 to 15 at 32 x 4 = 128 bytes each, so the last one starts at byte 1920.
    const std::size_t last_row = 15 * 32 * 4;
    // Byte 0 of a pixel is blue and byte 2 red. The wide limits let colour conversion shift the
    // values a little.
    EXPECT_GT(f[0], 200);             // first row: the bottom, blue
    EXPECT_LT(f[2], 50);
    EXPECT_LT(f[last_row], 50);       // last row: the top, red
    EXPECT_GT(f[last_row + 2], 200);
    return;
  }
  FAIL() << "no stand-in camera listed";
}

}  // namespace
