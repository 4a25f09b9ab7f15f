// Tellan over the streaming library's real RTSP client: GStreamer's RTSP
// server's H.264 + PCMU stream played into a graph of recording renderers,
// and relay messages both ways through the PTT relay stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/media/filter_graph.h"
#include "platform/media/guids.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/module_codec.h"
#include "plugins/interface/option_block.h"
#include "plugins/interface/stream_format.h"
#include "plugins/rtsp_source/tellan.h"
#include "plugins/interface/tests/recording_host.h"
#include "plugins/interface/tests/recording_renderer.h"
#include "tests/peers/relay_stand_in_process.h"
#include "tests/peers/rtsp_server/rtsp_server_process.h"

namespace {

// 10000000 / 25 = 400000 units of 100 ns, or 40 ms a picture.
constexpr int kFps = 25;
constexpr REFERENCE_TIME kFrameTime = 10000000 / kFps;

// Holds Tellan and the graph it plays into. A test calls open() first, then build_graph(), then
// render() for each pin it wants, and runs the graph last; a test of the open alone stops after
// the first step.
class TellanGraph : public ::testing::Test {
 protected:
  // The order matters: the graph stops before its filters go, and Tellan leaves while graph_ still
  // exists. Tests that built no graph arrive here with control_ and graph_ null.
  void TearDown() override {
    if (control_) control_->Stop();
    if (tellan_) {
      filter_result r{};
      tellan_->leave_graph(&r, graph_);
    }
    renderers_.clear();
    graph_.Release();
    control_.Release();
    tellan_.reset();
    factory_.reset();
  }

  // The factory text lowers the buffering time to 200 ms. With retry set, the scct option turns on
  // retrying and gives a connect time-out of 5000 ms; without it a refused address is reported by
  // open() itself.
  filter_result open(const std::string& url, bool retry = true) {
    factory_ = std::make_unique<rtsp_factory>("Tellan.dll", "rbuftime:200");
    factory_->set_strings("ZARN/1.4.40", "KVR1");
    tellan_.reset(static_cast<Tellan*>(factory_->create(&host_)));
    option_writer options;
    options.add_text("scu1", url);
    if (retry) options.add_int("scct", 5000);
    filter_result result{};
    tellan_->open(&result, options.size(), options.data());
    return result;
  }

  // An ASSERT in here only leaves this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop the test as well. Tellan has to join before render() can connect its pins.
  void build_graph() {
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph_)),
              S_OK);
    graph_.QueryInterface(IID_IMediaControl, &control_);
    filter_result r{};
    tellan_->join_graph(&r, graph_);
    ASSERT_EQ(r.code, RESULT_OK);
  }

  // A recording renderer on the pin of that kind, or null without one.
  recording_renderer* render(int kind) {
    CComPtr<IPin> out;
    filter_result r{};
    tellan_->get_pin(&r, kind, &out);
    if (!out) return nullptr;
    auto* renderer = new recording_renderer();
    CComPtr<IBaseFilter> holder;
    // The query takes the reference that owns the renderer. holder passes it on to renderers_, so
    // the raw pointer returned stays valid until TearDown clears that list.
    renderer->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&holder));
    EXPECT_EQ(graph_->AddFilter(holder, kind == PIN_VIDEO_OUT ? L"video" : L"audio"), S_OK);
    EXPECT_EQ(graph_->Connect(out, renderer->InputPin()), S_OK);
    renderers_.push_back(holder);
    return renderer;
  }

  recording_host host_;
  std::unique_ptr<rtsp_factory> factory_;
  std::unique_ptr<Tellan> tellan_;
  CComPtr<IGraphBuilder> graph_;
  CComPtr<IMediaControl> control_;
  std::vector<CComPtr<IBaseFilter>> renderers_;
};

