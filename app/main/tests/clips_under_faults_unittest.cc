// Received talk kept as clips by the real program under faults, with the
// relay stand-in's scripted talker and the discovery stand-in: the program
// killed (SIGKILL) at random moments of bursts and at their first and last
// 100 ms, and a clip table that refuses rows. The program runs off-screen, logs in by itself and
// connects the channels that need no password; what it kept is read from
// its record folder and its database (the CLIPS tab lists from there).
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/main/tests/clip_checks.h"
#include "app/main/tests/main_road_fixture.h"

namespace corvala::main_road {
namespace {

namespace fs = std::filesystem;

// Bounds of waits on the program, which records and files clips meanwhile;
// met at once on an idle machine.
constexpr int kClipsAnswerMs = 30000;

// Whether an open clip's description lies in the record folder.
bool ClipDescribed(const std::string& record_folder) {
  for (const std::string& name : LeftOvers(record_folder))
    if (name.size() > 10 && name.compare(name.size() - 10, 10, ".wtmp.info") == 0) return true;
  return false;
}

// Off-screen: no display needed.
class ClipsUnderFaults : public ProgramTest {
 protected:
  void SetUp() override {
    StandIns setup{MAIN_ROAD_RELAY, MAIN_ROAD_DISCOVERY, std::string(MAIN_ROAD_OUT) + "/clips", 900};
    setup.on_display = false;
    StartStandIns(setup);
    if (!Started()) return;
    user_ = User("demo", "demo", "demo1234", true);
  }

  // The program started off-screen, logged in and joined channel 100; the
  // clips a killed run left are filed by then (before the login).
  std::unique_ptr<ProgramProcess> Start() {
    auto program = std::make_unique<ProgramProcess>(
        CORVALA_PROGRAM, user_, std::vector<std::string>{"ZARN_DISPLAY=offscreen", "CORVALA_CLOSE_AFTER=3600"});
    EXPECT_GT(program->pid(), 0);
    EXPECT_TRUE(PollUntil([&] { return Member("100", "demo"); }, kClipsAnswerMs)) << "never joined\n" << program->Log();
    return program;
  }

  void Kill(std::unique_ptr<ProgramProcess>& program) { KillProgram(program, kClipsAnswerMs); }

