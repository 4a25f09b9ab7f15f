// The stored-clip player's sequencing without an engine object: the engine's
// reports are delivered by the test as the event thread would.
#include "app/session/file_player_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

class RecordingTab : public RecordListTab {
 public:
  HWND Handle() override { return reinterpret_cast<HWND>(0x300); }
  void PostFilePlay(int id) override { lines.push_back("play," + std::to_string(id)); }
  void SetPlayStatesIdle() override { lines.push_back("idle"); }
  void ResetPlayButton(int id) override { lines.push_back("reset," + std::to_string(id)); }
  std::optional<int> AdvancePlayIndex() override {
    lines.push_back("advance");
    return std::nullopt;
  }
  void DeleteClipRow(int id) override { lines.push_back("delete," + std::to_string(id)); }
  std::vector<std::string> lines;
};

class FilePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/session_play_XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    folder_ = templ;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) std::ofstream(folder_ + "/" + name) << "RIFF";
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }
  std::string Path(const char* name) { return folder_ + "/" + name; }

  std::string folder_;
  zelbase::DllInvoker module_;  // nothing loaded: no engine object
  RecordingTab tab_;
};

TEST_F(FilePlayerTest, UpdateWhilePlayingChangesNothingAndEachStopMovesOn) {
  FilePlayerInstance p(module_, &tab_);
  EXPECT_FALSE(p.Initialize());  // no engine object
  p.SetPlayList({{"1", Path("a.wav")}, {"2", Path("b.wav")}});
  p.Update(0);
  EXPECT_TRUE(p.Started());
  p.Update(1);  // playing: nothing
  EXPECT_EQ(p.Remaining(), 1u);
  EXPECT_TRUE(tab_.lines.empty());
  p.OnStopped();
  p.OnStopped();
  EXPECT_EQ(tab_.lines, (std::vector<std::string>{"play,1", "advance", "play,2", "idle"}));
}

TEST_F(FilePlayerTest, AnErrorEndsTheRunKeepsTheListClearsBusyAndIdlesTheTab) {
  FilePlayerInstance p(module_, &tab_);
  p.SetPlayList({{"1", Path("a.wav")}, {"2", Path("b.wav")}, {"3", Path("c.wav")}});
  p.Update(0);
  p.SetBusy(true);  // the user pressed stop
  p.OnError("E0002", "no source");
  EXPECT_FALSE(p.Started());
  EXPECT_FALSE(p.Busy());
  EXPECT_EQ(p.Remaining(), 2u);
  // The tab's play buttons go back to idle; no clip is reported played.
  EXPECT_EQ(tab_.lines, (std::vector<std::string>{"idle"}));
}

TEST_F(FilePlayerTest, MissingFilesAreSkippedAndTheirRowsDropped) {
  FilePlayerInstance p(module_, &tab_);
  p.SetPlayList({{"1", Path("gone1.wav")}, {"2", Path("gone2.wav")}});
  p.Update(0);
  EXPECT_FALSE(p.Started());
  EXPECT_EQ(tab_.lines, (std::vector<std::string>{"delete,1", "reset,1", "delete,2", "reset,2", "idle"}));
}

// A new run is handed over while the clip before is still stopping, and
// the engine's stop report for that clip comes right then: it must start
// the new run, not find the list half handed over and end the run.
TEST_F(FilePlayerTest, AStopReportDuringTheHandOverOfANewRunStartsThatRun) {
  FilePlayerInstance p(module_, &tab_);
  p.SetPlayList({{"1", Path("a.wav")}});
  p.Update(0);        // clip 1 plays
  p.SetPlayList({});  // the user starts a new run; clip 1 is being stopped
  std::thread report;
  bool stopping = false;
  p.Play({{"2", Path("b.wav")}, {"3", Path("c.wav")}}, [&](bool still_stopping) {
    stopping = still_stopping;
    tab_.lines.push_back("begin");
    // The report of clip 1 comes now, on the engine's thread: it waits
    // for the hand-over to be done.
    report = std::thread([&] { p.OnStopped(); });
  });
  report.join();
  EXPECT_TRUE(stopping);
  EXPECT_TRUE(p.Started()) << "the report started the run's first clip";
  EXPECT_EQ(p.Remaining(), 1u);
  EXPECT_EQ(tab_.lines, (std::vector<std::string>{"begin", "play,1", "advance"})) << "no idle: the run goes on";

  // Handed over with nothing stopping: the first clip starts at once.
  p.OnStopped();
  p.OnStopped();
  tab_.lines.clear();
  p.Play({{"4", Path("a.wav")}}, [&](bool still_stopping) { stopping = still_stopping; });
  EXPECT_FALSE(stopping);
  EXPECT_TRUE(p.Started());
  EXPECT_EQ(p.Remaining(), 0u);
  EXPECT_TRUE(tab_.lines.empty());
}

}  // namespace