// Plays two seconds of a live stream and checks that the times handed to the renderers follow the
// stream's own rates: neither lost nor repeated pictures, and audio whose times match its byte
// count.
TEST_F(TellanGraph, H264AndPcmuPlayWithTheStreamsFrameCounts) {
  peers::RtspServerProcess server({"--fps", std::to_string(kFps), "--width", "320", "--height", "240"});
  ASSERT_TRUE(server.started());
  const filter_result opened = open(server.Url("/h264_pcmu"));
  ASSERT_EQ(opened.code, RESULT_OK) << opened.text;
  EXPECT_EQ(tellan_->get_video_codec(), CODEC_H264);
  EXPECT_EQ(tellan_->get_audio_codec(), CODEC_208);
  // A video format carries the width in channels and the height in bits.
  EXPECT_EQ(tellan_->get_video_format()->channels, 320);
  EXPECT_EQ(tellan_->get_video_format()->bits, 240);
  EXPECT_EQ(tellan_->get_audio_format()->rate, 8000);
  ASSERT_NO_FATAL_FAILURE(build_graph());
  recording_renderer* video = render(PIN_VIDEO_OUT);
  recording_renderer* audio = render(PIN_AUDIO_OUT);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  ASSERT_EQ(control_->Run(), S_OK);

  constexpr std::size_t kFrames = 50;  // 2 s of video
  ASSERT_TRUE(video->wait_for(kFrames, 20000));
  ASSERT_TRUE(audio->wait_for(10, 10000));
  control_->Stop();

  // Video: one picture per 1/fps from 0, none missing, none doubled. The
  // encoder's parameter sets and SEI come as a frame of their own with the
  // first picture's time.
  const auto frames = video->samples();
  // Holds one start time per picture. Samples that follow each other with the same time count
  // once, which folds the parameter sets into the first picture.
  std::vector<REFERENCE_TIME> pictures;
  for (const auto& f : frames) {
    EXPECT_EQ(f.data[0], 0) << "frames begin with a start code";
    if (pictures.empty() || pictures.back() != f.start) pictures.push_back(f.start);
  }
  // The 50 samples waited for include the one with the parameter sets, which adds no picture, so
  // about 49 are expected; the bound leaves room for one fewer.
  ASSERT_GE(pictures.size(), kFrames - 2);
  // Picture 3, for example, is due at 3 * 400000 = 1200000. The tolerance of 10000 is 1 ms, so an
  // error that grows from picture to picture shows up.
  for (std::size_t i = 0; i < pictures.size(); ++i)
    EXPECT_NEAR(static_cast<double>(pictures[i]), static_cast<double>(i * kFrameTime), 10000.0) << i;
  // Audio: 8000 PCMU bytes per second of stream time, without gaps.
  const auto sound = audio->samples();
  long bytes = 0;
  for (std::size_t i = 0; i + 1 < sound.size(); ++i) {
    bytes += sound[i].length();
    // One byte lasts 10000000 / 8000 = 1250 units, so 160 bytes move the next start on by 200000,
    // or 20 ms. Each start is held against the total of bytes before it, so small gaps can't add
    // up unseen.
    EXPECT_NEAR(static_cast<double>(sound[i + 1].start), static_cast<double>(bytes) * 1250.0, 10000.0) << i;
  }
  // The counter takes in the video bytes too, so it must exceed the audio alone.
  EXPECT_GT(tellan_->get_counter(), static_cast<std::uint64_t>(bytes));
  EXPECT_EQ(host_.with_code(EVENT_SERVER_DATE).size(), 1u);
  EXPECT_TRUE(host_.with_code(EVENT_TEXT_ERROR).empty());
}

// MP4A-LATM: the audio format carries the AudioSpecificConfig (AAC LC at
// the server's 16000 Hz, mono), which the decoder needs.
TEST_F(TellanGraph, AacAudioFormatCarriesItsConfiguration) {
  peers::RtspServerProcess server({"--fps", std::to_string(kFps)});
  ASSERT_TRUE(server.started());
  const filter_result opened = open(server.Url("/h264_aac"));
  ASSERT_EQ(opened.code, RESULT_OK) << opened.text;
  EXPECT_EQ(tellan_->get_audio_codec(), CODEC_AAC);
  const stream_format* audio = tellan_->get_audio_format();
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->format_id, 1018);
  const auto entries = stream_format_entries(*audio);
  // In bits, 0x14 0x08 reads 00010 1000 0001 000: object type 2 (AAC LC), rate index 8 (16000 Hz)
  // and one channel.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(std::vector<std::uint8_t>(entries[0].begin(), entries[0].end()), (std::vector<std::uint8_t>{0x14, 0x08}));
}

