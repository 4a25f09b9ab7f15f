// Damaged and unusual MP4 files through the whole server, and a session
// whose creation event is never delivered. Built in the sanitizer build
// too (PARSER), where every read of a file and every release is checked.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "streaming/server/server_api.h"
#include "streaming/server/tests/rtsp_peer.h"
#include "streaming/server/tests/temp_folder.h"
#include "streaming/task/event.h"
#include "streaming/vod/tests/test_media.h"
#include "streaming/vod/vod_man.h"

namespace {

using namespace QWVODSESION::testing_support;  // NOLINT: the test's media files
namespace fs = std::filesystem;

int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One second of small H.264 + AAC; moov first or last.
constexpr char kShort[] =
    "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -f lavfi -i sine=frequency=440:duration=1 "
    "-c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p -c:a aac -ac 1 ";

class HostileFiles : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetVodManagerFactory(&MakeVodMan);
    root_ = new TempFolder();
    vod_ = root_->file("vod");
    fs::create_directories(vod_);
    const std::string front = Make("hostile_front.mp4", std::string(kShort) + "-movflags +faststart");
    const std::string back = Make("hostile_back.mp4", kShort);
    const std::string frag = Make("hostile_frag.mp4", std::string(kShort) + "-movflags frag_keyframe+empty_moov");
    if (front.empty() || back.empty() || frag.empty()) return;
    const std::string whole_front = ReadAll(front), whole_back = ReadAll(back);
    Put("empty.mp4", "");
    Put("good.mp4", whole_front);
    Put("moov_last.mp4", whole_back);
    Put("fragmented.mp4", ReadAll(frag));
    // Cut in half: the index stays (its samples run past the end), or
    // the index is lost with the second half.
    Put("cut_after_index.mp4", whole_front.substr(0, whole_front.size() / 2));
    Put("cut_index.mp4", whole_back.substr(0, whole_back.size() / 2));
    Put("garbage.mp4", std::string(4096, '\x5a'));
    // Sample sizes far beyond the file: the second sample of the first
    // table, and every sample of a table with one size for all.
    std::string huge = whole_front;
    const std::size_t stsz = huge.find("stsz");
    if (stsz != std::string::npos && stsz + 24 <= huge.size()) {
      huge.replace(stsz + 16, 4, "\x7f\xff\xff\x00", 4);
      Put("huge_sample.mp4", huge);
      std::string fixed = whole_front;
      fixed.replace(stsz + 8, 4, "\x40\x00\x00\x00", 4);
      Put("huge_fixed_size.mp4", fixed);
    }
    const std::string config = root_->write(
        "config.ini", "[SS_RTSPSVR]\ntaskthread=1\n[SS_VOD]\ntaskthread=1\nopenerThread=1\n"
                      "[publish]\nname=vod\n[vod]\ntype=2\npath=" + vod_ + "\n");
    port_ = FreePort();
    const tServerStartParam p{0x5, 0, port_, 0, 0, config.c_str(), "Test", "1.0"};
    started_ = streamserver_Start(&p) != 0;
  }
  static void TearDownTestSuite() {
    if (started_) streamserver_Stop();
    delete root_;
  }
  static void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(vod_ + "/" + name, std::ios::binary) << bytes;
  }
  static std::string Url(const std::string& name) {
    return "rtsp://127.0.0.1:" + std::to_string(port_) + "/vod/" + name;
  }
  // DESCRIBE; when it is answered 200, SETUP of every track and PLAY, then
  // the RTP packets that come before a pause of a second (at most 200).
  // The status of the DESCRIBE, or of the PLAY when that is refused (0: no
  // answer).
  static int Play(const std::string& name, int* packets) {
    *packets = 0;
    RtspPeer viewer(port_);
    viewer.Request("DESCRIBE", Url(name), "User-Agent: test\r\nAccept: application/sdp\r\n");
    const RtspPeer::Reply d = viewer.NextReply();
    if (d.status != 200) return d.status;
    int channel = 0;
    for (std::size_t at = d.body.find("a=control:trackID="); at != std::string::npos;
         at = d.body.find("a=control:trackID=", at + 1)) {
      const std::string track = d.body.substr(at + 10, d.body.find("\r\n", at) - at - 10);
      viewer.Request("SETUP", Url(name + "/" + track),
                     "Transport: RTP/AVP/TCP;interleaved=" + std::to_string(channel) + "-" +
                         std::to_string(channel + 1) + "\r\n");
      EXPECT_EQ(viewer.NextReply().status, 200) << track;
      channel += 2;
    }
    viewer.Request("PLAY", Url(name), "Range: npt=0.000-\r\n");
    const int play = viewer.NextReply().status;
    if (play != 200) return play;
    while (*packets < 200 && viewer.Readable(1000)) {
      const RtspPeer::Frame f = viewer.NextFrame();
      if (f.channel < 0) break;
      *packets += f.channel % 2 == 0;
    }
    return 200;
  }

  static TempFolder* root_;
  static std::string vod_;
  static int port_;
  static bool started_;
};
TempFolder* HostileFiles::root_ = nullptr;
std::string HostileFiles::vod_;
int HostileFiles::port_ = 0;
bool HostileFiles::started_ = false;

TEST_F(HostileFiles, AreRefusedOrPlayedWithoutHarm) {
  ASSERT_TRUE(started_) << "ffmpeg could not make the media, or the server did not start";
  const struct {
    const char* name;
    int status;  // -1: refused (404, or the connection ends at PLAY) or played
  } kFiles[] = {
      {"empty.mp4", 404},         {"garbage.mp4", 404},          {"cut_index.mp4", 404},
      {"cut_after_index.mp4", -1}, {"fragmented.mp4", -1},       {"moov_last.mp4", 200},
      {"huge_sample.mp4", -1},     {"huge_fixed_size.mp4", -1},
  };
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.name);
    int packets = 0;
    const int status = Play(f.name, &packets);
    if (f.status >= 0) {
      EXPECT_EQ(status, f.status);
    } else {
      EXPECT_TRUE(status == 200 || status == 404 || status == 0) << "status " << status;
    }
    if (f.status == 200) {
      EXPECT_GT(packets, 0);
    }
  }
  // The server goes on serving.
  int packets = 0;
  EXPECT_EQ(Play("good.mp4", &packets), 200);
  EXPECT_GT(packets, 0);
}

// The opener posts an opened session to its handler in evt_Created; when
// the handler is destroyed with that event still queued, releasing the
// event closes the session: the count comes back and nothing leaks.
TEST(VodManager, AQueuedCreationEventClosesItsSessionWhenItsHandlerGoes) {
  CVODMan manager;
  ASSERT_TRUE(manager.TryCount(4));
  auto* session = new CVODSession(&manager);
  session->CreateMp4Session("/nonexistent.mp4", 3, 0, 0);
  {
    CVODSessionHandler handler(&manager);  // its thread never runs
    taskhandler::tEvent* ev = taskhandler::EventPool().Alloc();
    ev->src_addr = ev->dst_addr = taskhandler::MakeAddress(0, taskhandler::kVodManager);
    ev->src_sid = ev->dst_sid = 0;
    ev->code = taskhandler::evt_Created;
    ev->param = 0;
    ev->data = session;
    ev->completion = &ReleaseCreatedSession;
    ASSERT_EQ(handler.PostEvent(ev), 1);
    EXPECT_EQ(manager.SessionCount(), 1);
  }
  EXPECT_EQ(manager.SessionCount(), 0);
}

}  // namespace
