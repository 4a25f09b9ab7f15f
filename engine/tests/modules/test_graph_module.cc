// Factory modules (module type 0) for the graph and session tests, one
// source per build flag: TEST_GRAPH_SOURCE, TEST_GRAPH_RENDERER or
// TEST_GRAPH_DECODER. The configuration text given to load sets them up
// ("v=102;a=206;m=1;n=20": video and audio codec ids, a meta stream, the
// sample count, -1 for endless). Counters are exported for the tests.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/export.h"
#include "engine/tests/modules/test_media_filters.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/filter_factory.h"
#include "plugins/interface/stream_format.h"

using namespace engine_test;

namespace {

std::atomic<int> g_objects{0};
std::atomic<int> g_rendered[3];
std::atomic<int> g_rendered_audio_bytes{0};
std::atomic<int> g_relay_messages{0};
std::atomic<int> g_commands{0};
std::mutex g_options_lock;
std::vector<unsigned char> g_last_options;
// Relay messages the engine handed to a source (4002), relay media that
// reached a receiver's source (4001 on its bus), and the host of the live
// source, through which a test injects what the server would say.
std::mutex g_relay_lock;
std::vector<std::vector<unsigned char>> g_sent;
std::vector<std::vector<unsigned char>> g_media;
event_object* g_live_host = nullptr;

[[maybe_unused]] bool has_tag(const unsigned char* block, unsigned size, const char* tag) {
  unsigned at = 0;
  while (block != nullptr && at + 6 <= size) {
    const unsigned length = block[at + 4] | (block[at + 5] << 8);
    if (std::memcmp(block + at, tag, 4) == 0) return true;
    at += 6 + length;
  }
  return false;
}

[[maybe_unused]] int setting(const std::string& text, const char* key, int fallback) {
  const std::string needle = std::string(key) + "=";
  std::size_t at = 0;
  while ((at = text.find(needle, at)) != std::string::npos) {
    if (at == 0 || text[at - 1] == ';') return std::atoi(text.c_str() + at + needle.size());
    ++at;
  }
  return fallback;
}

template <class T>
[[maybe_unused]] void give_pin(T* filter, int n, IPin** pin) {
  if (filter == nullptr || pin == nullptr) return;
  CBasePin* p = filter->GetPin(n);
  if (p == nullptr) return;
  p->AddRef();
  *pin = p;
}

[[maybe_unused]] void give_stream_pin(test_stream* stream, IPin** pin) {
  if (stream == nullptr || pin == nullptr) return;
  static_cast<IPin*>(stream)->AddRef();
  *pin = stream;
}

class object_base : public filter_object {
 public:
  explicit object_base(event_object* host) : filter_object(host) { ++g_objects; }
  ~object_base() override { --g_objects; }
  void command(int code, int, unsigned size, const unsigned char* data) override {
    ++g_commands;
    if (code == COMMAND_SEND_RELAY_MESSAGE) {
      ++g_relay_messages;
      std::lock_guard<std::mutex> g(g_relay_lock);
      g_sent.emplace_back(data, data + (data != nullptr ? size : 0));
    }
    if (code == EVENT_RELAY_MESSAGE && receiver_) {
      std::lock_guard<std::mutex> g(g_relay_lock);
      g_media.emplace_back(data, data + (data != nullptr ? size : 0));
    }
  }

