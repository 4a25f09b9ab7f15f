/*
 * Checks, byte by byte, how encoded audio and video frames become relay messages of a four-byte
 * header and a body of at most 4096 bytes. Audio frames pass through a packer that holds them
 * until a group is full, a time stamp breaks the step, the body would overflow or the caller
 * flushes; frames unfit for a group leave at once. Video needs no such state: one call cuts a
 * frame into as many messages as it takes. Finished messages are appended to a list owned by the
 * caller, so tests look at its size to see when something was sent.
 */
#include "outside/relay/relay_packer.h"

#include <gtest/gtest.h>

namespace outside {
namespace {

using bytes = std::vector<std::uint8_t>;

TEST(RelayPacker, MessageHeaderIsTypeFlagAndBigEndianLength) {
  // The two length bytes differ, so a header written in the wrong byte order would fail.
  bytes body(0x0102, 0xAB);
  relay_message m = make_relay_message(38, 0, body);
  ASSERT_EQ(m.size(), 4u + 0x0102);
  EXPECT_EQ(bytes(m.begin(), m.begin() + 4), (bytes{38, 0, 0x01, 0x02}));
}

TEST(RelayPacker, ThreeSpeechFramesMakeOneGroupMessage) {
  audio_packer packer(160, 3);
  std::vector<relay_message> out;
  EXPECT_TRUE(packer.push(8000, bytes{1, 2}, out));
  EXPECT_TRUE(packer.push(8160, bytes{3}, out));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(packer.push(8320, bytes{4, 5, 6}, out));
  ASSERT_EQ(out.size(), 1u);
  // The body is 4 bytes of time stamp, 8 of lengths with the zero that ends them, and 6 of frame
  // data: 18. Only the first frame's time is sent; the others follow from the step of 160.
  EXPECT_EQ(out[0], (bytes{38, 0, 0, 18,                     // header
                           0, 0, 0x1F, 0x40,                 // time stamp 8000
                           0, 2, 0, 1, 0, 3, 0, 0,           // lengths, end
                           1, 2, 3, 4, 5, 6}));              // frames
  EXPECT_EQ(packer.held(), 0u);
}

// Group-call talk: the same frames as type 36, after the sender, the group
// text and the group session; a frame with another step goes alone.
TEST(RelayPacker, GroupCallAudioIsType36WithItsTexts) {
  audio_packer packer(160, 3);
  packer.set_group({"me", "g1", 0x0102});
  std::vector<relay_message> out;
  packer.push(8000, bytes{1, 2}, out);
  packer.push(8160, bytes{3}, out);
  packer.push(8320, bytes{4, 5, 6}, out);
  ASSERT_EQ(out.size(), 1u);
  // The texts and the session add 3 + 3 + 4 bytes to the 18 of the plain message, which makes 28.
  EXPECT_EQ(out[0], (bytes{36, 0, 0, 28,                     // header
                           'm', 'e', 0, 'g', '1', 0,         // sender, group
                           0, 0, 1, 2,                       // group session
                           0, 0, 0x1F, 0x40,                 // time stamp 8000
                           0, 2, 0, 1, 0, 3, 0, 0,           // lengths, end
                           1, 2, 3, 4, 5, 6}));              // frames
  // A step of 1024 sends each frame at once even though the group size is 3, but the message keeps
  // the type 36 layout with its length list. The empty group text still takes its terminating
  // zero: 3 + 1 + 4 + 4 + 4 + 2 gives 18.
  audio_packer aac(1024, 3);
  aac.set_group({"me", "", 0});
  out.clear();
  aac.push(0, bytes{9, 9}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (bytes{36, 0, 0, 18, 'm', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 9, 9}));
}

TEST(RelayPacker, GapOrFlushClosesTheGroup) {
  audio_packer packer(160, 3);
  std::vector<relay_message> out;
  packer.push(0, bytes{1}, out);
  packer.push(480, bytes{2}, out);  // not 160 after the first: a new group
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (bytes{38, 0, 0, 9, 0, 0, 0, 0, 0, 1, 0, 0, 1}));
  packer.flush(out);
  ASSERT_EQ(out.size(), 2u);
  // The new group carries its own start time: 480 is 0x01E0.
  EXPECT_EQ(out[1], (bytes{38, 0, 0, 9, 0, 0, 0x01, 0xE0, 0, 1, 0, 0, 2}));
  // With nothing held, a flush must not send an empty message.
  packer.flush(out);
  EXPECT_EQ(out.size(), 2u);
}

// Each case breaks one condition for grouping: the step is not 160, the length is 0 and would read
// as the end of the length list, or the frame is over 1024 bytes. 4092 is what a 4096-byte body
// holds beside the time stamp.
struct single_frame_case {
  const char* what;
  std::uint32_t step;
  std::size_t frame_size;
};

void PrintTo(const single_frame_case& c, std::ostream* os) { *os << c.what; }

class RelayPackerSingle : public ::testing::TestWithParam<single_frame_case> {};

// Frames the receiver could not read from a group go one per type-37 message.
TEST_P(RelayPackerSingle, GoesAsOneFrameMessage) {
  const auto& c = GetParam();
  audio_packer packer(c.step, 3);
  std::vector<relay_message> out;
  bytes frame(c.frame_size, 0x5A);
  ASSERT_TRUE(packer.push(0x01020304, frame, out));
  ASSERT_EQ(out.size(), 1u);
  const relay_message& m = out[0];
  ASSERT_EQ(m.size(), 8 + c.frame_size);
  EXPECT_EQ(m[0], 37);
  EXPECT_EQ(m[1], 0);
  EXPECT_EQ((m[2] << 8) | m[3], static_cast<int>(4 + c.frame_size));
  EXPECT_EQ(bytes(m.begin() + 4, m.begin() + 8), (bytes{1, 2, 3, 4}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RelayPackerSingle,
                         ::testing::Values(single_frame_case{"aac frame of 1024 samples", 1024, 200},
                                           single_frame_case{"empty frame", 160, 0},
                                           single_frame_case{"frame over the group buffer", 160, 1025},
                                           single_frame_case{"largest frame", 160, 4092}));

TEST(RelayPacker, FrameLargerThanAMessageIsDropped) {
  audio_packer packer(1024, 3);
  std::vector<relay_message> out;
  // 4 + 4093 is one byte over the body limit. Audio is not split, so push reports the loss through
  // its result.
  EXPECT_FALSE(packer.push(0, bytes(4093, 1), out));
  EXPECT_TRUE(out.empty());
}

TEST(RelayPacker, GroupThatWouldOverflowTheBodyIsSentFirst) {
  // The group limit of 8 is out of reach here, so only the size of the body can force the message
  // out.
  audio_packer packer(160, 8);
  std::vector<relay_message> out;
  for (int i = 0; i < 4; ++i) packer.push(static_cast<std::uint32_t>(i * 160), bytes(1024, 1), out);
  // Four frames of 1024 bytes need 4 + 10 + 4096 bytes: over 4096.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ((out[0][2] << 8) | out[0][3], 4 + 8 + 3072);
  // The frame that did not fit is not lost; it opens the next group.
  EXPECT_EQ(packer.held(), 1u);
}

TEST(RelayPacker, VideoFrameIsCutIntoFragmentsWithTheLastFlagged) {
  // 8194 bytes give bodies of 4096, 4096 and 14, each with its own time stamp. The byte pattern
  // repeats every 256 bytes, which does not divide 4092, so swapped pieces would show.
  bytes frame(4092 * 2 + 10);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i);
  std::vector<relay_message> out;
  pack_video_frame(90000, frame, out);
  ASSERT_EQ(out.size(), 3u);
  bytes joined;
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i][0], 39);
    EXPECT_EQ(out[i][1], i == 2 ? 1 : 0);
    EXPECT_EQ(bytes(out[i].begin() + 4, out[i].begin() + 8), (bytes{0, 0x01, 0x5F, 0x90}));
    std::size_t body = (out[i][2] << 8) | out[i][3];
    EXPECT_EQ(body + 4, out[i].size());
    EXPECT_LE(body, kRelayBodyMax);
    joined.insert(joined.end(), out[i].begin() + 8, out[i].end());
  }
  EXPECT_EQ(joined, frame);
}

TEST(RelayPacker, SmallVideoFrameIsOneFlaggedMessage) {
  std::vector<relay_message> out;
  pack_video_frame(7, bytes{0, 0, 0, 1, 0x65}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (bytes{39, 1, 0, 9, 0, 0, 0, 7, 0, 0, 0, 1, 0x65}));
  out.clear();
  // An empty frame gives no message at all, not even a flagged one without data.
  pack_video_frame(7, bytes{}, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace outside
