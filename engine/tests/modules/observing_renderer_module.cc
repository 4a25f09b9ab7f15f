// A renderer module (type 0) that stands in for the video renderer plug-in
// in the live session tests and watches what reaches it: every graph's
// audio plays through the platform audio renderer (so it reaches SDL), and
// the event switches that arrive on a graph's bus are logged with the kind
// of graph (live or relay-model receiver). Objects and audio renderers
// still alive are counted, so a test sees that a torn-down graph closed its
// renderers.
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/core/export.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/filter_factory.h"
#include "plugins/interface/filter_result.h"
#include "platform/audio/dsound_renderer.h"
#include "platform/media/renderer.h"

namespace {

std::atomic<int> g_objects{0};
std::atomic<int> g_audio_renderers{0};

// {0B5E7F01-2C4D-4E6F-8A9B-0C1D2E3F4A5B}
constexpr CLSID CLSID_ObservedRenderer = {0x0B5E7F01, 0x2C4D, 0x4E6F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B}};

// Takes whatever it is given and drops it as it arrives.
class dropping_renderer : public CBaseRenderer {
 public:
  explicit dropping_renderer(LPCSTR name) : CBaseRenderer(CLSID_ObservedRenderer, name, nullptr, nullptr) {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
};

struct switch_record {
  int receiver;
  int code;
  int value;
};
std::mutex g_log_lock;
std::vector<switch_record> g_switches;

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

// The platform audio renderer, counted while it exists.
class counted_audio_renderer : public CDSoundRender {
 public:
  counted_audio_renderer() : CDSoundRender(nullptr, &hr_) { ++g_audio_renderers; }
  ~counted_audio_renderer() override { --g_audio_renderers; }

 private:
  HRESULT hr_ = S_OK;
};

class observer_object : public filter_object {
 public:
  explicit observer_object(event_object* host) : filter_object(host) { ++g_objects; }
  ~observer_object() override { --g_objects; }

  void open(filter_result* out, unsigned size, const unsigned char* options) override {
    receiver_ = has_tag(options, size, "lsdp");
    set_filter_result(out, RESULT_OK);
  }
  void join_graph(filter_result* out, IFilterGraph* graph) override {
    video_ = new dropping_renderer("observed video");
    meta_ = new dropping_renderer("observed meta");
    audio_ = new counted_audio_renderer;
    const bool ok = SUCCEEDED(graph->AddFilter(video_.get(), L"observed video")) &&
                    SUCCEEDED(graph->AddFilter(audio_.get(), L"observed audio")) &&
                    SUCCEEDED(graph->AddFilter(meta_.get(), L"observed meta"));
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
  void command(int code, int, unsigned size, const unsigned char* data) override {
    if (code < COMMAND_AUDIO_DECODED_EVENT || code > COMMAND_KVR4_DECODED_EVENT) return;
    const int value = size >= 1 && data != nullptr ? data[0] : -1;
    std::lock_guard<std::mutex> g(g_log_lock);
    g_switches.push_back({receiver_ ? 1 : 0, code, value});
  }
  int get_kind() override { return 3; }

 private:
  std::vector<CBaseRenderer*> filters() const { return {video_.get(), audio_.get(), meta_.get()}; }

  bool receiver_ = false;
  CComPtr<dropping_renderer> video_;
  CComPtr<dropping_renderer> meta_;
  CComPtr<CBaseRenderer> audio_;
};

class factory : public filter_factory {
 public:
  using filter_factory::filter_factory;
  filter_object* create(event_object* host) override { return new observer_object(host); }
};

}  // namespace

extern "C" {
ZARN_EXPORT int get_module_type() { return 0; }
ZARN_EXPORT void* load(const char* name, const char* text) {
  return static_cast<filter_factory*>(new factory(name, text));
}
ZARN_EXPORT int observer_objects_alive() { return g_objects; }
ZARN_EXPORT int observer_audio_renderers_alive() { return g_audio_renderers; }
// The n-th switch command seen: false past the end.
ZARN_EXPORT bool observer_switch(int n, int* receiver, int* code, int* value) {
  std::lock_guard<std::mutex> g(g_log_lock);
  if (n < 0 || n >= static_cast<int>(g_switches.size())) return false;
  const switch_record& r = g_switches[static_cast<std::size_t>(n)];
  *receiver = r.receiver;
  *code = r.code;
  *value = r.value;
  return true;
}
ZARN_EXPORT void observer_reset() {
  std::lock_guard<std::mutex> g(g_log_lock);
  g_switches.clear();
}
}