 protected:
  bool receiver_ = false;  // a relay-model receiver's source ("lsdp" given)
};

#if defined(TEST_GRAPH_SOURCE)
class source_object : public object_base {
 public:
  source_object(event_object* host, const std::string& config) : object_base(host) {
    video_codec_ = setting(config, "v", 0);
    audio_codec_ = setting(config, "a", 0);
    meta_ = setting(config, "m", 0) != 0;
    count_ = setting(config, "n", 20);
    notify_connected_ = setting(config, "c", 0) != 0;
    // "f=1": the open fails as a source that reached a server which said 404.
    fail_open_ = setting(config, "f", 0);
    std::memset(&video_format_, 0, sizeof video_format_);
    std::memset(&audio_format_, 0, sizeof audio_format_);
    video_format_.kind = STREAM_VIDEO;
    video_format_.format_id = video_codec_ != 0 ? 2006 : 0;
    video_format_.channels = 320;
    video_format_.bits = 240;
    audio_format_.kind = STREAM_AUDIO;
    audio_format_.format_id = audio_codec_ != 0 ? 1015 : 0;
    audio_format_.rate = 8000;
    audio_format_.channels = 1;
    audio_format_.bits = 16;
    // "k=1": codec configuration in both blocks, two entries each, the
    // audio block as an AAC LATM stream (1018), the video one at 90 kHz.
    if (setting(config, "k", 0) != 0) {
      const std::uint8_t sps[] = {0x67, 0x42, 0xc0}, pps[] = {0x68, 0xce}, asc[] = {0x14, 0x08}, more[] = {0xab};
      stream_format_add_entry(video_format_, sps);
      stream_format_add_entry(video_format_, pps);
      video_format_.rate = 90000;
      audio_format_.format_id = 1018;
      stream_format_add_entry(audio_format_, asc);
      stream_format_add_entry(audio_format_, more);
    }
  }
  ~source_object() override {
    std::lock_guard<std::mutex> g(g_relay_lock);
    if (g_live_host == host_) g_live_host = nullptr;
  }
  void open(filter_result* out, unsigned size, const unsigned char* options) override {
    {
      std::lock_guard<std::mutex> g(g_options_lock);
      g_last_options.assign(options, options + (options != nullptr ? size : 0));
    }
    receiver_ = has_tag(options, size, "lsdp");
    if (has_tag(options, size, "scu1")) {
      std::lock_guard<std::mutex> g(g_relay_lock);
      g_live_host = host_;
    }
    if (fail_open_ == 1) return set_filter_result(out, RESULT_LOAD_SOURCE, "RS=404;Msg=not found");
    if (fail_open_ == 2) return set_filter_result(out, RESULT_LOAD_SOURCE, "timeout");
    filter_ = new test_source(video_codec_ != 0, audio_codec_ != 0, meta_, count_);
    if (notify_connected_) {
      host_->notify(EVENT_SOURCE_CONNECTED, 0, 0, nullptr);
      host_->notify(EVENT_SOURCE_STARTED, 0, 0, nullptr);
    }
    set_filter_result(out, RESULT_OK);
  }
  void join_graph(filter_result* out, IFilterGraph* graph) override {
    set_filter_result(out, SUCCEEDED(graph->AddFilter(filter_.get(), L"test source")) ? RESULT_OK : RESULT_ADD_FILTER);
  }
  void leave_graph(filter_result* out, IFilterGraph* graph) override {
    if (filter_) graph->RemoveFilter(filter_.get());
    set_filter_result(out, RESULT_OK);
  }
  void get_pin(filter_result* out, int kind, IPin** pin) override {
    if (filter_) {
      if (kind == PIN_VIDEO_OUT) give_stream_pin(filter_->video(), pin);
      if (kind == PIN_AUDIO_OUT) give_stream_pin(filter_->audio(), pin);
      if (kind == PIN_META_OUT) give_stream_pin(filter_->meta(), pin);
    }
    set_filter_result(out, RESULT_OK);
  }
  int get_kind() override { return 1; }
  bool can_seek() override { return true; }
  int get_video_codec() override { return video_codec_; }
  int get_audio_codec() override { return audio_codec_; }
  const stream_format* get_video_format() override { return &video_format_; }
  const stream_format* get_audio_format() override { return &audio_format_; }

 private:
  int video_codec_, audio_codec_;
  bool meta_;
  bool notify_connected_;
  int fail_open_;
  long count_;
  stream_format video_format_;
  stream_format audio_format_;
  CComPtr<test_source> filter_;
};
using object_type = source_object;
#elif defined(TEST_GRAPH_RENDERER)
// A meta renderer that notifies its host as it stops, as a renderer does
// that hands on a unit while the graph stops.
class stop_telling_renderer : public counting_renderer {
 public:
  stop_telling_renderer(std::atomic<int>* counter, event_object* host)
      : counting_renderer(counter, "test meta"), host_(host) {}
  HRESULT Stop() override {
    host_->notify(EVENT_AUDIO_RECEIVED, 0, 0, nullptr);
    return counting_renderer::Stop();
  }

