/*
 * Exports a scripted loader that records operations in one shared control object and takes its
 * answers from it. The adapter creates and destroys the loader through the two instance exports,
 * while a test resets the control, fetches it, fills in the answers and later reads the calls.
 * Events reach the adapter from connect() or from the test calling the stored sink itself.
 */
#include "plugins/adapter_source/tests/fake_source_library.h"

#include "platform/core/export.h"

namespace {

fake_library_control* g_control = new fake_library_control();

class fake_loader final : public ISourceLoader {
 public:
  void set_mode(int mode) override {
    g_control->record("set_mode");
    g_control->mode = mode;
  }
  void set_channel(const char* channel) override {
    g_control->record("set_channel");
    g_control->channel = channel;
  }
  void set_url(const char* url) override {
    g_control->record("set_url");
    g_control->url = url;
  }
  void set_address(const char* address) override {
    g_control->record("set_address");
    g_control->address = address;
  }
  void set_port(int port) override {
    g_control->record("set_port");
    g_control->port = port;
  }
  void set_event(ISourceLoaderEvent* sink) override {
    // Detaching the sink gets its own name, so a test can tell it from attaching one.
    g_control->record(sink != nullptr ? "set_event" : "set_event(null)");
    g_control->sink = sink;
  }
  bool open(const char* access_text, const char* open_text) override {
    g_control->record("open");
    g_control->access_text = access_text;
    g_control->open_text = open_text;
    return g_control->open_result;
  }
  // The getters answer from the control without recording, so they do not appear in the call list.
  int get_seek_caps() override { return g_control->seek_caps; }
  int get_track_count() override { return static_cast<int>(g_control->tracks.size()); }
  const unsigned char* get_media_info() override {
    return g_control->media_info.empty() ? nullptr : g_control->media_info.data();
  }
  const stream_format* get_track(int index) override {
    if (index < 0 || index >= get_track_count()) return nullptr;
    return &g_control->tracks[static_cast<std::size_t>(index)];
  }
  int get_buffer_unit() override { return g_control->buffer_unit; }
  void connect() override {
    g_control->record("connect");
    // The scripted event is sent on the caller's thread before connect() returns, so the adapter's
    // handler runs inside its own call. Without a sink only the call is recorded.
    ISourceLoaderEvent* sink = g_control->sink;
    if (sink == nullptr) return;
    if (g_control->connect_action == fake_library_control::on_connect::report_connected) sink->onConnected(this);
    if (g_control->connect_action == fake_library_control::on_connect::report_error)
      sink->onError(this, g_control->connect_error);
  }
  void play() override { g_control->record("play"); }
  void pause() override { g_control->record("pause"); }
  // The argument is dropped here and in the seeks below: tests can check that the call came, not
  // its value.
  void forward(float) override { g_control->record("forward"); }
  void rewind(float) override { g_control->record("rewind"); }
  void seek_time(std::int64_t) override { g_control->record("seek_time"); }
  void seek_seconds(float) override { g_control->record("seek_seconds"); }
  void stop(int) override { g_control->record("stop"); }
  void disconnect() override { g_control->record("disconnect"); }
  void send(int code, const unsigned char* data, unsigned size) override {
    g_control->record("send");
    // Taken only after record() has returned, because record() locks the same non-recursive mutex
    // and would deadlock under it.
    std::lock_guard<std::mutex> g(g_control->lock);
    g_control->sent_code = code;
    g_control->sent.assign(data, data + size);
  }
  void close() override { g_control->record("close"); }
};

}  // namespace

extern "C" {

ZARN_EXPORT ISourceLoader* L_CreateInstance() {
  auto* object = new fake_loader();
  // Kept so that tests can pass the loader as the sender when they call the sink.
  g_control->object = object;
  return object;
}

ZARN_EXPORT void L_DestroyInstance(ISourceLoader* object) {
  g_control->record("L_DestroyInstance");
  g_control->destroyed = true;
  delete static_cast<fake_loader*>(object);
}

ZARN_EXPORT fake_library_control* fake_library_get_control() { return g_control; }

// Replaces the control, so a pointer fetched earlier dangles and must be fetched again.
ZARN_EXPORT void fake_library_reset() {
  delete g_control;
  g_control = new fake_library_control();
}

}  // extern "C"
