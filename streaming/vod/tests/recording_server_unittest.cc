// Recording-list playback through the whole server: recordings written by
// the fixture writer, a stand-in list service (a small Python HTTP server),
// and a bare RTSP viewer over TCP that reads the RTP packets themselves
// (gap packets and the end packet carry no media a player would show).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "streaming/server/server_api.h"
#include "streaming/server/tests/rtsp_peer.h"
#include "streaming/server/tests/temp_folder.h"
#include "streaming/server/tests/test_server.h"
#include "streaming/vod/tests/list_service_stub.h"
#include "streaming/vod/tests/recording_writer.h"
#include "streaming/vod/tests/rtsp_exchange.h"
#include "streaming/vod/vod_man.h"

namespace {

using QWVODSESION::testing_support::RecordingWriter;
using ListService = QWVODSESION::testing_support::ListServiceStub;
namespace fs = std::filesystem;

// The server's zone in this suite: far from UTC, and not by whole hours,
// so that a time read in the wrong zone lands in another file or none.
constexpr char kZone[] = "<+1330>-13:30";

// One date of the list replies (local time, as the service writes them):
// seconds after 2026-01-01 10:00:00.
std::string Date(int s) {
  char text[32];
  std::snprintf(text, sizeof text, "20260101%02d%02d%02d", 10 + s / 3600, s / 60 % 60, s % 60);
  return text;
}

// The same moment as an RTSP clock time: UTC, "YYYYMMDDThhmmssZ".
std::string ClockTime(int s) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mday = 1;
  local.tm_hour = 10;
  local.tm_sec = s;
  local.tm_isdst = -1;
  const std::time_t t = std::mktime(&local);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

class RecordingServer : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The service's times are local, RTSP clock times UTC.
    setenv("TZ", kZone, 1);
    tzset();
    SetVodManagerFactory(&MakeVodMan);
    root_ = new TempFolder();
    rec_ = root_->file("rec");
    service_dir_ = root_->file("service");
    fs::create_directories(rec_ + "/ch");
    fs::create_directories(service_dir_);
    service_ = new ListService(service_dir_);
    const std::string api = "http://127.0.0.1:" + std::to_string(service_->port());
    const std::string config = root_->write(
        "config.ini",
        "[SS_RTSPSVR]\ntaskthread=2\n"
        "[SS_VOD]\ntaskthread=2\nopenerThread=1\nmaxSession=8\ntimeout=1500\n"
        "vodlog.enable=1\nvodlog.level=5\nvodlog.path=" + root_->file("logs") + "\n"
        "vodOpenlog.enable=1\nvodOpenlog.path=" + root_->file("logs") + "\n"
        "[System]\ndocumentRoot=" + rec_ + "\n"
        "[Service]\nvodlist_api=" + api + "/list?d={{DOMAIN}}&c={{CHANNEL}}&s={{startDate}}&e={{endDate}}\n"
        "vodstart_api=" + api + "/start?c={{CHANNEL}}\n");
    started_ = service_->port() != 0 && StartTestServer(0x5, config, &port_);
  }
  static void TearDownTestSuite() {
    if (started_) streamserver_Stop();
    delete service_;
    delete root_;
  }
  void SetUp() override { ASSERT_TRUE(started_) << "the list service or the server did not start"; }

  // Writes recording dir/name: groups every `step` ms from `from` to `to`.
  static RecordingWriter Record(const std::string& name, std::uint32_t to = 2000, std::uint32_t step = 500) {
    RecordingWriter w;
    w.annex_b = true;
    w.Gops(0, to, step);
    w.Write(rec_ + "/ch/" + name);
    return w;
  }
  // One list entry with a path relative to the recording folder.
  static std::string Entry(const std::string& name, int start, int end, const char* last = "N") {
    return "<list><path>ch/</path><name>" + name + "</name><startDate>" + Date(start) + "</startDate>" +
           (end >= 0 ? "<endDate>" + Date(end) + "</endDate>" : "") + "<isLast>" + last + "</isLast></list>";
  }
  static void Serve(const std::string& channel, const std::string& kind, const std::string& text) {
    std::ofstream(service_dir_ + "/" + channel + "." + kind, std::ios::binary) << text;
  }
  static std::string Url(const std::string& path) { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/" + path; }

  // DESCRIBE, SETUP of both tracks, PLAY; gives the DESCRIBE's status.
  static int Open(RtspPeer* viewer, const std::string& channel, const std::string& query,
                  const std::string& play_headers = "") {
    viewer->Request("DESCRIBE", Url(channel + "?" + query), "User-Agent: test\r\nAccept: application/sdp\r\n");
    const RtspPeer::Reply d = viewer->NextReply();
    if (d.status != 200) return d.status;
    viewer->Request("SETUP", Url(channel + "/trackID=1"), "Transport: RTP/AVP/TCP;interleaved=0-1\r\n");
    EXPECT_EQ(viewer->NextReply().status, 200);
    viewer->Request("SETUP", Url(channel + "/trackID=2"), "Transport: RTP/AVP/TCP;interleaved=2-3\r\n");
    EXPECT_EQ(viewer->NextReply().status, 200);
    viewer->Request("PLAY", Url(channel), "Range: npt=0.000-\r\n" + play_headers);
    EXPECT_EQ(viewer->NextReply().status, 200);
    return 200;
  }

  struct Received {
    std::vector<std::string> marks;        // key frames, gaps, the end
    std::vector<std::uint32_t> video_rtp;  // timestamps of every video packet
  };
  // RTP until the end packet (or a silence of 5 s): key frames "K<time>",
  // bare packets "gap", the one-byte end packet "end".
  static Received Read(RtspPeer* viewer, const std::function<void(const std::string&)>& on_mark = nullptr) {
    Received r;
    for (int i = 0; i < 500; ++i) {
      const RtspPeer::Frame f = viewer->NextFrame();
      if (f.channel < 0) break;
      if (f.channel != 2 || f.data.size() < 12) continue;  // audio and RTCP
      const auto* d = reinterpret_cast<const std::uint8_t*>(f.data.data());
      const std::size_t head = 12 + 4 * (d[0] & 0x0F);
      const std::string payload = f.data.substr(std::min(head, f.data.size()));
      r.video_rtp.push_back((std::uint32_t{d[4]} << 24) | (d[5] << 16) | (d[6] << 8) | d[7]);
      std::string mark;
      if (payload.empty()) mark = "gap";
      else if (payload == "\x04") mark = "end";
      else if (payload.find("key@") != std::string::npos) mark = "K" + payload.substr(payload.find("key@") + 4);
      if (mark.empty()) continue;
      r.marks.push_back(mark);
      if (on_mark) on_mark(mark);
      if (mark == "end") break;
    }
    return r;
  }

  static TempFolder* root_;
  static ListService* service_;
  static std::string rec_, service_dir_;
  static int port_;
  static bool started_;
};
TempFolder* RecordingServer::root_ = nullptr;
ListService* RecordingServer::service_ = nullptr;
std::string RecordingServer::rec_, RecordingServer::service_dir_;
int RecordingServer::port_ = 0;
bool RecordingServer::started_ = false;