 private:
  event_object* host_;
};

class renderer_object : public object_base {
 public:
  // "w=1": the video renderer has a window; "t=1": the audio renderer
  // renders each sample at its time; "s=1": the meta renderer notifies
  // EVENT_AUDIO_RECEIVED as it stops.
  renderer_object(event_object* host, const std::string& config) : object_base(host) {
    windowed_ = setting(config, "w", 0) != 0;
    on_time_ = setting(config, "t", 0) != 0;
    tells_at_stop_ = setting(config, "s", 0) != 0;
  }
  void open(filter_result* out, unsigned, const unsigned char*) override { set_filter_result(out, RESULT_OK); }
  void join_graph(filter_result* out, IFilterGraph* graph) override {
    if (windowed_)
      video_ = new window_renderer(&g_rendered[0]);
    else
      video_ = new counting_renderer(&g_rendered[0], "test video");
    audio_ = new audio_counting_renderer(&g_rendered[1]);
    audio_->set_on_time(on_time_);
    audio_->count_bytes(&g_rendered_audio_bytes);
    if (tells_at_stop_)
      meta_ = new stop_telling_renderer(&g_rendered[2], host_);
    else
      meta_ = new counting_renderer(&g_rendered[2], "test meta");
    const bool ok = SUCCEEDED(graph->AddFilter(video_.get(), L"test video")) &&
                    SUCCEEDED(graph->AddFilter(audio_.get(), L"test audio")) &&
                    SUCCEEDED(graph->AddFilter(meta_.get(), L"test meta"));
    set_filter_result(out, ok ? RESULT_OK : RESULT_ADD_FILTER);
  }
  void leave_graph(filter_result* out, IFilterGraph* graph) override {
    for (CBaseRenderer* r : {static_cast<CBaseRenderer*>(video_.get()), static_cast<CBaseRenderer*>(audio_.get()),
                             static_cast<CBaseRenderer*>(meta_.get())})
      if (r != nullptr) graph->RemoveFilter(r);
    set_filter_result(out, RESULT_OK);
  }
  void get_pin(filter_result* out, int kind, IPin** pin) override {
    if (kind == PIN_VIDEO_IN) give_pin(video_.get(), 0, pin);
    if (kind == PIN_AUDIO_IN) give_pin(static_cast<CBaseRenderer*>(audio_.get()), 0, pin);
    if (kind == PIN_META_IN) give_pin(meta_.get(), 0, pin);
    set_filter_result(out, RESULT_OK);
  }
  void prune_graph(IFilterGraph* graph) override {
    // Like the video renderer plug-in: unconnected filters leave the graph,
    // so they do not wait for an end of stream that never comes.
    for (CBaseRenderer* r : {static_cast<CBaseRenderer*>(video_.get()), static_cast<CBaseRenderer*>(audio_.get()),
                             static_cast<CBaseRenderer*>(meta_.get())})
      if (r != nullptr && !r->InputPin()->IsConnected()) graph->RemoveFilter(r);
  }
  int get_kind() override { return 3; }

