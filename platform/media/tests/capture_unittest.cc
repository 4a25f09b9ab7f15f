#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/media/capture.h"
#include "platform/media/filter_graph.h"
#include "platform/media/testing/test_filters.h"

namespace {

using namespace media_test;

std::vector<std::wstring> names_of(REFCLSID category) {
  std::vector<std::wstring> names;
  CComPtr<ICreateDevEnum> devices;
  EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                             reinterpret_cast<void**>(&devices)),
            S_OK);
  CComPtr<IEnumMoniker> monikers;
  if (devices->CreateClassEnumerator(category, &monikers, 0) != S_OK) return names;
  IMoniker* m = nullptr;
  ULONG n = 0;
  while (monikers->Next(1, &m, &n) == S_OK && n == 1) {
    CComPtr<IPropertyBag> bag;
    if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
      VARIANT v;
      VariantInit(&v);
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
  void SetUp() override { platform::media::enable_synthetic_devices(true); }
  void TearDown() override { platform::media::enable_synthetic_devices(false); }

  // The default device of a category, bound to its filter.
  CComPtr<IBaseFilter> DefaultDevice(REFCLSID category) {
    LPOLESTR text = nullptr;
    StringFromCLSID(category, &text);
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
  for (const Case& c : bad) {
    CMediaType t(*mt);
    t.SetFormat(reinterpret_cast<const BYTE*>(&c.wf), c.size);
    EXPECT_EQ(config->SetFormat(&t), E_INVALIDARG) << c.what;
  }
  DeleteMediaType(mt);
  ASSERT_EQ(config->GetFormat(&mt), S_OK);
  EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(mt->pbFormat)->nSamplesPerSec, 16000u);
  DeleteMediaType(mt);
}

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
  auto renderer = hold(pcm);
  ASSERT_EQ(graph->AddFilter(renderer, L"PCM"), S_OK);
  ASSERT_EQ(graph->Connect(pin_of(tone, PINDIR_OUTPUT), pin_of(renderer, PINDIR_INPUT)), S_OK);
  CComPtr<IMediaControl> control;
  graph.QueryInterface(IID_IMediaControl, &control);
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(pcm->wait_rendered(5));  // 5 x 20 ms
  ASSERT_EQ(control->Stop(), S_OK);
  auto s = pcm->pcm();
  ASSERT_GE(s.size(), 800u);
  s.resize(800);  // 100 ms at 8 kHz
  int crossings = 0, peak = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) ++crossings;
    peak = std::max(peak, std::abs(static_cast<int>(s[i])));
  }
  EXPECT_NEAR(crossings, 100, 1);
  EXPECT_NEAR(peak, 16384, 200);
}

TEST_F(CaptureTest, DisplayNamesThatNameNoDeviceAreRefused) {
  CComPtr<IMoniker> moniker;
  ULONG eaten = 0;
  EXPECT_EQ(MkParseDisplayName(nullptr, L"@device:*:{not a guid}", &eaten, &moniker), MK_E_SYNTAX);
  EXPECT_EQ(MkParseDisplayName(nullptr, L"@device:nothing:here", &eaten, &moniker), MK_E_SYNTAX);
  EXPECT_EQ(MkParseDisplayName(nullptr, L"@device:synthetic:tone", &eaten, &moniker), S_OK);
}

// Without the synthetic devices the default microphone is the sound
// server's (SDL's default capture device), not whichever device the list
// happens to give first.
TEST_F(CaptureTest, TheDefaultMicrophoneIsTheSoundServersDefault) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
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
  ASSERT_EQ(MkParseDisplayName(nullptr, name.c_str(), &eaten, &synthetic), S_OK);
  ASSERT_EQ(synthetic->GetDisplayName(nullptr, nullptr, &display), S_OK);
  EXPECT_STREQ(display, L"@device:synthetic:tone");
  CoTaskMemFree(display);
}

}  // namespace