std::vector<std::string> Gaps(int n) { return std::vector<std::string>(static_cast<std::size_t>(n), "gap"); }
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(RecordingServer, TwoFilesWithAGapPlayForwardAndBackward) {
  Record("a");
  Record("b");
  Serve("gap", "list", "<r><lists>" + Entry("a", 0, 2) + Entry("b", 3, 5, "L") + "</lists></r>");
  const struct {
    const char* name;
    std::string query, play_headers;
    std::vector<std::string> marks;
  } kCases[] = {
      {"forward from 1 s", "npt=1&vodStartDate=" + Date(0), "",
       Join({{"K1000", "K1500"}, Gaps(10), {"K0", "K500", "K1000", "K1500", "end"}})},
      {"backward from 4 s", "npt=4&vodStartDate=" + Date(0), "Scale: -1.0\r\n",
       Join({{"K1000", "K500", "K0"}, Gaps(10), {"K1500", "K1000", "K500", "K0", "gap", "end"}})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RtspPeer viewer(port_);
    ASSERT_EQ(Open(&viewer, "gap", c.query, c.play_headers), 200);
    const Received r = Read(&viewer);
    EXPECT_EQ(r.marks, c.marks);
    // One clock for the whole stream: video RTP times never go back.
    for (std::size_t i = 1; i < r.video_rtp.size(); ++i) {
      EXPECT_GE(static_cast<std::int32_t>(r.video_rtp[i] - r.video_rtp[i - 1]), 0) << i;
    }
  }
  // The list was asked for the hour around the wanted time, clipped to the
  // start of the recording.
  const std::string requests = TempFolder::read(service_dir_ + "/requests.log");
  EXPECT_NE(requests.find("c=gap&s=" + Date(0) + "&e=" + Date(3601)), std::string::npos) << requests;
}

// A PLAY with an absolute time (UTC) starts at that time of the recording
// (the second file, 3 s after the start), not at the query's npt, on a
// server whose local time is far from UTC.
TEST_F(RecordingServer, AClockRangePlayStartsAtThatTime) {
  Record("a");
  Record("b");
  Serve("clock", "list", "<r><lists>" + Entry("a", 0, 2) + Entry("b", 3, 5, "L") + "</lists></r>");
  RtspPeer viewer(port_);
  viewer.Request("DESCRIBE", Url("clock?npt=1&vodStartDate=" + Date(0)), "User-Agent: test\r\n");
  ASSERT_EQ(200, viewer.NextReply().status);
  viewer.Request("SETUP", Url("clock/trackID=1"), "Transport: RTP/AVP/TCP;interleaved=0-1\r\n");
  ASSERT_EQ(200, viewer.NextReply().status);
  viewer.Request("SETUP", Url("clock/trackID=2"), "Transport: RTP/AVP/TCP;interleaved=2-3\r\n");
  ASSERT_EQ(200, viewer.NextReply().status);
  ASSERT_NE(ClockTime(3).substr(9, 4), Date(3).substr(8, 4));  // the zone is not UTC
  viewer.Request("PLAY", Url("clock"), "Range: clock=" + ClockTime(3) + "-\r\n");
  ASSERT_EQ(200, viewer.NextReply().status);
  EXPECT_EQ(Read(&viewer).marks, (std::vector<std::string>{"K0", "K500", "K1000", "K1500", "end"}));
}

// A seek after a pause: the PLAY answer's RTP-Info names, per track (H.264
// and AAC records), the sequence number and RTP time of the first packet
// the viewer then gets.
TEST_F(RecordingServer, RtpInfoAfterASeekNamesTheFirstPacketOfEachTrack) {
  Record("s", 10000, 1000);
  Serve("seek", "list", "<r><lists>" + Entry("s", 0, 10, "L") + "</lists></r>");
  for (const double seek : {5.0, 2.5, 8.2}) {
    SCOPED_TRACE(seek);
    RtspPeer viewer(port_);
    const RtspPeer::Reply d = vod_test::Describe(viewer, Url("seek?npt=0&vodStartDate=" + Date(0)));
    ASSERT_EQ(200, d.status);
    const std::vector<std::string> controls = vod_test::SetupInterleaved(viewer, Url("seek"), d.body);
    ASSERT_EQ(2u, controls.size()) << d.body;
    vod_test::ExpectSeekNamesFirstPackets(viewer, Url("seek"), controls, seek, 8);
  }
}

TEST_F(RecordingServer, AFileStillBeingWrittenIsFollowedToItsEnd) {
  // A live file (no end date), one group a second; the recorder writes on
  // while it plays.
  RecordingWriter w = Record("c", 3000, 1000);
  Serve("live", "list", "<r><lists>" + Entry("c", 0, -1) + "</lists></r>");
  RtspPeer viewer(port_);
  ASSERT_EQ(Open(&viewer, "live", "npt=0&vodStartDate=" + Date(0)), 200);
  bool written = false;
  const Received r = Read(&viewer, [&](const std::string& mark) {
    if (mark == "K0" && !written) {
      w.Gops(3000, 4000, 1000);
      w.Write(rec_ + "/ch/c");
      written = true;
    }
  });
  EXPECT_EQ(r.marks, (std::vector<std::string>{"K0", "K1000", "K2000", "K3000", "end"}));
}

// The text of the log files whose names begin with `prefix`.
std::string Logs(const std::string& folder, const std::string& prefix) {
  std::string text;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().filename().string().rfind(prefix, 0) == 0) text += TempFolder::read(e.path().string());
  }
  return text;
}

