// Mirrat's open, its stream formats, and relay media messages handed to it
// with command 4001, read back from its queues.
#include <gtest/gtest.h>

#include "mirrat_test_support.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/module_codec.h"
#include "relay_media_packer.h"

namespace mirrat_test {
namespace {

// Gives no framesize, so the 320 by 240 expected below has to come from the H.264 parameter set.
// The last media line is video; an attribute a test appends therefore lands on the video record.
const std::string kSpeexH264 =
    "v=0\r\nm=audio 0 RTP/AVP 97\r\na=rtpmap:97 speex/8000\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 profile-level-id=42C01E;sprop-parameter-sets=Z0LAHvQKD8g=,aM48gA==\r\n";
// The 16 by 16 size keeps the frame buffer small: the cases below put its limit at 16 * 16 * 8 =
// 2048 bytes.
const std::string kSpeexJpeg =
    "m=audio 0 RTP/AVP 97\na=rtpmap:97 speex/8000\nm=video 0 RTP/AVP 26\na=rtpmap:26 JPEG/90000\n"
    "a=framesize:26 16-16\n";

struct queued {
  std::uint32_t time_stamp;
  bytes data;
  bool operator==(const queued& o) const { return time_stamp == o.time_stamp && data == o.data; }
};

// Empties the queue in order. pop drops entries larger than the room in size, so frames over 8192
// bytes would go missing here. size is set anew in the loop because pop writes the entry's length
// to it.
std::vector<queued> drain(media_queue& q) {
  std::vector<queued> out;
  std::uint8_t buffer[8192];
  for (;;) {
    unsigned size = sizeof buffer;
    std::uint32_t ts = 0;
    if (!q.pop(&ts, buffer, &size)) break;
    out.push_back({ts, bytes(buffer, buffer + size)});
  }
  return out;
}

struct open_case {
  const char* name;
  std::string sdp;
  int code;
  int video_codec, audio_codec;
};

// An unknown codec such as PCMU still opens, with no codec on either stream. The audio line naming
// H264 fails and reports codec 0, while MP4A-LATM at 47000 Hz, a rate make_aac_config has no form
// for, fails with the audio codec still set.
TEST(MirratOpen, ResultsTable) {
  const open_case cases[] = {
      {"no_sdp", "", RESULT_CREATE_FILTER_OBJECT, 0, 0},
      {"speex_h264", kSpeexH264, RESULT_OK, CODEC_H264, CODEC_SPEEX},
      {"unknown_codecs_open_without_pins", "m=audio 0 RTP/AVP 0\na=rtpmap:0 PCMU/8000\n", RESULT_OK, 0, 0},
      {"audio_line_naming_a_video_codec", "m=audio 0 RTP/AVP 96\na=rtpmap:96 H264/8000\n", RESULT_LOAD_SOURCE, 0, 0},
      {"aac_rate_without_config", "m=audio 0 RTP/AVP 96\na=rtpmap:96 MP4A-LATM/47000\n", RESULT_LOAD_SOURCE, 0,
       CODEC_AAC},
  };
  for (const open_case& c : cases) {
    recording_host host;
    Mirrat m(&host, "ua", "KVR2");
    const filter_result r = open_with_sdp(m, c.sdp);
    EXPECT_EQ(r.code, c.code) << c.name << " " << r.text;
    EXPECT_EQ(m.get_video_codec(), c.video_codec) << c.name;
    EXPECT_EQ(m.get_audio_codec(), c.audio_codec) << c.name;
  }
}

TEST(MirratOpen, FailureDetailIsTheOptionText) {
  recording_host host;
  Mirrat m(&host, "ua", "KVR2");
  // The expected text depends on the length of this description: 43 bytes, which is the character
  // "+". A description of another length changes the end of the result.
  const filter_result r = open_with_sdp(m, "m=audio 0 RTP/AVP 96\na=rtpmap:96 H264/8000\n");
  // "lsdp", then the length 43 ("+") and its zero high byte end the text.
  EXPECT_STREQ(r.text, "[202] failed to load source [lsdp+]");
}

TEST(MirratOpen, NoOptionsAndJoinBeforeOpen) {
  recording_host host;
  Mirrat m(&host, "ua", "KVR2");
  filter_result r{};
  m.join_graph(&r, nullptr);
  EXPECT_EQ(r.code, RESULT_LOAD_SOURCE);
  m.open(&r, 0, nullptr);
  EXPECT_EQ(r.code, RESULT_CREATE_FILTER_OBJECT);
}

TEST(MirratFormats, VideoAndAudioBlocks) {
  recording_host host;
  Mirrat m(&host, "ua", "KVR2");
  ASSERT_EQ(open_with_sdp(m, kSpeexH264 + "a=rotated:90\r\n").code, RESULT_OK);
  const stream_format* v = m.get_video_format();
  EXPECT_EQ(v->kind, STREAM_VIDEO);
  EXPECT_EQ(v->format_id, 2006);
  // A video block carries the width in channels and the height in bits; a=rotated comes back as
  // source_video_value.
  EXPECT_EQ(v->channels, 320);
  EXPECT_EQ(v->bits, 240);
  EXPECT_EQ(v->rate, 90000);
  EXPECT_EQ(v->source_video_value, 90);
  const auto entries = stream_format_entries(*v);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].size(), 8u);
  EXPECT_EQ(entries[0][0], 0x67);
  EXPECT_EQ(entries[1].size(), 4u);
  const stream_format* a = m.get_audio_format();
  EXPECT_EQ(a->kind, STREAM_AUDIO);
  EXPECT_EQ(a->format_id, 1015);
  EXPECT_EQ(a->rate, 8000);
  EXPECT_EQ(a->channels, 1);
  EXPECT_EQ(a->bits, 16);
  EXPECT_EQ(a->config_count, 0);
}

