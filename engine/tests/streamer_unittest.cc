// The sending session: its session descriptions per codec pair, the H.264
// description against what ffmpeg writes for the same stream, the capture
// device list, the sending graph over the synthetic devices, and its errors.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "common/encoding.h"
#include "common/text.h"
#include "engine/capture_devices.h"
#include "engine/event_thread.h"
#include "engine/module_registry.h"
#include "engine/streamer_graph_builder.h"
#include "engine/streamer_impl.h"
#include "engine/tests/fake_window.h"
#include "engine/tests/recording_events.h"
#include "engine/tests/test_modules.h"
#include "platform/media/capture.h"
#include "platform/media/guids.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/module_codec.h"

namespace {

// Checks the sending side in steps, from the text and option blocks it derives from its settings
// up to a running capture graph, with small test modules loaded under the names the graph asks
// for. The fixture shares one process-wide module registry with the rest of the process, so it is
// emptied before and after each test. A test loads its modules, sets the codec, device and window
// fields of streamer_, then calls start_sending, run_sending and stop_sending in that order.
// Failures are posted to the event thread, and errors() collects them after stopping that thread,
// so it belongs at the end of a test. The H.264 comparison with ffmpeg stands apart and uses no
// fixture.
class StreamerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_registry::instance().clear();
    platform::media::enable_synthetic_devices(true);
    events_thread_.set_player_event(&events_);
    events_thread_.start();
  }
  // Sending stops first, so that the graph lets go of its module objects while the event thread
  // still runs and before the registry drops the modules. It also runs for tests that never
  // started sending, and the event thread's stop may be its second, after the one in errors().
  void TearDown() override {
    streamer_.stop_sending();
    events_thread_.stop();
    module_registry::instance().clear();
  }
  // Registers a test module file under the name the sending code looks up; one file may stand in
  // under several names.
  void load(const std::string& name, const char* file, const std::string& config) {
    ASSERT_TRUE(module_registry::instance().load_module(name, "", test_module(file), config, "ZARN/1.4.40", "KVR1"));
  }
  std::vector<std::string> errors() {
    events_thread_.stop();  // delivers nothing more; what was posted is in the queue
    // What the thread delivered before the stop, then what it left queued.
    std::vector<std::string> out;
    // "OnError(E0016,Select a codec)" loses its first 8 characters and the closing bracket, and
    // its first comma becomes a space: "E0016 Select a codec". Later commas belong to the text and
    // stay.
    for (const std::string& line : events_.lines()) {
      if (line.rfind("OnError(", 0) != 0) continue;
      std::string error = line.substr(8, line.size() - 9);
      error[error.find(',')] = ' ';
      out.push_back(error);
    }
    // Queued errors are put in the same "code text" form and go after the delivered ones, which
    // keeps the order of posting. Events of other types are dropped.
    while (auto e = events_thread_.pop())
      if (e->type == APP_EVENT_ERROR) out.push_back(e->code + " " + e->text);
    return out;
  }
  recording_events events_;
  EventThread events_thread_;
  std::vector<int> graph_codes_;
  std::mutex lock_;
  // Declared last, so it is destroyed first: its callback uses lock_ and graph_codes_, and it
  // holds a pointer to events_thread_. The lock is there because the graph may call back from its
  // own threads.
  streamer_impl streamer_{&events_thread_, [this](int code, int, unsigned, const unsigned char*) {
                            std::lock_guard<std::mutex> g(lock_);
                            graph_codes_.push_back(code);
                          }};
};

// One codec pair, where 0 means that medium is not sent, with the description expected and the
// error in the form errors() gives.
struct sdp_case {
  int video, audio;
  const char* sdp;
  const char* error;  // "" for none
};

class SdpTest : public StreamerTest, public ::testing::WithParamInterface<sdp_case> {};

