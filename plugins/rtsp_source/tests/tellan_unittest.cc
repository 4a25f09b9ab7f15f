/*
 * Tests the source from the host's side: opening, stream description, commands, server messages
 * and the ready countdown. Options and commands go in through tellan_, the fake client records
 * what reaches it and can fire messages or state changes back, and host_ collects the events that
 * result. Most assertions therefore compare one of these two records with literal bytes. The
 * format mapping functions are also called directly with hand-filled media infos. Several cases
 * depend on state left by earlier steps of the same test, so the order of their calls matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugins/interface/codes.h"
#include "plugins/interface/module_codec.h"
#include "plugins/interface/stream_format.h"
#include "plugins/rtsp_source/rtsp_source_pins.h"
#include "plugins/rtsp_source/tests/tellan_fixture.h"

namespace {

// Takes ints so that character literals and numbers can be mixed in one list without narrowing
// errors; each value is cut to its low byte.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

TEST_F(TellanTest, OpenDescribesTheStreams) {
  fake_->duration_ms = 0;
  ASSERT_EQ(open().code, RESULT_OK);
  EXPECT_EQ(fake_->param.mode, 0);
  EXPECT_EQ(fake_->url, "rtsp://127.0.0.1:554/ch1");
  EXPECT_EQ(fake_->param.track_mask, 7);
  EXPECT_EQ(fake_->param.receive_media, 2000);
  EXPECT_EQ(fake_->param.receive_timeout_ms, 5000);
  EXPECT_EQ(fake_->param.auto_play, 0);
  EXPECT_EQ(fake_->product, "ZARN/1.4.40");
  EXPECT_EQ(fake_->version, "KVR1");
  EXPECT_TRUE(fake_->dump_folder_null);
  EXPECT_EQ(fake_->param.protocol_info, nullptr);

  // The format struct is shared with audio, so for video the channels field carries the width,
  // bits the height, and rate the 90000 Hz RTP clock.
  const stream_format* video = tellan_->get_video_format();
  EXPECT_EQ(video->kind, STREAM_VIDEO);
  EXPECT_EQ(video->format_id, 2006);
  EXPECT_EQ(video->channels, 640);
  EXPECT_EQ(video->bits, 480);
  EXPECT_EQ(video->rate, 90000);
  EXPECT_FLOAT_EQ(video->frame_rate, 25.0f);
  // The order counts: the H.264 media type builder takes the first entry for the sequence
  // parameter set when it needs a picture size.
  const auto entries = stream_format_entries(*video);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0][0], 0x67);  // SPS
  EXPECT_EQ(entries[1][0], 0x68);  // PPS
  const stream_format* audio = tellan_->get_audio_format();
  EXPECT_EQ(audio->format_id, 1007);
  EXPECT_EQ(audio->sub_id, 1002);
  EXPECT_EQ(audio->rate, 8000);
  EXPECT_EQ(audio->bits, 16);
  EXPECT_EQ(tellan_->get_meta_format()->format_id, 0);
  EXPECT_EQ(tellan_->get_video_codec(), CODEC_H264);
  EXPECT_EQ(tellan_->get_audio_codec(), CODEC_208);
  EXPECT_EQ(tellan_->get_meta_codec(), 0);

  const auto date = host_.with_code(EVENT_SERVER_DATE);
  ASSERT_EQ(date.size(), 1u);
  EXPECT_EQ(date[0].text(), fake_->date);
  // The stream states its size here, so no size event is due; the rotated stream without a size
  // shows the opposite case.
  EXPECT_TRUE(host_.with_code(EVENT_VIDEO_SIZE).empty());
}

TEST_F(TellanTest, CodecTables) {
  struct row {
    int codec_type;
    int video_codec;
    int video_id;
    int audio_codec;
    int audio_id;
    int audio_sub;
  };
  // Each codec type is run through both the video and the audio mapping, so a row also proves that
  // the other side yields 0. Codec and format id are separate results: types 10 and 11 have format
  // 1023 but no codec, while 12 has both, and 18 has neither.
  const row rows[] = {
      {3, CODEC_MP4V, 2004, 0, 0, 0},    {4, CODEC_MJPEG, 2001, 0, 0, 0}, {5, CODEC_H264, 2006, 0, 0, 0},
      {8, 0, 0, CODEC_AAC, 1018, 0},     {9, 0, 0, CODEC_AC3, 1019, 0},   {10, 0, 0, 0, 1023, 0},
      {11, 0, 0, 0, 1023, 0},            {12, 0, 0, CODEC_MPA, 1023, 0},  {13, 0, 0, CODEC_AMR_NB, 1020, 0},
      {14, 0, 0, CODEC_SPEEX, 1015, 0},  {15, 0, 0, CODEC_208, 1007, 1002}, {16, 0, 0, CODEC_209, 1007, 1001},
      {18, 0, 0, 0, 0, 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(rtsp_video_codec(r.codec_type), r.video_codec) << r.codec_type;
    EXPECT_EQ(rtsp_audio_codec(r.codec_type), r.audio_codec) << r.codec_type;
    tVideoMediaInfo v{};
    v.codec_type = r.codec_type;
    EXPECT_EQ(rtsp_video_format(v).format_id, r.video_id) << r.codec_type;
    tAudioMediaInfo a{};
    a.codec_type = r.codec_type;
    EXPECT_EQ(rtsp_audio_format(a).format_id, r.audio_id) << r.codec_type;
    EXPECT_EQ(rtsp_audio_format(a).sub_id, r.audio_sub) << r.codec_type;
  }
}

TEST_F(TellanTest, VideoConfigurationEntries) {
  struct row {
    int codec_type;
    const char* config;
    std::vector<std::size_t> sizes;
  };
  // H.264 configurations are base64 texts separated by commas and are stored decoded: 28
  // characters without padding give 21 bytes, and 8 characters ending in two padding signs give 4.
  // The type 3 configuration is taken as raw bytes, and an empty one makes no entry.
  const row rows[] = {
      {5, "Z0LAHtkDxWhAAAADAEAAAAwjxYuS,aMuMsg==", {21, 4}},
      {5, "Z0LAHg==", {4}},
      {3, "\x00\x00\x01\xB0", {4}},
      {4, "", {}},
  };
  for (const row& r : rows) {
    tVideoMediaInfo v{};
    v.codec_type = r.codec_type;
    // The type 3 configuration begins with zero bytes, where strlen would stop at 0, so its length
    // is given by hand.
    const std::size_t length = r.codec_type == 3 ? 4 : std::strlen(r.config);
    std::memcpy(v.config, r.config, length);
    v.config_length = static_cast<int>(length);
    const stream_format f = rtsp_video_format(v);
    const auto entries = stream_format_entries(f);
    ASSERT_EQ(entries.size(), r.sizes.size()) << r.config;
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].size(), r.sizes[i]);
  }
  // A length from the client beyond the area is cut to the area.
  tVideoMediaInfo v{};
  v.codec_type = 3;
  v.config_length = 5000;
  EXPECT_EQ(stream_format_entries(rtsp_video_format(v)).size(), 1u);
}

TEST_F(TellanTest, RotatedVideoWithoutSize) {
  fake_->video.width = 0;
  fake_->video.height = 0;
  fake_->video.rotation = 90;
  ASSERT_EQ(open().code, RESULT_OK);
  // The filter works with a substitute size of 720 x 1280, but the event below passes on the 0 x 0
  // the server sent, together with the rotation.
  EXPECT_EQ(filter()->video_info().width, 720);
  EXPECT_EQ(filter()->video_info().height, 1280);
  EXPECT_EQ(tellan_->get_video_format()->source_video_value, 90);
  const auto size = host_.with_code(EVENT_VIDEO_SIZE);
  ASSERT_EQ(size.size(), 1u);
  EXPECT_EQ(size[0].int_value(0), 0);
  EXPECT_EQ(size[0].int_value(1), 0);
  EXPECT_EQ(size[0].int_value(2), 90);
}

TEST_F(TellanTest, OversizedPictureFailsTheOpen) {
  // At two bytes a pixel this picture would take 20,000,000,000 bytes, which no longer fits in 32
  // bits. The open has to fail rather than go on with a wrapped size.
  fake_->video.width = 100000;
  fake_->video.height = 100000;
  const filter_result r = open();
  EXPECT_EQ(r.code, RESULT_LOAD_SOURCE);
  // The client is already created when the size is refused, so the failing open must destroy it,
  // and just once.
  EXPECT_EQ(fake_->destroys, 1);
}

TEST_F(TellanTest, OpenFailures) {
  // The entries are option tags with a size, filled with zero bytes; state and status are what the
  // fake reports during the open.
  struct row {
    const char* name;
    std::vector<std::pair<const char*, std::size_t>> entries;
    int state;
    int status;
    const char* detail;
  };
  // The 371 bytes of "scds" are one short of the 372 that the take-over test passes. In the first
  // two rows the status is 200, yet the text carries RS=0; only the 404 row passes its status on.
  const row rows[] = {
      {"short protocol info", {{"scu1", 5}, {"scds", 371}}, 4, 200, "RS=0;Msg=Check the server's IP and port;"},
      {"connect time-out only", {{"scct", 4}}, 4, 200, "RS=0;Msg=Check the server's IP and port;"},
      {"channel missing", {{"scu1", 5}}, 0, 404, "RS=404;Msg=The channel is not exist, check the channel name;"},
  };
  for (const row& r : rows) {
    // Both the fake and the options start afresh, since options_ would otherwise pile up the
    // entries of earlier rows.
    fake_ = reset_fake_ostrix();
    fake_->state = r.state;
    fake_->status = r.status;
    options_ = option_writer();
    for (const auto& [tag, size] : r.entries) options_.add_bytes(tag, std::vector<std::uint8_t>(size, 0));
    const filter_result result = open();
    EXPECT_EQ(result.code, RESULT_LOAD_SOURCE) << r.name;
    EXPECT_NE(std::string(result.text).find(r.detail), std::string::npos) << r.name << ": " << result.text;
    EXPECT_EQ(tellan_->filter(), nullptr);
    filter_result joined{};
    // The graph is null on purpose: after a failed open there is no filter to add, and the call
    // has to report the load failure instead.
    tellan_->join_graph(&joined, nullptr);
    EXPECT_EQ(joined.code, RESULT_LOAD_SOURCE);
  }
  // The fake and the options still hold the last row, so this open repeats the missing channel and
  // shows the whole text around the detail.
  EXPECT_STREQ(open().text,
               "[202] failed to load source [RS=404;Msg=The channel is not exist, check the channel name;]");
}

TEST_F(TellanTest, TakeOverSocketAndModelSettings) {
  options_.add_bytes("scds", std::vector<std::uint8_t>(372, 7));
  options_.add_text("scdm", "/tmp/x");
  options_.add_text("sck1", "name");
  options_.add_text("sck2", "pw");
  ASSERT_EQ(open("KVR4", "Client WZD").code, RESULT_OK);
  EXPECT_EQ(fake_->param.mode, 1);
  // All 372 bytes have to reach the client, and mode becomes 1 where a plain open leaves it 0. The
  // receive time-out also differs from a plain open: 60000 ms, not 5000.
  ASSERT_EQ(fake_->protocol_info.size(), 372u);
  EXPECT_EQ(fake_->protocol_info[0], 7);
  EXPECT_EQ(fake_->param.receive_timeout_ms, 60000);
  EXPECT_EQ(fake_->dump_folder, "/tmp/x");
  EXPECT_EQ(fake_->user, "name");
  EXPECT_EQ(fake_->password, "pw");
  EXPECT_FALSE(filter()->catch_up());
}

TEST_F(TellanTest, CommandsBeforeOpenAreRefused) {
  make();
  // The object exists but was never opened. Unknown code 12345 is refused like the known ones,
  // which gives three events. The int{} casts give the list a single element type.
  for (int code : {int{COMMAND_SEND_RELAY_MESSAGE}, int{COMMAND_SEND_READY}, 12345}) tellan_->command(code, 0, 0, nullptr);
  const auto failed = host_.with_code(EVENT_READY_FAILED);
  ASSERT_EQ(failed.size(), 3u);
  for (const auto& r : failed) EXPECT_EQ(r.param, 1);
}

TEST_F(TellanTest, RelayMessagesGoOutUnchanged) {
  ASSERT_EQ(open().code, RESULT_OK);
  // Messages start with a kind byte and a three-byte length, high byte first. Here the length is
  // 10: "u1" and "Tester", each with its closing zero, 3 + 7 bytes.
  const auto join = bytes({97, 0, 0, 10, 'u', '1', 0, 'T', 'e', 's', 't', 'e', 'r', 0});
  tellan_->command(COMMAND_SEND_RELAY_MESSAGE, 0, static_cast<unsigned>(join.size()), join.data());
  ASSERT_EQ(fake_->sent.size(), 1u);
  EXPECT_EQ(fake_->sent[0], join);
  EXPECT_NE(tellan_->last_send_result(), 0);
  // A send result of 0 stands for failure, and last_send_result() has to follow the latest send
  // instead of keeping the earlier success.
  fake_->send_result = 0;
  tellan_->command(COMMAND_SEND_RELAY_MESSAGE, 0, static_cast<unsigned>(join.size()), join.data());
  EXPECT_EQ(tellan_->last_send_result(), 0);
}

TEST_F(TellanTest, ServerMessages) {
  ASSERT_EQ(open().code, RESULT_OK);
  struct row {
    const char* name;
    std::vector<std::uint8_t> message;
    std::vector<int> codes;
  };
  // The rows run in order against one open filter with no ready request pending. That is why the
  // answer of kind 50 raises nothing here, while the same bytes finish a request in
  // ServerEndsThePendingRequest. Three bytes are too few for the four-byte header.
  const row rows[] = {
      {"three bytes are dropped", bytes({99, 0, 0}), {}},
      {"joined is forwarded", bytes({99, 0, 0, 3, 'u', '1', 0}), {EVENT_RELAY_MESSAGE}},
      {"video info of another kind is forwarded", bytes({113, 0, 0, 1, '0'}), {EVENT_RELAY_MESSAGE}},
      {"video info of kind 1 is kept", bytes({113, 0, 0, 17, '1', 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 200, 0, 0, 0, 1}),
       {}},
      {"ready answer while idle", bytes({50, 0, 0, 1, 'x'}), {}},
      {"cancel while idle", bytes({51, 0, 0, 0}), {EVENT_READY_CANCELLED}},
      {"cut", bytes({53, 0, 0, 0}), {EVENT_READY_FINISHED}},
  };
  for (const row& r : rows) {
    host_.clear();
    fake_->fire_message(r.message);
    EXPECT_EQ(host_.codes(), r.codes) << r.name;
  }
  host_.clear();
  const auto joined = bytes({99, 0, 0, 3, 'u', '1', 0});
  fake_->fire_message(joined);
  const auto forwarded = host_.with_code(EVENT_RELAY_MESSAGE);
  ASSERT_EQ(forwarded.size(), 1u);
  // The host receives the header along with the payload, all seven bytes as they came in.
  EXPECT_EQ(forwarded[0].data, joined);
}

TEST_F(TellanTest, MixedStartTimeAfterALockGrant) {
  ASSERT_EQ(open().code, RESULT_OK);
  // All eight bytes differ, so a value cut to 32 bits or with its halves swapped would not compare
  // equal.
  fake_->mix_start = 0x0102030405060708;
  fake_->has_mix_start = true;
  fake_->fire_message(bytes({18, 0, 0, 0}));
  EXPECT_TRUE(host_.with_code(EVENT_MIX_START_TIME).empty());
  // Message 18 alone raises no event. The next message brings the start time out, and the second
  // one must not repeat it.
  fake_->fire_message(bytes({99, 0, 0, 0}));
  fake_->fire_message(bytes({99, 0, 0, 0}));
  const auto start = host_.with_code(EVENT_MIX_START_TIME);
  ASSERT_EQ(start.size(), 1u);
  std::int64_t value = 0;
  ASSERT_EQ(start[0].data.size(), 8u);
  std::memcpy(&value, start[0].data.data(), 8);
  EXPECT_EQ(value, 0x0102030405060708);
}

TEST_F(TellanTest, ConnectionLoss) {
  ASSERT_EQ(open().code, RESULT_OK);
  fake_->fire_state(3, 1, 1);
  // State 3 is passed over without a word to the host; the state 1 that follows is reported with
  // both error numbers.
  EXPECT_TRUE(host_.with_code(EVENT_TEXT_ERROR).empty());
  fake_->fire_state(1, 10054, 104);
  const auto lost = host_.with_code(EVENT_TEXT_ERROR);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].text(), "Tellan:disconnected:err=10054:syserr=104");
  std::vector<std::uint8_t> buffer(100);
  fetched_sample s;
  s.length = 100;
  // After the loss a fetch has to report the end of the stream, so that a pin does not go on
  // waiting for data.
  EXPECT_EQ(filter()->fetch_sample(TRACK_AUDIO, buffer.data(), &s), FETCH_END);
}

TEST_F(TellanTest, SwitchesAndEnableCommands) {
  ASSERT_EQ(open().code, RESULT_OK);
  const std::int32_t off = 0;
  tellan_->command(COMMAND_ENABLE_AUDIO, 0, 4, reinterpret_cast<const unsigned char*>(&off));
  // Two bytes are too short for the 32-bit value this command carries, so it is ignored and video
  // stays enabled.
  tellan_->command(COMMAND_ENABLE_VIDEO, 0, 2, reinterpret_cast<const unsigned char*>(&off));
  EXPECT_EQ(filter()->audio_pin()->enabled(), 0);
  EXPECT_EQ(filter()->video_pin()->enabled(), 1);
  const unsigned char on = 1;
  // This switch takes a single byte, unlike the enable commands. Once it is on, a fetched video
  // sample is also reported to the host, with its RTP time as the parameter.
  tellan_->command(COMMAND_VIDEO_RECEIVED_EVENT, 0, 1, &on);
  fake_->push(TRACK_VIDEO, {0, 0, 0, 1, 0x65}, 0, 9000);
  std::vector<std::uint8_t> buffer(1000);
  fetched_sample s;
  s.length = 1000;
  ASSERT_EQ(filter()->fetch_sample(TRACK_VIDEO, buffer.data(), &s), FETCH_SAMPLE);
  const auto received = host_.with_code(EVENT_VIDEO_RECEIVED);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].param, 9000);
  EXPECT_EQ(received[0].data, bytes({0, 0, 0, 1, 0x65}));
}

// Ready-Q: the request, the server's acceptance, ten seconds of audio.
class TellanReadyTest : public TellanTest {
 protected:
  // Feeds the countdown directly with audio times in 100 ns units, 10,000,000 to the second,
  // without going through the audio pin. Both ends are included, so 0 to 10 makes eleven steps.
  void deliver_audio_seconds(int from, int to) {
    for (int second = from; second <= to; ++second) filter()->countdown_step(std::int64_t{second} * 10000000);
  }
};

TEST_F(TellanReadyTest, CountdownEndsWithTheCut) {
  ASSERT_EQ(open().code, RESULT_OK);
  tellan_->command(COMMAND_SEND_READY, 0, 0, nullptr);
  ASSERT_EQ(fake_->sent.size(), 1u);
  // Kind 49 with 8 payload bytes: two 32-bit numbers, high byte first, 10 and 0.
  EXPECT_EQ(fake_->sent[0], bytes({49, 0, 0, 8, 0, 0, 0, 10, 0, 0, 0, 0}));
  // A second request while the first is pending is refused with parameter 1 and sends nothing;
  // sent stays at one message until the cut.
  tellan_->command(COMMAND_SEND_READY, 0, 0, nullptr);
  ASSERT_EQ(host_.with_code(EVENT_READY_FAILED).size(), 1u);
  EXPECT_EQ(host_.with_code(EVENT_READY_FAILED)[0].param, 1);

  fake_->fire_message(bytes({49, 0, 0, 0}));
  EXPECT_EQ(host_.with_code(EVENT_READY_ACCEPTED).size(), 1u);
  // Time 0 starts the count, 1 s announces 9, and 9 s announces 1. At 10 s the cut goes out
  // instead of a 0.
  deliver_audio_seconds(0, 10);
  std::vector<int> counts;
  for (const auto& r : host_.with_code(EVENT_READY_COUNTDOWN)) counts.push_back(r.int_value());
  EXPECT_EQ(counts, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
  ASSERT_EQ(fake_->sent.size(), 2u);
  EXPECT_EQ(fake_->sent[1], bytes({53, 0, 0, 0}));
  EXPECT_EQ(host_.with_code(EVENT_READY_FINISHED).size(), 1u);
  EXPECT_FALSE(filter()->ready_q_pending());
}

TEST_F(TellanReadyTest, AnswerSCancelsAtTheEnd) {
  ASSERT_EQ(open().code, RESULT_OK);
  tellan_->command(COMMAND_SEND_READY, 0, 0, nullptr);
  fake_->fire_message(bytes({49, 0, 0, 0}));
  // The answer arrives after the acceptance, and the full ten seconds are still played before the
  // outcome is checked: one cancellation, and neither a cut nor a finish.
  fake_->fire_message(bytes({50, 0, 0, 1, 'S'}));
  deliver_audio_seconds(0, 10);
  EXPECT_EQ(fake_->sent.size(), 1u);  // no cut
  EXPECT_EQ(host_.with_code(EVENT_READY_CANCELLED).size(), 1u);
  EXPECT_TRUE(host_.with_code(EVENT_READY_FINISHED).empty());
}

TEST_F(TellanReadyTest, ServerEndsThePendingRequest) {
  ASSERT_EQ(open().code, RESULT_OK);
  tellan_->command(COMMAND_SEND_READY, 0, 0, nullptr);
  fake_->fire_message(bytes({50, 0, 0, 1, 'x'}));
  EXPECT_EQ(host_.with_code(EVENT_READY_FINISHED).size(), 1u);
  EXPECT_FALSE(filter()->ready_q_pending());
  // The finished notification comes back through the bus: nothing more.
  tellan_->command(EVENT_READY_FINISHED, 0, 0, nullptr);
  // Audio that goes on after the request has ended must not bring a countdown back to life.
  deliver_audio_seconds(0, 10);
  EXPECT_TRUE(host_.with_code(EVENT_READY_COUNTDOWN).empty());
}

TEST_F(TellanReadyTest, SendFailure) {
  fake_->send_result = 0;
  ASSERT_EQ(open().code, RESULT_OK);
  tellan_->command(COMMAND_SEND_READY, 0, 0, nullptr);
  ASSERT_EQ(host_.with_code(EVENT_READY_FAILED).size(), 1u);
  // A request that could not be sent must not stay pending, or each later one would be refused as
  // a duplicate.
  EXPECT_FALSE(filter()->ready_q_pending());
}

}  // namespace