struct media_case {
  const char* name;
  std::string sdp;
  std::vector<bytes> messages;
  std::vector<queued> audio;
  std::vector<queued> video;
  int dropped_messages = 0;
};

bytes frame(std::size_t n, std::uint8_t fill) { return bytes(n, fill); }

// Leaves the length field as it was, so rows pair it with with_length: cut to 7 bytes, a message
// holds 7 - 4 = 3 bytes of body, too few for the time stamp.
bytes cut(bytes b, std::size_t keep) {
  b.resize(keep);
  return b;
}

// Overwrites the length that follows the type and flag bytes, without resizing the message, which
// must hold at least 4 bytes.
bytes with_length(bytes b, std::uint16_t length) {
  std::memcpy(b.data() + 2, &length, 2);
  return b;
}

// GoogleTest finds this by argument-dependent lookup and prints a row's name instead of its raw
// bytes.
void PrintTo(const media_case& c, std::ostream* os) { *os << c.name; }

class MirratMedia : public ::testing::TestWithParam<media_case> {};

// No graph is joined, so the test reads the queues itself. Both are compared, so an empty list in
// a row also checks that nothing was queued there.
TEST_P(MirratMedia, QueuesWhatTheMessagesCarry) {
  const media_case& c = GetParam();
  recording_host host;
  Mirrat m(&host, "ua", "KVR2");
  ASSERT_EQ(open_with_sdp(m, c.sdp).code, RESULT_OK);
  for (const bytes& message : c.messages) deliver(m, message);
  EXPECT_EQ(drain(m.audio_queue()), c.audio);
  EXPECT_EQ(drain(m.video_queue()), c.video);
  EXPECT_EQ(m.dropped_messages(), c.dropped_messages);
}