// Only the two codec fields are set and nothing is started, so the description must come from the
// settings alone. A refusal shows twice: as an empty description and as one posted error.
TEST_P(SdpTest, DescribesWhatWillBeSent) {
  const sdp_case c = GetParam();
  streamer_.video_codec_ = c.video;
  streamer_.audio_codec_ = c.audio;
  EXPECT_EQ(streamer_.build_sdp(), c.sdp);
  const auto errs = errors();
  if (*c.error) {
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0], c.error);
  } else {
    EXPECT_TRUE(errs.empty());
  }
}

// With both codecs at 0 the description is empty without an error; it is start_sending that
// objects to that. In the pair case the video part comes first and the audio part follows
// unchanged. MJPEG can be described before any graph exists, while H.264 gives an error at that
// point.
INSTANTIATE_TEST_SUITE_P(
    CodecPairs, SdpTest,
    ::testing::Values(
        sdp_case{0, 0, "", ""},
        sdp_case{0, CODEC_MPA, "m=audio 0 RTP/AVP 14\r\na=rtpmap:14 mpa/8000/1\r\na=fmtp:14\r\n", ""},
        sdp_case{0, CODEC_SPEEX, "m=audio 8008 RTP/AVP 97\r\na=rtpmap:97 speex/8000\r\na=fmtp:97 mode=3\r\na=ptime:60\r\n",
                 ""},
        sdp_case{0, CODEC_AAC,
                 "m=audio 0 RTP/AVP 110\r\na=rtpmap:110 MP4A-LATM/48000/2\r\n"
                 "a=fmtp:110 profile-level-id=30; object=2; bitrate=128000; cpresent=0; config=400023203FC0\r\n",
                 ""},
        sdp_case{0, CODEC_AMR_NB, "m=audio 0 RTP/AVP 113\r\na=rtpmap:113 AMR/8000\r\na=fmtp:113 octet-align=1\r\n", ""},
        sdp_case{CODEC_MJPEG, 0,
                 "m=video 0 RTP/AVP 26\r\na=rtpmap:26 JPEG/90000\r\na=fmtp:26 framesize:320-240\r\na=rotated:0\r\n", ""},
        sdp_case{CODEC_MJPEG, CODEC_MPA,
                 "m=video 0 RTP/AVP 26\r\na=rtpmap:26 JPEG/90000\r\na=fmtp:26 framesize:320-240\r\na=rotated:0\r\n"
                 "m=audio 0 RTP/AVP 14\r\na=rtpmap:14 mpa/8000/1\r\na=fmtp:14\r\n",
                 ""},
        sdp_case{0, CODEC_207, "", "E0016 UnSupported Audio Codec"},
        sdp_case{CODEC_MP4V, 0, "", "E0016 UnSupported Video Codec"},
        sdp_case{CODEC_H264, 0, "", "E0026 Video handle is invalid"}));

// The three starts share one session, so a refused start must leave it fit for the next try, and
// each must post exactly one error. The audio text ends in a space here, unlike the one build_sdp
// posts.
TEST_F(StreamerTest, StartingWithoutACodecOrPreviewIsAnError) {
  EXPECT_EQ(streamer_.start_sending(), 0);
  streamer_.video_codec_ = CODEC_MJPEG;
  EXPECT_EQ(streamer_.start_sending(), 0);
  streamer_.video_codec_ = 0;
  streamer_.audio_codec_ = CODEC_207;
  EXPECT_EQ(streamer_.start_sending(), 0);
  EXPECT_EQ(errors(), (std::vector<std::string>{"E0016 Select a codec", "E0026 Video handle is invalid",
                                                "E0016 UnSupported Audio Codec "}));
}

TEST_F(StreamerTest, OptionBlockPutsMirrorBeforeKey) {
  EXPECT_TRUE(streamer_.sending_options(nullptr, nullptr, 0).empty());
  streamer_.mirror_ = 1;
  streamer_.key_text_ = "AB";
  // Each entry is a four-byte tag, a two-byte length with the low byte first, then the value. The
  // mirror entry is length 1, 0 and value 1; the key entry is length 2, 0 and the bytes of "AB".
  // With neither set, the block is empty.
  const std::vector<std::uint8_t> expected = {'r', 'c', 'f', 'h', 1, 0, 1, 'r', '1', 'k', '1', 2, 0, 'A', 'B'};
  EXPECT_EQ(streamer_.sending_options(nullptr, nullptr, 0), expected);
}

