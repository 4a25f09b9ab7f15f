// What the user sees when received talk cannot be kept, through the real
// program on the X display with both stand-ins (it logs in by itself and
// connects the channels that need no password): a log-out in the middle
// of a burst lists the clip at once; a record folder on a full file system
// (a small tmpfs) tells the user and files the clip once space is back; a
// damaged record database is told at start-up, set aside untouched, and a
// fresh one takes the clips. Screenshots go to the build tree
// (main_road/clips-*.png). Skipped without a display or xdotool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/main/tests/clip_checks.h"
#include "app/main/tests/main_road_fixture.h"

namespace corvala::main_road {
namespace {

namespace fs = std::filesystem;

// Bounds of waits on the program, which records and files clips meanwhile.
constexpr int kClipsAnswerMs = 30000;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class ClipNotices : public ProgramTest {
 protected:
  void SetUp() override {
    StartStandIns({MAIN_ROAD_RELAY, MAIN_ROAD_DISCOVERY, std::string(MAIN_ROAD_OUT) + "/notices", 900});
    if (!Started()) return;
    user_ = User("demo", "demo", "demo1234", true);
  }
  void TearDown() override {
    program_.reset();
    if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
  }

  bool FloorFree() { return ProgramTest::FloorFree("100"); }

  void Start(bool wait_joined = true) {
    program_ = std::make_unique<ProgramProcess>(CORVALA_PROGRAM, user_,
                                                std::vector<std::string>{"CORVALA_CLOSE_AFTER=3600"});
    ASSERT_GT(program_->pid(), 0);
    if (wait_joined) {
      ASSERT_TRUE(PollUntil([&] { return Member("100", "demo"); }, kClipsAnswerMs)) << "never joined\n" << program_->Log();
    }
  }
  void Kill() { KillProgram(program_, kClipsAnswerMs); }
  // A notice of the program on the screen, with its text drawn; its
  // picture is kept under `shot`.
  bool NoticeShown(const std::string& shot) {
    auto notice = WaitForWindow(program_->pid(), kNoticeW, kNoticeH, kClipsAnswerMs);
    if (!notice) return false;
    const bool drawn = PollUntil([&] { return ShowsInk(*notice, 40, 86, 270, 120); }, 10000);
    EXPECT_TRUE(ScreenShot(*notice, ShotPath("clips-" + shot)));
    return drawn;
  }

  UserFolders user_;
  std::unique_ptr<ProgramProcess> program_;
  std::string mounted_;
};

// LOG OUT while the talker talks: the session stops, and its clip is
// listed at once, under the server it was recorded from.
TEST_F(ClipNotices, ALogOutMidBurstListsTheClipAtOnce) {
  Start();
  auto main = WaitForWindow(program_->pid(), kMainW, kMainH, kClipsAnswerMs);
  ASSERT_TRUE(main);
  WaitSettled(*main);
  relay_->Control("talk 4 100");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Click(*main, kLogoutX, kLogoutY);
  ASSERT_TRUE(PollUntil([&] { return !Member("100", "demo"); }, kClipsAnswerMs)) << "the channel was not left";
  ASSERT_TRUE(PollUntil([&] { return ClipRows(user_.database()).size() == 1; }, 5000))
      << "the clip was not listed at the log-out";
  const ClipRow row = ClipRows(user_.database())[0];
  EXPECT_EQ(row.server_address, "127.0.0.1");
  EXPECT_EQ(row.channel_id, "100");
  const WavFacts wav = ReadWav(row.path);
  EXPECT_TRUE(wav.consistent);
  EXPECT_GE(wav.data_ms, 800);
  EXPECT_GT(wav.peak, 300);
  // The clip's description goes right after its row is filed.
  EXPECT_TRUE(PollUntil([&] { return LeftOvers(user_.record_folder()).empty(); }, 5000))
      << "left in the record folder: " << LeftOvers(user_.record_folder()).size() << " files";
}

// The record folder and the database on a small file system that fills up
// in the middle of a burst: the user is told the clip was cut short and
// not filed; nothing recorded before is lost; with space back, the next
// start files it and every clip file has its row.
TEST_F(ClipNotices, AFullDiskIsToldAndTheClipIsFiledWhenSpaceIsBack) {
  const std::string data = user_.data() + "/Corvala";
  fs::create_directories(data);
  if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                 << "); the full-disk case needs it";
  mounted_ = data;
  Start();
  relay_->Control("talk 1 100");
  ASSERT_TRUE(PollUntil([&] { return ClipRows(user_.database()).size() == 1; }, kClipsAnswerMs)) << "the first clip";
  ASSERT_TRUE(PollUntil([&] { return FloorFree(); }, kClipsAnswerMs));

  relay_->Control("talk 3 100");
  // The disk fills once the program has written 800 ms of the burst (8 kHz
  // 16-bit mono after a 44-byte header), however late the burst reaches it
  // on a busy machine.
  ASSERT_TRUE(PollUntil([&] { return OpenClipBytes(user_.record_folder()) >= 44 + 16 * 800; }, kClipsAnswerMs))
      << "the burst was not being recorded";
  {
    // Every block taken.
    std::ofstream filler(data + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }
  ASSERT_TRUE(PollUntil([&] { return FloorFree(); }, kClipsAnswerMs));
  EXPECT_TRUE(NoticeShown("full-disk")) << "no notice of the clip not kept";
  EXPECT_EQ(ClipRows(user_.database()).size(), 1u);  // the earlier clip stays listed
  Kill();

  fs::remove(data + "/filler");
  Start();
  const std::vector<ClipRow> rows = ClipRows(user_.database());
  ASSERT_EQ(rows.size(), 2u);
  const WavFacts cut = ReadWav(rows[1].path);
  EXPECT_TRUE(cut.consistent);
  EXPECT_GE(cut.data_ms, 700);  // the talk before the disk filled
  EXPECT_GT(cut.peak, 300);
  const std::vector<std::string> files = WavFiles(user_.record_folder());
  EXPECT_EQ(files.size(), 2u);
  EXPECT_TRUE(LeftOvers(user_.record_folder()).empty());
}

// A damaged database (random bytes; a real one cut in half): a notice at
// start-up, the file set aside byte for byte, the clips that follow listed
// in a fresh one.
TEST_F(ClipNotices, ADamagedDatabaseIsToldAndSetAsideAndANewOneKeepsTheClips) {
  struct Case {
    const char* name;
    bool cut_real_one;
  } cases[] = {{"random bytes", false}, {"cut in half", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(user_.data());
    fs::create_directories(user_.data() + "/Corvala");
    std::string damaged;
    if (c.cut_real_one) {
      Start();
      for (int i = 0; i < 3; ++i) {
        relay_->Control("talk 1 100");
        ASSERT_TRUE(PollUntil([&] { return ClipRows(user_.database()).size() == static_cast<std::size_t>(i + 1); },
                              kClipsAnswerMs));
        ASSERT_TRUE(PollUntil([&] { return FloorFree(); }, kClipsAnswerMs));
      }
      Kill();
      damaged = ReadAll(user_.database());
      ASSERT_GT(damaged.size(), 4096u);
      damaged.resize(damaged.size() / 2);
      fs::remove_all(user_.record_folder());
    } else {
      for (int i = 0; i < 20000; ++i) damaged += static_cast<char>((i * 7919 + 13) % 251);
    }
    std::ofstream(user_.database(), std::ios::binary | std::ios::trunc) << damaged;

    Start(false);
    EXPECT_TRUE(NoticeShown(std::string("damaged-db-") + (c.cut_real_one ? "cut" : "random")));
    TapKey("Return");
    ASSERT_TRUE(PollUntil([&] { return Member("100", "demo"); }, kClipsAnswerMs)) << program_->Log();
    std::vector<std::string> aside;
    for (const auto& e : fs::directory_iterator(user_.data() + "/Corvala"))
      if (e.path().filename().string().rfind("Corvala.db.damaged-", 0) == 0) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadAll(aside[0]), damaged) << "the damaged file was changed";
    relay_->Control("talk 1 100");
    EXPECT_TRUE(PollUntil([&] { return ClipRows(user_.database()).size() == 1; }, kClipsAnswerMs));
    ASSERT_TRUE(PollUntil([&] { return FloorFree(); }, kClipsAnswerMs));
    Kill();
  }
}

}  // namespace
}  // namespace corvala::main_road