// Opens without retry, so the server's 404 comes back as the result of open(). The text looked for
// is only the start of the message for that status, with its number in front.
TEST_F(TellanGraph, UnknownMountFailsWithTheStatusText) {
  peers::RtspServerProcess server;
  ASSERT_TRUE(server.started());
  const filter_result opened = open(server.Url("/nothing_here"), false);
  EXPECT_EQ(opened.code, RESULT_LOAD_SOURCE);
  EXPECT_NE(std::string(opened.text).find("RS=404;Msg=The channel is not exist"), std::string::npos) << opened.text;
}

// Builds a message with a 4-byte header: the type, a zero, and the body's length with the high
// byte first. A 10-byte body gives 0, 10; the two length bytes hold at most 65535.
std::vector<std::uint8_t> relay_message(std::uint8_t type, const std::string& body) {
  std::vector<std::uint8_t> m(4 + body.size());
  m[0] = type;
  m[2] = static_cast<std::uint8_t>(body.size() >> 8);
  m[3] = static_cast<std::uint8_t>(body.size() & 0xFF);
  std::memcpy(m.data() + 4, body.data(), body.size());
  return m;
}

// The relay messages that came back as 4001, of that type.
std::vector<host_record> answers(recording_host& host, std::uint8_t type) {
  std::vector<host_record> out;
  for (const auto& r : host.with_code(EVENT_RELAY_MESSAGE))
    if (!r.data.empty() && r.data[0] == type) out.push_back(r);
  return out;
}

// Needs audio to arrive before the first message is sent, which shows that the session plays. The
// commands go out through Tellan and the answers come back as host events, so each step waits on
// the host.
TEST_F(TellanGraph, RelayMessagesTravelBothWays) {
  peers::RelayStandInProcess relay(PTT_RELAY_SCRIPT, 60);
  ASSERT_GT(relay.port(), 0);
  const filter_result opened = open(relay.Url("ch1"));
  ASSERT_EQ(opened.code, RESULT_OK) << opened.text;
  ASSERT_NO_FATAL_FAILURE(build_graph());
  recording_renderer* audio = render(PIN_AUDIO_OUT);
  ASSERT_NE(audio, nullptr);
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(audio->wait_for(5, 10000)) << (host_.with_code(EVENT_TEXT_ERROR).empty() ? "" : host_.with_code(EVENT_TEXT_ERROR)[0].text()) << " counter "
                                      << tellan_->get_counter();

  // Join: the relay answers every member with 99, which begins with the id
  // and the name it received.
  const auto join = relay_message(97, std::string("u1\0Tester\0", 10));
  // The body holds zero bytes, so its length of 10 is spelled out: "u1" and "Tester" with a zero
  // after each make 3 + 7.
  tellan_->command(COMMAND_SEND_RELAY_MESSAGE, 0, static_cast<unsigned>(join.size()), join.data());
  EXPECT_NE(tellan_->last_send_result(), 0);
  ASSERT_TRUE(host_.wait_count(EVENT_RELAY_MESSAGE, 1, 10000));
  auto joined = answers(host_, 99);
  ASSERT_EQ(joined.size(), 1u);
  // Drops the 4-byte header to leave the body.
  const std::string joined_body = joined[0].text().substr(4);
  EXPECT_EQ(joined_body.substr(0, 10), std::string("u1\0Tester\0", 10));

  // Lock: the grant 18 carries back the id, the name and the SDP as sent.
  const std::string sdp = "v=0\r\nm=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
  // Id, name and SDP, then three zeros, of which the first ends the SDP, and eight more zero
  // bytes.
  std::string body = std::string("u1\0Tester\0", 10) + sdp + std::string("\0\0\0", 3) + std::string(8, '\0');
  const auto lock = relay_message(17, body);
  // Forgets the join's answer; otherwise the wait below would be met by it before the grant
  // arrives.
  host_.clear();
  tellan_->command(COMMAND_SEND_RELAY_MESSAGE, 0, static_cast<unsigned>(lock.size()), lock.data());
  ASSERT_TRUE(host_.wait_count(EVENT_RELAY_MESSAGE, 1, 10000));
  const auto granted = answers(host_, 18);
  ASSERT_EQ(granted.size(), 1u);
  const std::string grant_body = granted[0].text().substr(4);
  // Compares up to and including the zero after the SDP and leaves the rest of the grant
  // unchecked.
  EXPECT_EQ(grant_body.substr(0, 10 + sdp.size() + 1), std::string("u1\0Tester\0", 10) + sdp + std::string(1, '\0'));
}

}  // namespace