TEST_F(StreamerTest, EncoderOptionsFollowTheSettings) {
  streamer_graph_builder builder(nullptr);
  EXPECT_EQ(builder.video_encoder_text("mjpeg_encoder"), "fps=10.000000;bitrate=128000;iframe=10");
  EXPECT_EQ(builder.video_encoder_text("h264_encoder"), "");
  EXPECT_TRUE(builder.audio_encoder_block().empty());
  builder.vad_ = 1;
  // Same layout as the sending options, with four-byte signed values, low byte first: D8 FF FF FF
  // is -40, and 40 0 0 0 is 40. Without vad_ the block stays empty.
  const std::vector<std::uint8_t> expected = {'l', 'A', 'm', 'p', 4, 0, 0xD8, 0xFF, 0xFF, 0xFF,
                                              'h', 'A', 'm', 'p', 4, 0, 40,   0,    0,    0};
  EXPECT_EQ(builder.audio_encoder_block(), expected);
}

TEST_F(StreamerTest, SyntheticDevicesAreListedAndFoundByName) {
  std::vector<std::string> video, audio;
  ASSERT_TRUE(list_capture_devices(CLSID_VideoInputDeviceCategory, video));
  ASSERT_TRUE(list_capture_devices(CLSID_AudioInputDeviceCategory, audio));
  ASSERT_FALSE(video.empty());
  ASSERT_FALSE(audio.empty());
  EXPECT_EQ(video[0], platform::media::kSyntheticPatternName);
  EXPECT_EQ(audio[0], platform::media::kSyntheticToneName);
  EXPECT_TRUE(find_capture_device(CLSID_AudioInputDeviceCategory, platform::media::kSyntheticToneName));
  EXPECT_FALSE(find_capture_device(CLSID_AudioInputDeviceCategory, "no such device"));
}

