// Renderer modules (module type 0) that stand in for the renderer plug-ins
// in the end-to-end runs: built twice, as "Velloc" (E2E_VELLOC: a
// receiver's audio pin plays through the platform audio renderer, so
// samples reach SDL) and as "Fennet" (E2E_FENNET: every pin only counts).
// The live channel's own audio is only counted, on its own counter. Counters and the time the
// first audio sample arrived after a reset are exported for the tests and
// the benchmark.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "common/export.h"
#include "platform/core/clock.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/filter_factory.h"
#include "plugins/interface/filter_result.h"
#include "tests/e2e/modules/e2e_renderers.h"

using namespace e2e;

namespace {

std::atomic<int> g_objects{0};
render_counters g_counters;
// The live channel's own track (silence from the server) is counted apart
// from the talk a receiver plays.
render_counters g_live_counters;

bool has_tag(const unsigned char* block, unsigned size, const char* tag) {
  unsigned at = 0;
  while (block != nullptr && at + 6 <= size) {
    const unsigned length = block[at + 4] | (block[at + 5] << 8);
    if (std::memcmp(block + at, tag, 4) == 0) return true;
    at += 6 + length;
  }
  return false;
}

template <class T>
void give_pin(T* filter, IPin** pin) {
  if (filter == nullptr || pin == nullptr) return;
  CBasePin* p = filter->GetPin(0);
  if (p == nullptr) return;
  p->AddRef();
  *pin = p;
}

class renderer_object : public filter_object {
 public:
  explicit renderer_object(event_object* host) : filter_object(host) { ++g_objects; }
  ~renderer_object() override { --g_objects; }

  // A receiver's graph gives the talker's description ("lsdp").
  void open(filter_result* out, unsigned size, const unsigned char* options) override {
    receiver_ = has_tag(options, size, "lsdp");
    set_filter_result(out, RESULT_OK);
  }
  void join_graph(filter_result* out, IFilterGraph* graph) override {
    video_ = new counting_renderer(&g_counters.video, "e2e video");
    meta_ = new counting_renderer(&g_counters.meta, "e2e meta");
#if defined(E2E_VELLOC)
    if (receiver_)
      audio_ = new playing_audio_renderer(&g_counters);
    else
#endif
      audio_ = new counting_audio_renderer(receiver_ ? &g_counters : &g_live_counters);
    const bool ok = SUCCEEDED(graph->AddFilter(video_.get(), L"e2e video")) &&
                    SUCCEEDED(graph->AddFilter(audio_.get(), L"e2e audio")) &&
                    SUCCEEDED(graph->AddFilter(meta_.get(), L"e2e meta"));
    set_filter_result(out, ok ? RESULT_OK : RESULT_ADD_FILTER);
  }
  void leave_graph(filter_result* out, IFilterGraph* graph) override {
    for (CBaseRenderer* r : filters())
      if (r != nullptr) graph->RemoveFilter(r);
    set_filter_result(out, RESULT_OK);
  }
  void get_pin(filter_result* out, int kind, IPin** pin) override {
    if (kind == PIN_VIDEO_IN) give_pin(video_.get(), pin);
    if (kind == PIN_AUDIO_IN) give_pin(audio_.get(), pin);
    if (kind == PIN_META_IN) give_pin(meta_.get(), pin);
    set_filter_result(out, RESULT_OK);
  }
  // Unconnected renderers leave the graph: they would wait for an end of
  // stream that never comes.
  void prune_graph(IFilterGraph* graph) override {
    for (CBaseRenderer* r : filters())
      if (r != nullptr && !r->InputPin()->IsConnected()) graph->RemoveFilter(r);
  }
  int get_kind() override { return 3; }

 private:
  std::array<CBaseRenderer*, 3> filters() const { return {video_.get(), audio_.get(), meta_.get()}; }

  bool receiver_ = false;
  CComPtr<counting_renderer> video_;
  CComPtr<counting_renderer> meta_;
  CComPtr<CBaseRenderer> audio_;
};

class factory : public filter_factory {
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
ZARN_EXPORT int e2e_objects_alive() { return g_objects; }
ZARN_EXPORT int e2e_rendered_video() { return g_counters.video; }
ZARN_EXPORT int e2e_rendered_meta() { return g_counters.meta; }
ZARN_EXPORT int e2e_rendered_audio() { return g_counters.audio; }
ZARN_EXPORT long long e2e_audio_bytes() { return g_counters.audio_bytes; }
// platform::now_ms() when the first audio sample after the last reset
// arrived; 0 when none has.
ZARN_EXPORT long long e2e_first_audio_ms() { return g_counters.first_audio_ms; }
ZARN_EXPORT int e2e_rendered_live_audio() { return g_live_counters.audio; }
ZARN_EXPORT void e2e_reset() {
  g_counters.reset();
  g_live_counters.reset();
}
}
