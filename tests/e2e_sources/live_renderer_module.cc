// The renderer module the live-source runs load as "Velloc" (module type
// 0): the video pin counts frames, the audio pin plays through the
// platform audio renderer (SDL) and counts what it is given before playing
// it. Counters are exported for the tests, which read them through the copy
// the engine loaded.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/export.h"
#include "platform/audio/dsound_renderer.h"
#include "platform/media/renderer.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/filter_factory.h"
#include "plugins/interface/filter_result.h"

namespace {

// {5E2C0A17-3B44-4F1D-8C61-0D7E2A9B5C31}
constexpr CLSID kClsidFrameCounter = {0x5E2C0A17, 0x3B44, 0x4F1D, {0x8C, 0x61, 0x0D, 0x7E, 0x2A, 0x9B, 0x5C, 0x31}};

struct counters {
  std::mutex lock;
  long long frames = 0;  // distinct video time stamps
  REFERENCE_TIME last_start = -1;
  long long audio_samples = 0;
  long long audio_bytes = 0;

  void reset() {
    std::lock_guard<std::mutex> g(lock);
    frames = 0;
    last_start = -1;
    audio_samples = 0;
    audio_bytes = 0;
  }
};

counters g_counters;

// A decoder may hand on a picture in more than one sample of the same time:
// those count as one frame.
class frame_counter final : public CBaseRenderer {
 public:
  frame_counter() : CBaseRenderer(kClsidFrameCounter, "live video counter", nullptr, nullptr) {}
  HRESULT CheckMediaType(const CMediaType* mt) override { return mt->majortype == MEDIATYPE_Video ? S_OK : E_FAIL; }
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    if (sample->GetActualDataLength() <= 0) return S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    sample->GetTime(&start, &stop);
    std::lock_guard<std::mutex> g(g_counters.lock);
    if (start != g_counters.last_start) ++g_counters.frames;
    g_counters.last_start = start;
    return S_OK;
  }
};

class counted_audio_renderer final : public CDSoundRender {
 public:
  counted_audio_renderer() : CDSoundRender(nullptr, &hr_) {}
  HRESULT DoRenderSample(IMediaSample* sample) override {
    {
      std::lock_guard<std::mutex> g(g_counters.lock);
      ++g_counters.audio_samples;
      g_counters.audio_bytes += sample->GetActualDataLength();
    }
    return CDSoundRender::DoRenderSample(sample);
  }

 private:
  HRESULT hr_ = S_OK;
};

void give_pin(CBaseRenderer* filter, IPin** pin) {
  if (filter == nullptr || pin == nullptr) return;
  CBasePin* p = filter->GetPin(0);
  if (p == nullptr) return;
  p->AddRef();
  *pin = p;
}

class renderer_object final : public filter_object {
 public:
  using filter_object::filter_object;

  void open(filter_result* out, unsigned, const unsigned char*) override { set_filter_result(out, RESULT_OK); }
  void join_graph(filter_result* out, IFilterGraph* graph) override {
    video_ = new frame_counter();
    audio_ = new counted_audio_renderer();
    const bool ok = SUCCEEDED(graph->AddFilter(video_.get(), L"live video")) &&
                    SUCCEEDED(graph->AddFilter(audio_.get(), L"live audio"));
    set_filter_result(out, ok ? RESULT_OK : RESULT_ADD_FILTER);
  }
  void leave_graph(filter_result* out, IFilterGraph* graph) override {
    if (video_) graph->RemoveFilter(video_.get());
    if (audio_) graph->RemoveFilter(audio_.get());
    set_filter_result(out, RESULT_OK);
  }
  void get_pin(filter_result* out, int kind, IPin** pin) override {
    if (kind == PIN_VIDEO_IN) give_pin(video_.get(), pin);
    if (kind == PIN_AUDIO_IN) give_pin(audio_.get(), pin);
    set_filter_result(out, RESULT_OK);
  }
  // An unconnected renderer would wait for an end of stream that never comes.
  void prune_graph(IFilterGraph* graph) override {
    if (video_ && !video_->InputPin()->IsConnected()) graph->RemoveFilter(video_.get());
    if (audio_ && !audio_->InputPin()->IsConnected()) graph->RemoveFilter(audio_.get());
  }
  int get_kind() override { return 3; }

 private:
  CComPtr<frame_counter> video_;
  CComPtr<counted_audio_renderer> audio_;
};

class factory final : public filter_factory {
 public:
  using filter_factory::filter_factory;
  filter_object* create(event_object* host) override { return new renderer_object(host); }
};

}  // namespace

extern "C" {
ZARN_EXPORT int get_module_type() { return 0; }
ZARN_EXPORT void* load(const char* name, const char* text) {
  return static_cast<filter_factory*>(new factory(name, text));
}
ZARN_EXPORT long long live_video_frames() {
  std::lock_guard<std::mutex> g(g_counters.lock);
  return g_counters.frames;
}
ZARN_EXPORT long long live_audio_samples() {
  std::lock_guard<std::mutex> g(g_counters.lock);
  return g_counters.audio_samples;
}
ZARN_EXPORT long long live_audio_bytes() {
  std::lock_guard<std::mutex> g(g_counters.lock);
  return g_counters.audio_bytes;
}
ZARN_EXPORT void live_reset() { g_counters.reset(); }
}