// Frames in one message are 160 apart, and a dropped frame still counts: the 1025-byte one takes
// time 0 and the next gets 160. In the JPEG rows 2049 bytes exceed the 2048-byte buffer, and 2000
// + 100 do too, so the first part is discarded and the 100 bytes form the frame. The rows copy
// kSpeexH264 and kSpeexJpeg during start-up, so those strings must stay defined above this table.
const media_case kMedia[] = {
    {"m37_one_frame", kSpeexH264, {media_37(8000, {1, 2, 3})}, {{8000, {1, 2, 3}}}, {}},
    {"m38_two_frames_160_apart", kSpeexH264, {media_38(8000, {frame(20, 1), frame(20, 2)})},
     {{8000, frame(20, 1)}, {8160, frame(20, 2)}}, {}},
    {"m36_group_audio", kSpeexH264, {media_36("g", "u2", 100, {frame(3, 7), frame(2, 8), frame(1, 9)})},
     {{100, frame(3, 7)}, {260, frame(2, 8)}, {420, frame(1, 9)}}, {}},
    {"m38_long_frame_dropped_keeps_time", kSpeexH264, {media_38(0, {frame(1025, 1), frame(4, 2)})},
     {{160, frame(4, 2)}}, {}},
    {"h264_fragment_gets_start_code", kSpeexH264, {media_39(1000, {0x65, 0x88}, true)}, {},
     {{1000, {0, 0, 0, 1, 0x65, 0x88}}}},
    {"h264_fragment_with_start_code_unchanged", kSpeexH264, {media_39(1000, {0, 0, 1, 0x65}, true)}, {},
     {{1000, {0, 0, 1, 0x65}}}},
    {"fragments_joined", kSpeexH264,
     {media_39(3000, {0x65, 1}, false), media_39(3000, {2, 3}, false), media_39(3000, {4}, true)}, {},
     {{3000, {0, 0, 0, 1, 0x65, 1, 2, 3, 4}}}},
    {"new_time_stamp_drops_unfinished_frame", kSpeexH264,
     {media_39(1000, {0x65, 1}, false), media_39(2000, {0x41, 2}, true)}, {}, {{2000, {0, 0, 0, 1, 0x41, 2}}}},
    {"jpeg_has_no_start_code", kSpeexJpeg, {media_39(5, {0xFF, 0xD8}, true)}, {}, {{5, {0xFF, 0xD8}}}},
    {"fragment_larger_than_frame_buffer_dropped", kSpeexJpeg, {media_39(5, frame(16 * 16 * 8 + 1, 1), true)}, {},
     {}},
    {"frame_overflowing_buffer_restarts", kSpeexJpeg,
     {media_39(5, frame(2000, 1), false), media_39(5, frame(100, 2), true)}, {}, {{5, frame(100, 2)}}},
    {"no_frame_size_no_video", "m=video 0 RTP/AVP 26\na=rtpmap:26 JPEG/90000\n", {media_39(5, {1}, true)}, {}, {}},
    {"truncated_header_dropped", kSpeexH264, {bytes{37, 0, 4}}, {}, {}, 1},
    {"length_past_end_dropped", kSpeexH264, {with_length(media_37(1, {1, 2}), 7)}, {}, {}, 1},
    {"oversized_body_dropped", kSpeexH264, {with_length(media_37(1, frame(4100, 0)), 4097)}, {}, {}, 1},
    {"time_stamp_cut_dropped", kSpeexH264, {with_length(cut(media_37(1, {}), 7), 3)}, {}, {}, 1},
    {"frame_list_unended_dropped", kSpeexH264, {with_length(cut(media_38(1, {frame(2, 1)}), 10), 6)}, {}, {}, 1},
    {"frames_past_body_dropped", kSpeexH264,
     {with_length(cut(media_38(1, {frame(5, 1)}), 12), 8)}, {}, {}, 1},
    {"m36_text_unended_dropped", kSpeexH264, {packer(36).raw(std::string("abc")).done()}, {}, {}, 1},
    {"other_types_ignored", kSpeexH264, {packer(18).text("u").text("n").text("").done()}, {}, {}},
};

// Row names become test names, so they must be unique and use letters, digits and underscores
// alone.
INSTANTIATE_TEST_SUITE_P(Messages, MirratMedia, ::testing::ValuesIn(kMedia),
                         [](const auto& info) { return std::string(info.param.name); });

// Both switches start off, so the first two deliveries raise no notice. Once on, a notice carries
// the time stamp in param; the audio one brings the frame's bytes, the video one none. After audio
// is switched off, the frame with time stamp 5 adds nothing, which leaves two.
TEST(MirratNotify, ReceivedSwitches) {
  recording_host host;
  Mirrat m(&host, "ua", "KVR2");
  ASSERT_EQ(open_with_sdp(m, kSpeexH264).code, RESULT_OK);
  deliver(m, media_37(1, {9}));
  deliver(m, media_39(2, {0x65}, true));
  EXPECT_TRUE(host.notices().empty());
  switch_on(m, COMMAND_AUDIO_RECEIVED_EVENT);
  switch_on(m, COMMAND_VIDEO_RECEIVED_EVENT);
  deliver(m, media_37(3, {9}));
  deliver(m, media_39(4, {0x65}, true));
  const unsigned char off = 0;
  m.command(COMMAND_AUDIO_RECEIVED_EVENT, 0, 1, &off);
  deliver(m, media_37(5, {9}));
  const std::vector<notice> n = host.notices();
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0].code, EVENT_AUDIO_RECEIVED);
  EXPECT_EQ(n[0].param, 3);
  EXPECT_EQ(n[0].data, bytes{9});
  EXPECT_EQ(n[1].code, EVENT_VIDEO_RECEIVED);
  EXPECT_EQ(n[1].param, 4);
  EXPECT_TRUE(n[1].data.empty());
}

}  // namespace
}  // namespace mirrat_test