TEST_F(RecordingServer, TheRecordStartComesFromTheServiceWhenTheRequestHasNone) {
  Record("a");
  Serve("fromstart", "start", "<r><vodStartDate>" + Date(0) + "</vodStartDate></r>");
  Serve("fromstart", "list", "<r><lists>" + Entry("a", 0, 2, "L") + "</lists></r>");
  {
    RtspPeer viewer(port_);
    ASSERT_EQ(Open(&viewer, "fromstart", "npt=1"), 200);
    EXPECT_EQ(Read(&viewer).marks, (std::vector<std::string>{"K1000", "K1500", "end"}));
    // The open was logged before the description went out.
    const std::string open_log = Logs(root_->file("logs"), "vodopen");
    EXPECT_NE(open_log.find(", fromstart;1, 3, "), std::string::npos) << open_log;
    EXPECT_NE(open_log.find(", 0, ok, 0\r\n"), std::string::npos) << open_log;
  }
  // The viewer has left: the session closes with one VOD log line.
  std::string vod_log;
  for (int i = 0; i < 1000 && vod_log.find("fromstart;1") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    vod_log = Logs(root_->file("logs"), "vod_");
  }
  EXPECT_NE(vod_log.find(", 1, 0, fromstart;1, 26-"), std::string::npos) << vod_log;
}