  UserFolders user_;
};

// One kill per run; the burst lasts a second. The first two kills fall in
// the burst's first and last 100 ms, the rest anywhere in it. After every
// restart each burst begun so far is listed once, its WAV's header agrees
// with its size and the talker's format, and the talk on disk at the kill is
// in it; no row without a file, no file without a row, nothing left over.
TEST_F(ClipsUnderFaults, KilledDuringBurstsEveryBurstIsListedOnceWithItsAudio) {
  constexpr int kKills = 22;
  constexpr int kBurstMs = 1000;
  unsigned seed = std::random_device{}();
  if (const char* s = std::getenv("CLIPS_KILL_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  SCOPED_TRACE("CLIPS_KILL_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  std::vector<KeptBurst> killed;
  for (int i = 0; i <= kKills; ++i) {
    auto program = Start();
    ASSERT_TRUE(program);
    {
      SCOPED_TRACE("after restart " + std::to_string(i));
      ExpectClipsOfBursts(user_, killed);
      if (HasFailure()) {
        ADD_FAILURE() << program->Log();
        return;
      }
    }
    if (i == kKills) break;
    // Moments within the burst as the program sees it: from its clip's
    // description on (the relay's own start comes earlier by however long
    // the lock takes to arrive on a busy machine). A kill between the
    // temporary file and its description leaves a header without audio,
    // which the next start removes: no talk was kept yet, so no clip.
    const int at = i == 0   ? std::uniform_int_distribution<int>(0, 60)(random)
                   : i == 1 ? std::uniform_int_distribution<int>(kBurstMs - 100, kBurstMs)(random)
                            : std::uniform_int_distribution<int>(100, kBurstMs - 100)(random);
    relay_->Control("talk " + std::to_string(kBurstMs / 1000.0) + " 100");
    auto began = std::chrono::steady_clock::now();
    for (int polls = 0; polls < 2000 && !ClipDescribed(user_.record_folder()); ++polls) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      began = std::chrono::steady_clock::now();
    }
    ASSERT_TRUE(ClipDescribed(user_.record_folder())) << "the burst never began at the program";
    std::this_thread::sleep_until(began + std::chrono::milliseconds(at));
    const long long on_disk = OpenClipBytes(user_.record_folder());
    Kill(program);
    killed.push_back(KeptBurst{at, std::max(0LL, on_disk - 44)});
    // The talker's burst ends before the next run joins.
    ASSERT_TRUE(PollUntil([&] { return FloorFree("100"); }, kClipsAnswerMs));
  }
  // The talk goes to the file as it comes, not at the burst's end: the
  // kills late in bursts found some of it on disk.
  EXPECT_TRUE(std::any_of(killed.begin(), killed.end(), [](const KeptBurst& b) { return b.talk_bytes >= 16 * 100; }))
      << "no kill found talk in its clip's file";
}

// A clip that a kill in the middle of its burst left is filed at the next
// start under the day folder and with the file name of its talk's own time,
// the time its row shows, as the clips filed when their talk ends are: not
// under the restart's. The restart comes seconds after the talk began.
TEST_F(ClipsUnderFaults, AClipFiledAtTheNextStartCarriesItsTalksTime) {
  auto program = Start();
  ASSERT_TRUE(program);
  relay_->Control("talk 2 100");
  for (int polls = 0; polls < 2000 && !ClipDescribed(user_.record_folder()); ++polls)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(ClipDescribed(user_.record_folder())) << "the burst never began at the program";
  // A tenth of a second of talk on disk (8 kHz, 16 bits) before the kill.
  ASSERT_TRUE(PollUntil([&] { return OpenClipBytes(user_.record_folder()) >= 44 + 1600; }, kClipsAnswerMs));
  Kill(program);
  // The restart files the clip in a later second than the talk began in,
  // whatever the machine's speed.
  const std::time_t killed = std::time(nullptr);
  ASSERT_TRUE(PollUntil([&] { return FloorFree("100"); }, kClipsAnswerMs));
  while (std::time(nullptr) <= killed + 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));

  program = Start();
  ASSERT_TRUE(program);
  const std::vector<ClipRow> rows = ClipRows(user_.database());
  ASSERT_EQ(rows.size(), 1u) << program->Log();
  const ClipRow& row = rows[0];
  ASSERT_EQ(row.saved_time.size(), 19u) << row.saved_time;
  // "YYYY-MM-DD hh:mm:ss": the day folder YYYYMMDD, the name's end _hhmmss.
  const std::string t = row.saved_time;
  const std::string day = t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2);
  const std::string hms = t.substr(11, 2) + t.substr(14, 2) + t.substr(17, 2);
  EXPECT_EQ(row.folder, user_.record_folder() + "/" + day + "/") << "talk began " << t;
  EXPECT_EQ(row.path.rfind(row.folder, 0), 0u) << row.path;
  EXPECT_TRUE(row.path.size() > 11 && row.path.compare(row.path.size() - 11, 11, "_" + hms + ".wav") == 0)
      << row.path << ": talk began " << t;
  EXPECT_TRUE(fs::is_regular_file(row.path)) << row.path;
  EXPECT_TRUE(LeftOvers(user_.record_folder()).empty());
}

// The clip table refuses every row: the clip stays a file with its
// description, and the next start, with the table usable again, lists it
// once.
TEST_F(ClipsUnderFaults, ARefusedRowIsFiledAtTheNextStart) {
  {
    auto program = Start();  // makes the database
    ASSERT_TRUE(program);
    Kill(program);
  }
  ASSERT_TRUE(RunSql(user_.database(),
                     "create trigger refuse_clips before insert on ptt begin select raise(abort, 'refused'); end"));
  {
    auto program = Start();
    ASSERT_TRUE(program);
    relay_->Control("talk 1 100");
    ASSERT_TRUE(PollUntil([&] { return WavFiles(user_.record_folder()).size() == 1; }, kClipsAnswerMs));
    // Filed as far as the refusal: the file in its day folder, no row. The
    // program files it once it has handled the release, a little after the
    // relay freed the floor: its description, left for the next start,
    // says it got there.
    ASSERT_TRUE(PollUntil([&] { return FloorFree("100"); }, kClipsAnswerMs));
    const std::string folder = user_.record_folder();
    ASSERT_TRUE(PollUntil(
        [&] { return ClipDescribed(folder) && WavFiles(folder).size() == 1 && LeftOvers(folder).size() == 1; },
        kClipsAnswerMs))
        << "the clip was not filed as far as its row";
    EXPECT_TRUE(ClipRows(user_.database()).empty());
    EXPECT_EQ(LeftOvers(user_.record_folder()).size(), 1u);  // its description
    Kill(program);
  }
  ASSERT_TRUE(RunSql(user_.database(), "drop trigger refuse_clips"));
  auto program = Start();
  ASSERT_TRUE(program);
  // The burst was over: at least 100 ms of its talk is in the clip.
  const std::vector<KeptBurst> whole = {KeptBurst{1000, 16 * 100}};
  ExpectClipsOfBursts(user_, whole);
  Kill(program);
  program = Start();
  ExpectClipsOfBursts(user_, whole);  // not twice
  ExpectOwnerOnly(user_);
}

}  // namespace
}  // namespace corvala::main_road