// The sending graph over the synthetic devices with pass-through encoders
// and a counting sink.
TEST_F(StreamerTest, SendingGraphCarriesCapturedMediaToTheSink) {
  // Both names load the same file, so sink and preview add to one set of counters.
  load("Trellic", "test_graph_renderer", "");
  load("Velloc", "test_graph_renderer", "");
  load("speex_encoder", "test_graph_decoder", "audio=1");
  load("mjpeg_encoder", "test_graph_decoder", "");
  // RTLD_NOLOAD only finds a copy already in the process, so a null handle means the loads above
  // did not bring it in. The counters belong to the module, not to the test, and are reset before
  // anything is sent.
  void* h = ::dlopen(test_module("test_graph_renderer").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(h, nullptr);
  reinterpret_cast<void (*)()>(::dlsym(h, "test_reset"))();
  ::dlclose(h);
  streamer_.video_codec_ = CODEC_MJPEG;
  streamer_.audio_codec_ = CODEC_SPEEX;
  streamer_.preview_window_ = fake_window(0x300);
  ASSERT_EQ(streamer_.start_sending(), 1) << (errors().empty() ? "" : errors()[0]);
  ASSERT_EQ(streamer_.run_sending(), 1);
  // Video reaches the preview and the sink (the same counter), audio the sink.
  // The devices pace themselves on the layer's clock; this only bounds the
  // wait for the streaming threads.
  for (int i = 0; i < 500 && (module_counter("test_graph_renderer", "test_rendered_audio") < 3 ||
                              module_counter("test_graph_renderer", "test_rendered_video") < 4);
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait above gives up after 500 rounds of 10 ms, about five seconds; these checks then fail
  // instead of the test hanging.
  EXPECT_GE(module_counter("test_graph_renderer", "test_rendered_audio"), 3);
  EXPECT_GE(module_counter("test_graph_renderer", "test_rendered_video"), 4);
  EXPECT_NE(streamer_.audio_format(), nullptr);
  EXPECT_EQ(streamer_.audio_format()->format_id, 1015);
  EXPECT_EQ(streamer_.audio_format()->rate, 8000);
  streamer_.stop_sending();
  // Read straight after the stop: stop_sending must have released every module object by the time
  // it returns.
  EXPECT_EQ(module_registry::instance().object_count(), 0u);
}

// A sending graph dropped while it runs (retired at the talk's end) still
// tells its owner what its filters gave as they stopped (the relay sink's
// report of the talk's last frame): it stops while the builder is whole, so
// the bus's last deliveries reach the builder's own handler, not the base
// class's.
TEST_F(StreamerTest, ASendingGraphDestroyedWhileRunningTellsItsOwnerWhatItsFiltersGaveAsTheyStopped) {
  load("Trellic", "test_graph_renderer", "s=1");  // notifies EVENT_AUDIO_RECEIVED as it stops
  load("speex_encoder", "test_graph_decoder", "audio=1");
  // Outlives the graph on purpose, since the count is expected to change inside the graph's
  // destructor; atomic because the handler may run on another thread.
  std::atomic<int> told{0};
  {
    streamer_graph_builder graph([&](int code, int, unsigned, const unsigned char*) {
      if (code == EVENT_AUDIO_RECEIVED) ++told;
    });
    graph.sample_rate_ = 8000;
    ASSERT_EQ(graph.build("speex_encoder", "", "Trellic", nullptr, 0, nullptr).code, 0);
    ASSERT_EQ(graph.run().code, 0);
  }
  // Exactly one: 0 would mean the notice never reached this handler, 2 that it was delivered
  // twice.
  EXPECT_EQ(told.load(), 1);
}

TEST_F(StreamerTest, UnknownCameraFailsTheBuild) {
  load("Trellic", "test_graph_renderer", "");
  load("Velloc", "test_graph_renderer", "");
  load("mjpeg_encoder", "test_graph_decoder", "");
  streamer_.video_codec_ = CODEC_MJPEG;
  streamer_.preview_window_ = fake_window(0x300);
  // Modules and preview window are all in place, so the camera's name is the only thing that can
  // fail the build.
  streamer_.video_device_ = "no such camera";
  EXPECT_EQ(streamer_.start_sending(), 0);
  EXPECT_EQ(errors(), (std::vector<std::string>{"E0002 [101] failed to add filter [video capture]"}));
}

TEST_F(StreamerTest, FrameRateFromLossIsStoredWhileNotSending) {
  streamer_.set_send_fps(20.0f);
  // 20 is exact in a float, so plain equality holds.
  EXPECT_EQ(streamer_.frame_rate_, 20.0f);
  unsigned char body[8] = {};
  EXPECT_EQ(streamer_.decrypt_message_block(body, 8), -1);
  EXPECT_EQ(errors(), (std::vector<std::string>{"E0033 ERROR_CODE_LOCK_STATUS_INCONSISTENCY_ERROR"}));
}

// The H.264 part against ffmpeg's own description of the same stream.
std::string run(const std::string& command) {
  // Returns what the command wrote to standard output. The exit status is not looked at, so
  // callers judge by the output: "command -v ffmpeg" prints nothing when there is none.
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  ::pclose(p);
  return out;
}

// For the key "packetization-mode", "packetization-mode=1; profile-level-id=..." gives "1": the
// value runs from after the equals sign to the next semicolon or line end, or to the end of the
// text. A missing key gives an empty string.
std::string fmtp_field(const std::string& sdp, const std::string& key) {
  const std::size_t at = sdp.find(key + "=");
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size() + 1;
  return sdp.substr(start, sdp.find_first_of(";\r\n", start) - start);
}

TEST(H264Description, AgreesWithFfmpegForTheSameStream) {
  if (run("command -v ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  // A writable array, because mkdtemp replaces the X's in place with a unique name.
  char dir_template[] = "/tmp/zarn_sdp_XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  run("ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=320x240:rate=10 -frames:v 5 -pix_fmt yuv420p "
      "-c:v libx264 -profile:v baseline -f h264 " + dir + "/v.h264 2>&1");
  // The RTP muxer sends to a loopback port nobody listens on; only its
  // description is wanted.
  run("ffmpeg -nostdin -y -v error -i " + dir + "/v.h264 -c copy -f rtp rtp://127.0.0.1:45678 -sdp_file " + dir +
      "/v.sdp 2>&1");
  std::ifstream sdp_file(dir + "/v.sdp");
  std::stringstream ffmpeg_sdp;
  ffmpeg_sdp << sdp_file.rdbuf();
  std::ifstream stream_file(dir + "/v.h264", std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(stream_file)), {});
  // Both files have been read into memory by now, so the directory can go before the first check
  // that may end the test.
  run("rm -rf " + dir);
  ASSERT_FALSE(ffmpeg_sdp.str().empty());

  // The first SPS (type 7) and PPS (type 8) of the Annex B stream.
  std::vector<std::uint8_t> sps, pps;
  // A four-byte start code 00 00 00 01 is matched from its second byte. The unit ends at the next
  // 00 00 01 or 00 00 00, so the extra zero of a four-byte code is not taken into it; H.264
  // escaping keeps both patterns out of a unit's own bytes.
  for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
    if (!(bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1)) continue;
    std::size_t end = i + 3;
    while (end + 2 < bytes.size() && !(bytes[end] == 0 && bytes[end + 1] == 0 && (bytes[end + 2] == 1 ||
                                                                                   (bytes[end + 2] == 0))))
      ++end;
    // No further start code was found, so the last unit takes the rest of the stream, including
    // the final two bytes the search stops short of.
    if (end + 2 >= bytes.size()) end = bytes.size();
    std::vector<std::uint8_t> nal(bytes.begin() + i + 3, bytes.begin() + end);
    // The low five bits of the first byte are the unit type: 0x67 gives 7, 0x68 gives 8. The
    // emptiness tests keep the first of each.
    if (!nal.empty() && (nal[0] & 0x1F) == 7 && sps.empty()) sps = nal;
    if (!nal.empty() && (nal[0] & 0x1F) == 8 && pps.empty()) pps = nal;
  }
  ASSERT_FALSE(sps.empty());
  ASSERT_FALSE(pps.empty());
  stream_format video{};
  // The picture's width and height, as in the ffmpeg command, travel in the fields channels and
  // bits.
  video.channels = 320;
  video.bits = 240;
  // SPS goes in before PPS; the parameter sets are compared as one text below, so their order
  // counts.
  ASSERT_TRUE(stream_format_add_entry(video, sps));
  ASSERT_TRUE(stream_format_add_entry(video, pps));
  const std::string ours = streamer_impl::h264_sdp(video);
  const std::string theirs = ffmpeg_sdp.str();

  EXPECT_NE(theirs.find("a=rtpmap:96 H264/90000"), std::string::npos) << theirs;
  EXPECT_NE(ours.find("a=rtpmap:96 H264/90000\r\n"), std::string::npos);
  EXPECT_EQ(fmtp_field(ours, "packetization-mode"), fmtp_field(theirs, "packetization-mode"));
  // Hex digits may differ in case between the two writers. The parameter sets are base64, where
  // case carries meaning, so they are compared as they stand.
  EXPECT_EQ(zelbase::to_upper(fmtp_field(ours, "profile-level-id")),
            zelbase::to_upper(fmtp_field(theirs, "profile-level-id")));
  EXPECT_EQ(fmtp_field(ours, "sprop-parameter-sets"), fmtp_field(theirs, "sprop-parameter-sets"));
}

}  // namespace