TEST_F(RecordingServer, AServiceThatGivesNoFilesRefusesThePlayback) {
  Record("a");
  Serve("nolist", "list", "<r><other/></r>");
  Serve("empty", "list", "<r><lists></lists></r>");
  Serve("notxml", "list", "<html><body>maintenance");
  Serve("slow", "list", "#slow\n<r><lists>" + Entry("a", 0, 2) + "</lists></r>");
  // A playable recording beside the recording folder, which no list may
  // reach.
  RecordingWriter secret;
  secret.annex_b = true;
  secret.Gops(0, 2000, 500);
  secret.Write(root_->file("secret"));
  Serve("outside", "list", "<r><lists><list><path>ch/../../</path><name>secret</name><startDate>" + Date(0) +
                               "</startDate><endDate>" + Date(2) + "</endDate></list></lists></r>");
  Serve("nostart", "start", "<r><other/></r>");
  Serve("nostart", "list", "<r><lists>" + Entry("a", 0, 2) + "</lists></r>");
  const struct {
    const char* channel;
    const char* query;
  } kCases[] = {
      {"nolist", "npt=1&vodStartDate=20260101100000"},  {"empty", "npt=1&vodStartDate=20260101100000"},
      {"notxml", "npt=1&vodStartDate=20260101100000"},  {"missing", "npt=1&vodStartDate=20260101100000"},
      {"slow", "npt=1&vodStartDate=20260101100000"},    {"outside", "npt=1&vodStartDate=20260101100000"},
      {"nostart", "npt=1"},                             {"gap", "npt=1&vodStartDate=yesterday"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.channel);
    RtspPeer viewer(port_);
    EXPECT_EQ(Open(&viewer, c.channel, c.query), 404);
  }
  // The server still plays after the refusals.
  Serve("after", "list", "<r><lists>" + Entry("a", 0, 2, "L") + "</lists></r>");
  RtspPeer viewer(port_);
  ASSERT_EQ(Open(&viewer, "after", "npt=1&vodStartDate=" + Date(0)), 200);
  EXPECT_EQ(Read(&viewer).marks.back(), "end");
}

}  // namespace
