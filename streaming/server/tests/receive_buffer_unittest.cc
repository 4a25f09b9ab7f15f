#include "streaming/server/receive_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The size of the next read after each read of the given length.
TEST(ReceiveBufferTest, SizeFollowsTheReads) {
  struct Case {
    const char* name;
    std::vector<int> reads;
    std::vector<int> sizes;
  } cases[] = {
      {"keep-alives stay small", {80, 200, 0}, {256, 256, 256}},
      {"full reads double up to the bound", {256, 512, 1024, 2048, 4096, 8192, 10240, 10240},
       {512, 1024, 2048, 4096, 8192, 10240, 10240, 10240}},
      {"middling reads keep the size", {256, 512, 700, 600}, {512, 1024, 1024, 1024}},
      {"short reads halve down to the smallest", {256, 512, 1024, 100, 100, 100, 100},
       {512, 1024, 2048, 1024, 512, 256, 256}},
  };
  for (const Case& c : cases) {
    CReceiveBuffer b;
    ASSERT_EQ(CReceiveBuffer::kSmallest, b.Size());
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      ASSERT_NE(nullptr, b.Prepare());
      b.OnRead(c.reads[i]);
      EXPECT_EQ(c.sizes[i], b.Size()) << c.name << " read " << i;
    }
  }
}

// The prepared buffer holds Size() bytes: the last of them can be written.
TEST(ReceiveBufferTest, PreparedBufferHasItsSize) {
  CReceiveBuffer b;
  b.Prepare()[b.Size() - 1] = 1;
  b.OnRead(b.Size());
  std::uint8_t* bigger = b.Prepare();
  bigger[b.Size() - 1] = 2;
  EXPECT_EQ(bigger, b.Data());
}

}  // namespace