 private:
  bool windowed_;
  bool on_time_;
  bool tells_at_stop_;
  CComPtr<counting_renderer> video_;
  CComPtr<audio_counting_renderer> audio_;
  CComPtr<counting_renderer> meta_;
};
using object_type = renderer_object;
#elif defined(TEST_GRAPH_DECODER)
class decoder_object : public object_base {
 public:
  decoder_object(event_object* host, const std::string& config) : object_base(host) {
    audio_ = setting(config, "audio", 0) != 0;
  }
  void open(filter_result* out, unsigned, const unsigned char*) override {
    filter_ = new pass_through;
    set_filter_result(out, RESULT_OK);
  }
  void join_graph(filter_result* out, IFilterGraph* graph) override {
    set_filter_result(out, SUCCEEDED(graph->AddFilter(filter_.get(), L"test decoder")) ? RESULT_OK : RESULT_ADD_FILTER);
  }
  void leave_graph(filter_result* out, IFilterGraph* graph) override {
    if (filter_) graph->RemoveFilter(filter_.get());
    set_filter_result(out, RESULT_OK);
  }
  void get_pin(filter_result* out, int kind, IPin** pin) override {
    const int in = audio_ ? PIN_AUDIO_IN : PIN_VIDEO_IN;
    const int outk = audio_ ? PIN_AUDIO_OUT : PIN_VIDEO_OUT;
    if (kind == in) give_pin(filter_.get(), 0, pin);
    if (kind == outk) give_pin(filter_.get(), 1, pin);
    set_filter_result(out, RESULT_OK);
  }
  int get_kind() override { return 2; }

 private:
  bool audio_;
  CComPtr<pass_through> filter_;
};
using object_type = decoder_object;
#endif

class factory : public filter_factory {
 public:
  using filter_factory::filter_factory;
  filter_object* create(event_object* host) override { return new object_type(host, text_); }
};

}  // namespace

extern "C" {
ZARN_EXPORT int get_module_type() { return 0; }
ZARN_EXPORT void* load(const char* name, const char* text) { return static_cast<filter_factory*>(new factory(name, text)); }
ZARN_EXPORT int test_objects_alive() { return g_objects; }
ZARN_EXPORT int test_rendered_video() { return g_rendered[0]; }
ZARN_EXPORT int test_rendered_audio() { return g_rendered[1]; }
ZARN_EXPORT int test_rendered_audio_bytes() { return g_rendered_audio_bytes; }
ZARN_EXPORT int test_rendered_meta() { return g_rendered[2]; }
ZARN_EXPORT int test_relay_messages() { return g_relay_messages; }
ZARN_EXPORT int test_commands() { return g_commands; }
ZARN_EXPORT void test_reset() {
  for (auto& r : g_rendered) r = 0;
  g_rendered_audio_bytes = 0;
  g_relay_messages = 0;
  g_commands = 0;
  std::lock_guard<std::mutex> g(g_relay_lock);
  g_sent.clear();
  g_media.clear();
}
// The n-th relay message handed to a source (4002), or of relay media that
// reached a receiver's source (4001): its size, copied when it fits; -1
// past the end.
ZARN_EXPORT int test_sent_message(int n, unsigned char* out, int capacity) {
  std::lock_guard<std::mutex> g(g_relay_lock);
  if (n < 0 || n >= static_cast<int>(g_sent.size())) return -1;
  const auto& m = g_sent[static_cast<std::size_t>(n)];
  if (out != nullptr && capacity >= static_cast<int>(m.size())) std::memcpy(out, m.data(), m.size());
  return static_cast<int>(m.size());
}
ZARN_EXPORT int test_media_count() {
  std::lock_guard<std::mutex> g(g_relay_lock);
  return static_cast<int>(g_media.size());
}
// Notifies through the live source's host as the source does when the
// server says something; false without a live source.
ZARN_EXPORT bool test_inject(int code, const unsigned char* data, int size) {
  std::lock_guard<std::mutex> g(g_relay_lock);
  if (g_live_host == nullptr) return false;
  g_live_host->notify(code, 0, static_cast<unsigned>(size), data);
  return true;
}
#if defined(TEST_GRAPH_RENDERER)
// The window calls of the windowed video renderers, as text.
ZARN_EXPORT const char* test_window_calls() {
  static std::string text;
  text = window_renderer::calls();
  window_renderer::clear_calls();
  return text.c_str();
}
#endif
// The last option block a source was opened with.
ZARN_EXPORT int test_last_options(unsigned char* out, int capacity) {
  std::lock_guard<std::mutex> g(g_options_lock);
  const int n = static_cast<int>(g_last_options.size());
  if (out != nullptr && capacity >= n) std::memcpy(out, g_last_options.data(), g_last_options.size());
  return n;
}
}
