// A bridge renderer module (module type 1, filter type 2) for the engine's
// tests: it counts its media objects and remembers the names it was given.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/export.h"
#include "plugins/interface/media_object.h"

namespace {

// test_reset leaves this one alone: live objects still count down in their destructors, so zeroing
// it early would take it below zero.
std::atomic<int> g_objects{0};
std::atomic<int> g_rendered{0};
std::atomic<int> g_stops{0};
std::atomic<int> g_starts{0};
std::atomic<int> g_types{0};
std::string g_names;

class test_renderer : public render_object {
 public:
  // "fail=N": render_sample answers false from the N-th sample on.
  explicit test_renderer(const char* text) {
    ++g_objects;
    const char* fail = text != nullptr ? std::strstr(text, "fail=") : nullptr;
    // The number ends at the first non-digit, so "fail=3;x" gives 3. "fail=" with no number gives
    // 0, which makes every sample fail; no "fail=" gives -1, which turns failing off.
    fail_at_ = fail != nullptr ? std::atoi(fail + 5) : -1;
  }
  ~test_renderer() override { --g_objects; }
  int kind() override { return 1; }
  void set_names(const char* user_agent, const char* model) override {
    media_object::set_names(user_agent, model);
    // Read from the members, not the arguments, so the base call has to come first. The last
    // object named wins, whichever it is.
    g_names = user_agent_ + "|" + model_;
  }
  bool prepare() override { return true; }
  bool configure() override { return true; }
  bool open(unsigned, const unsigned char*) override { return true; }
  bool set_media_type(int, GUID, GUID, GUID, unsigned, const unsigned char*) override {
    ++g_types;
    return true;
  }
  bool render_sample(int, std::int64_t, std::int64_t, unsigned, const unsigned char*, bool) override {
    ++counter_;
    // The count runs over all objects of the module since test_reset, not per object. With
    // "fail=3", samples 1 and 2 answer true and the third and later ones false, until a reset
    // starts the count again.
    const int n = ++g_rendered;
    return fail_at_ < 0 || n < fail_at_;
  }
  bool start(int, std::int64_t, std::int64_t, double) override {
    ++g_starts;
    return true;
  }
  void stop() override { ++g_stops; }
  void command(int, int, unsigned, const unsigned char*) override { ++counter_; }
  const stream_format* get_video_format() override { return nullptr; }
  const stream_format* get_audio_format() override { return nullptr; }

 private:
  int fail_at_;
};

}  // namespace

extern "C" {
ZARN_EXPORT int get_module_type() { return 1; }
ZARN_EXPORT int get_filter_type() { return 2; }
// The cast fixes the pointer as a media_object before its type is lost in void*, the type that
// unload takes back.
ZARN_EXPORT void* load(const char*, const char* text) { return static_cast<media_object*>(new test_renderer(text)); }
ZARN_EXPORT int test_rendered() { return g_rendered; }
ZARN_EXPORT int test_stops() { return g_stops; }
ZARN_EXPORT int test_starts() { return g_starts; }
ZARN_EXPORT int test_types() { return g_types; }
ZARN_EXPORT void test_reset() {
  g_rendered = 0;
  g_stops = 0;
  g_starts = 0;
  g_types = 0;
}
ZARN_EXPORT void unload(media_object* object) { delete object; }
ZARN_EXPORT int test_objects_alive() { return g_objects; }
// The pointer leads into g_names itself, so it holds only until the next set_names.
ZARN_EXPORT const char* test_names() { return g_names.c_str(); }
}
