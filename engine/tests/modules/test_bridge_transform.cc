// A bridge transform module (module type 1, filter type 1) for the engine's
// tests: it adds 1 to the index each sample carries and drops every sample
// whose index is odd (transform answers 0), which the graph must survive.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/core/export.h"
#include "plugins/interface/media_object.h"

namespace {

// Nothing here sets these counters back, so they run on over all objects for as long as the module
// stays loaded.
std::atomic<int> g_transformed{0};
std::atomic<int> g_dropped{0};
std::atomic<int> g_ends{0};

class test_transform : public transform_object {
 public:
  int kind() override { return 2; }
  bool check_input_type(GUID, GUID, GUID, unsigned, const unsigned char*, bool) override { return true; }
  bool check_transform(GUID, GUID, GUID, unsigned, const unsigned char*, bool) override { return true; }
  // Only position 0 exists, so a caller that counts up stops after one type. The output arguments
  // are left as the caller set them.
  bool get_media_type(int position, AM_MEDIA_TYPE*, GUID*, GUID*, unsigned*, unsigned char*, bool) override {
    return position == 0;
  }
  bool set_media_type(int, GUID, GUID, GUID, unsigned, const unsigned char*) override { return true; }
  bool decide_buffer_size(unsigned* in, unsigned* out) override {
    *in = 0;
    *out = 64;
    return true;
  }
  // Answers the number of bytes written, 0 for a dropped sample or -1 for buffers under four
  // bytes, which no counter records. Index 4 goes out as 5 with answer 4; index 5 is dropped. Only
  // the index is written, whatever else the input holds.
  int transform(unsigned in_length, const unsigned char* in, unsigned out_size, unsigned char* out, int* sync,
                std::int64_t*, std::int64_t*) override {
    std::uint32_t index = 0;
    if (in_length < 4 || out_size < 4) return -1;
    // Copied rather than read through a cast pointer, as the buffer need not be aligned for a
    // 32-bit value.
    std::memcpy(&index, in, 4);
    if (index % 2 == 1) {
      ++g_dropped;
      return 0;
    }
    // Only even values get here, at most 0xFFFFFFFE, so adding 1 cannot wrap.
    ++index;
    std::memcpy(out, &index, 4);
    *sync = 1;
    ++g_transformed;
    return 4;
  }
  void start_streaming() override {}
  void end_of_stream() override { ++g_ends; }
  void command(int, int, unsigned, const unsigned char*) override {}
  void open(unsigned, const unsigned char*) override {}
};

}  // namespace

extern "C" {
ZARN_EXPORT int get_module_type() { return 1; }
ZARN_EXPORT int get_filter_type() { return 1; }
ZARN_EXPORT void* load(const char*, const char*) { return static_cast<media_object*>(new test_transform); }
ZARN_EXPORT int test_transformed() { return g_transformed; }
ZARN_EXPORT int test_dropped() { return g_dropped; }
ZARN_EXPORT int test_ends() { return g_ends; }
}
