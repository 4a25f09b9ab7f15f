// The main window's decisions: the refusal text of a second start, where
// the window opens, wheel steps, and what the talk key and the emergency
// button order on the board's slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main/main_window_rules.h"
#include "app/main/refusal_text.h"
#include "app/main/settings_rules.h"
#include "app/records/ini_file.h"
#include "app/session/session_account.h"
#include "app/main/talk_key_router.h"
#include "app/main/threads_left.h"
#include "platform/core/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

// 62 bytes of file head, then the text under test.
std::string Head(const std::string& text) { return std::string(62, 'x') + text; }

// The text begins after the 62 head bytes and gets at most 30 bytes, fewer when a character would
// be split. After 28 letters a 2-byte character ends at byte 30 and is kept, while a 3-byte one
// would end at 31 and is dropped whole. A 40-byte file ends inside the head and gives empty text.
// The length 12 in the zero-byte case keeps the tail in the string; without it the literal would
// stop at the zero and the case would prove nothing.
TEST(RefusalText, CutAtZeroAtThirtyBytesAndAtACharacterBoundary) {
  struct Case {
    const char* name;
    std::string head;
    std::string expected;
  } cases[] = {
      {"short file", std::string(40, 'x'), ""},
      {"ascii cut at 30", Head("Corvala is already running here, twice"), "Corvala is already running her"},
      {"zero byte ends it", Head(std::string("Running\0tail", 12)), "Running"},
      // 28 ASCII bytes and a 3-byte character: byte 30 cuts it in two.
      {"3-byte char cut", Head(std::string(28, 'a') + "\xE2\x80\x94" + "z"), std::string(28, 'a')},
      {"2-byte char whole", Head(std::string(28, 'a') + "\xC3\xA9" + "z"), std::string(28, 'a') + "\xC3\xA9"},
      {"4-byte char cut after its lead", Head(std::string(29, 'a') + "\xF0\x9F\x98\x80"), std::string(29, 'a')},
      {"shorter than 30", Head("\xED\x95\x9C"), "\xED\x95\x9C"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RefusalTextFromBytes(c.head), c.expected) << c.name;
  }
}

// A worker that stays until told to go, named either through the layer (a
// thread of the program's) or straight through pthreads (as GLib and Pango
// name theirs), or not at all.
class HeldWorker {
 public:
  // kLayer is the one kind the listing is expected to report. kPthread gives the thread a name the
  // kernel knows but the layer does not, and kNone leaves it with the name it inherits from the
  // thread that started it.
  enum class Naming { kLayer, kPthread, kNone };
  HeldWorker(Naming naming, const char* name) {
    // The thread keeps a pointer to this object, so the object must outlive it. Starting it in the
    // constructor's body, not in the initialiser list, means the mutex, the condition variable and
    // both flags exist before the thread touches them.
    thread_ = std::thread([this, naming, name] {
      // The naming comes before started_ is set, so whoever sees the constructor return can
      // already look the name up.
      if (naming == Naming::kLayer) platform::set_thread_name(name);
      if (naming == Naming::kPthread) pthread_setname_np(pthread_self(), name);
      std::unique_lock<std::mutex> hold(m_);
      started_ = true;
      cv_.notify_all();
      // Waiting gives up the mutex, which lets the constructor see started_. The condition covers
      // spurious wake-ups and also a Join that set go_ before the worker got here.
      cv_.wait(hold, [this] { return go_; });
    });
    std::unique_lock<std::mutex> hold(m_);
    // Without this wait a test could take its list before the worker has named itself, and would
    // pass or fail by timing.
    cv_.wait(hold, [this] { return started_; });
  }
  // May be called more than once: a test joins early to look at the list afterwards, and the
  // destructor calls it again. The second call finds the thread no longer joinable and does
  // nothing more.
  void Join() {
    {
      // The lock ends with this inner block, before the join. The worker must take the mutex again
      // to leave its wait, so joining while holding it would deadlock.
      std::lock_guard<std::mutex> hold(m_);
      go_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // Destroying a std::thread that is still joinable terminates the process, so the worker is
  // released here even when a test returns early.
  ~HeldWorker() { Join(); }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  // Both flags are read and written under m_. started_ goes from worker to constructor, go_ from
  // Join to worker, and both share cv_, so each wait checks its own flag.
  bool started_ = false, go_ = false;
  std::thread thread_;
};

// Takes a new list at each call, so the same name can be asked for before and after a join. The
// name must match exactly.
bool Listed(const std::string& name) {
  const std::vector<std::string> running = ThreadsBesidesThisOne();
  return std::find(running.begin(), running.end(), name) != running.end();
}

TEST(ThreadsLeft, AThreadOfTheProgramsIsListedByNameUntilJoined) {
  HeldWorker worker(HeldWorker::Naming::kLayer, "left-behind");
  EXPECT_TRUE(Listed("left-behind"));
  worker.Join();
  EXPECT_FALSE(Listed("left-behind"));
}

// Pango's font matching threads fail to name themselves (their names are
// longer than the kernel keeps) and may still run as the process exits:
// threads the program did not start or name are the libraries' own.
TEST(ThreadsLeft, ALibrarysOwnThreadIsNotListed) {
  // Linux keeps thread names of at most 15 characters and a final zero, hence 16 bytes. A new
  // thread inherits its creator's name, so this is also the name the unnamed worker below carries.
  char process_name[16] = {};
  pthread_getname_np(pthread_self(), process_name, sizeof process_name);
  HeldWorker glib_like(HeldWorker::Naming::kPthread, "gdbus");
  HeldWorker unnamed(HeldWorker::Naming::kNone, nullptr);
  // Both workers are still held when the list is taken, so their absence from it comes from the
  // filtering and not from their having ended.
  const std::vector<std::string> running = ThreadsBesidesThisOne();
  EXPECT_EQ(std::find(running.begin(), running.end(), "gdbus"), running.end());
  EXPECT_EQ(std::find(running.begin(), running.end(), process_name), running.end());
}

// A thread joined a moment ago may still be listed by the kernel while it
// finishes its exit; its stat line says so, and it is not counted.
TEST(ThreadsLeft, AThreadInItsExitIsNotCounted) {
  // The state and the flags are counted from the last closing parenthesis, since a name may itself
  // hold spaces and parentheses. For "(a) R (b) S" the seventh value after the last one is
  // 4194564, which has the exiting bit; counted from the first one it would be 0 and the thread
  // would look alive. The running and exiting lines differ just in that bit, 4194560 against
  // 4194564. A line too short to parse counts as not exiting, so a doubtful thread is still
  // reported.
  struct Case {
    const char* name;
    std::string stat;
    bool exiting;
  } cases[] = {
      {"sleeping", "4242 (slot start) S 4200 4200 4200 0 -1 4194368 12 0 0 0", false},
      {"running", "4242 (Corvala) R 4200 4200 4200 0 -1 4194560 12 0 0 0", false},
      {"exiting flag", "4242 (Corvala) R 4200 4200 4200 0 -1 4194564 12 0 0 0", true},
      {"zombie", "4242 (display) Z 4200 4200 4200 0 -1 4194368 12 0 0 0", true},
      {"dead", "4242 (display) X 4200 4200 4200 0 -1 4194368 12 0 0 0", true},
      {"a name with parentheses", "4242 (a) R (b) S 4200 4200 4200 0 -1 4194564 1", true},
      {"cut short", "4242 (Corvala) S 4200", false},
      {"no name", "garbage", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TaskIsExiting(c.stat), c.exiting) << c.name;
}

// An empty list gives empty text, not a count of zero. One name takes the singular, and several
// are joined in the order given.
TEST(ThreadsLeft, DescriptionCountsAndNamesTheThreads) {
  struct Case {
    std::vector<std::string> names;
    std::string expected;
  } cases[] = {
      {{}, ""},
      {{"zarn2-events"}, "1 thread still running: zarn2-events"},
      {{"http worker", "Corvala"}, "2 threads still running: http worker, Corvala"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeThreadsLeft(c.names), c.expected);
}

// An unreadable file ends like one too short to hold a text: empty, with no separate error for the
// caller.
TEST(RefusalText, MissingFileGivesEmptyText) { EXPECT_EQ(ReadRefusalText("/nonexistent/string.txt"), ""); }

// The values are texts, as the settings hold them: left, top, width and height, not two corners.
// An empty string stands for a value that was not saved.
LoginInfo Saved(const char* x, const char* y, const char* cx, const char* cy, const char* full = "") {
  LoginInfo l;
  l.x = x;
  l.y = y;
  l.cx = cx;
  l.cy = cy;
  l.fullMode = full;
  return l;
}

TEST(Placement, RestoredOnlyWhenTheCornerLiesOnADisplay) {
  // Right and bottom edges are outside a display, so x = 3200 is already off the second one. The
  // heights differ on purpose: the point 2000, 1050 would fit the first display's height, but its
  // column belongs to the second, which ends at 1024.
  const std::vector<RECT> two = {RECT{0, 0, 1920, 1080}, RECT{1920, 0, 3200, 1024}};
  struct Case {
    const char* name;
    LoginInfo login;
    PlacementDecision::Kind kind;
  } cases[] = {
      {"inside the first", Saved("100", "50", "953", "404"), PlacementDecision::kRestore},
      {"the top-left corner itself", Saved("0", "0", "953", "404"), PlacementDecision::kRestore},
      {"on the second display", Saved("2000", "10", "953", "404"), PlacementDecision::kRestore},
      {"left of every display", Saved("-50", "10", "953", "404"), PlacementDecision::kDefaultSize},
      {"right of every display", Saved("3200", "10", "953", "404"), PlacementDecision::kDefaultSize},
      {"below the second display", Saved("2000", "1050", "953", "404"), PlacementDecision::kDefaultSize},
      {"a value missing", Saved("100", "", "953", "404"), PlacementDecision::kDefaultSize},
      {"not a number", Saved("1e3", "5", "953", "404"), PlacementDecision::kDefaultSize},
      {"zero width", Saved("100", "5", "0", "404"), PlacementDecision::kDefaultSize},
      {"off-screen but closed maximised", Saved("-9999", "5", "953", "404", "full"), PlacementDecision::kMaximise},
      {"closed maximised on the display", Saved("0", "0", "1920", "1080", "full"), PlacementDecision::kMaximise},
      {"nothing saved, maximised", Saved("", "", "", "", "full"), PlacementDecision::kMaximise},
  };
  // The maximised mark is decided before the numbers are looked at, so it wins over a corner
  // off-screen and over missing values. Otherwise one bad value is enough for the default size;
  // "1e3" is refused, not read as 1 or 1000.
  for (const Case& c : cases) {
    const PlacementDecision d = DecidePlacement(c.login, two);
    EXPECT_EQ(d.kind, c.kind) << c.name;
  }
  // The rectangle is built from corner and size: the bottom is 50 + 404 = 454.
  const PlacementDecision d = DecidePlacement(Saved("100", "50", "953", "404"), two);
  EXPECT_EQ(d.rect.left, 100);
  EXPECT_EQ(d.rect.bottom, 454);
}

// A saved place whose corner is on a display but whose window reaches past
// its edges opens wholly on that display, the size kept.
TEST(Placement, ARestoredWindowIsWhollyOnTheDisplay) {
  const std::vector<RECT> two = {RECT{0, 0, 1920, 1080}, RECT{1920, 0, 3200, 1024}};
  struct Case {
    const char* name;
    LoginInfo login;
    RECT rect;
  } cases[] = {
      {"inside stays", Saved("100", "50", "953", "404"), RECT{100, 50, 1053, 454}},
      {"past the right and bottom edges", Saved("1000", "1000", "953", "404"), RECT{967, 676, 1920, 1080}},
      {"past the second display's bottom", Saved("2500", "900", "953", "404"), RECT{2247, 620, 3200, 1024}},
      {"across both displays, mostly the second", Saved("1900", "10", "953", "404"), RECT{1920, 10, 2873, 414}},
  };
  // A window past an edge is moved back by the overhang: left 1920 - 953 = 967, top 1080 - 404 =
  // 676. In the last case the corner at 1900 is on the first display, but 20 of the 953 pixels of
  // width lie there, so the window goes to the second display and its left becomes 1920.
  for (const Case& c : cases) {
    const PlacementDecision d = DecidePlacement(c.login, two);
    // A wrong kind ends the test here, so the edges are compared just for a window that is
    // restored.
    ASSERT_EQ(d.kind, PlacementDecision::kRestore) << c.name;
    EXPECT_EQ(d.rect.left, c.rect.left) << c.name;
    EXPECT_EQ(d.rect.top, c.rect.top) << c.name;
    EXPECT_EQ(d.rect.right, c.rect.right) << c.name;
    EXPECT_EQ(d.rect.bottom, c.rect.bottom) << c.name;
  }
}

TEST(Placement, StoredTextsReadBackToTheSameRectangle) {
  LoginInfo l;
  // The size is stored, not the far corner: 1928 - (-8) = 1936. Negative positions must survive as
  // text.
  StorePlacement(l, RECT{-8, -8, 1928, 1048}, true);
  EXPECT_EQ(l.x.str(), "-8");
  EXPECT_EQ(l.cx.str(), "1936");
  EXPECT_EQ(l.fullMode.str(), "full");
  // The same record is written again to show that the maximised mark is cleared. Were "full" left
  // standing, the decision below would be to maximise.
  StorePlacement(l, RECT{10, 20, 963, 424}, false);
  EXPECT_EQ(l.fullMode.str(), "");
  EXPECT_EQ(DecidePlacement(l, {RECT{0, 0, 1280, 1024}}).kind, PlacementDecision::kRestore);
}

TEST(Placement, BarOffsets) {
  EXPECT_EQ(BottomOffset(953), 0);
  EXPECT_EQ(BottomOffset(1167), 100);
  EXPECT_EQ(TopOffset(900), 0);
  EXPECT_EQ(TopOffset(1017), 100);
}

// The relay's keys are settings whose usual values stand when the settings
// file leaves them out or empty.
TEST(SessionKeys, SettingsReplaceTheUsualKeysOnlyWhereTheyGiveOne) {
  // A default-built account supplies the expected values, so the cases hold even if the usual keys
  // change.
  const SessionAccount usual;
  struct Case {
    const char* ini;
    std::string key1, pass_phrase;
  } const cases[] = {
      {"", usual.authKey1, usual.tlsPassPhrase},
      {"[Session]\nAuthKey1=\nTLSPassPhrase=\n", usual.authKey1, usual.tlsPassPhrase},
      {"[Session]\nAuthKey1=k2027\n", "k2027", usual.tlsPassPhrase},
      {"[Session]\nauthkey1=k1\nTLSPassPhrase=open sesame\n", "k1", "open sesame"},
  };
  // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char path[] = "/tmp/session-keys-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  for (const Case& c : cases) {
    // The temporary stream empties the file, writes it and closes it at the end of this statement,
    // so the text is on disk before IniFile opens it.
    std::ofstream(path) << c.ini;
    // A new account for each case, or a key set by the case before would pass for the usual one.
    // The last case also shows that key names match whatever their letter case.
    SessionAccount account;
    ReadSessionKeys(IniFile(path), account);
    EXPECT_EQ(account.authKey1, c.key1) << c.ini;
    EXPECT_EQ(account.tlsPassPhrase, c.pass_phrase) << c.ini;
  }
  std::remove(path);
}

TEST(Wheel, FineDeltasAddUpAndReversalsStartAfresh) {
  struct Case {
    const char* name;
    std::vector<int> deltas;
    std::vector<int> steps;
  } cases[] = {
      {"notches", {120, -120, 240}, {1, -1, 2}},
      {"smooth wheel", {40, 40, 40, 40}, {0, 0, 1, 0}},
      {"reversal drops the rest", {100, -30, -90}, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    // The accumulator carries a remainder between calls, so each case needs its own. A step is
    // 120: three deltas of 40 make one and leave nothing for the fourth. After 100, the -30
    // discards the 100 and starts at -30, and -90 then completes -120; had the 100 been kept, the
    // sum would be -20 and no step would come.
    WheelAccumulator w;
    std::vector<int> got;
    for (int d : c.deltas) got.push_back(w.Add(d));
    EXPECT_EQ(got, c.steps) << c.name;
  }
}

TEST(Wheel, ScrollIsClampedAndIgnoredWithoutARange) {
  EXPECT_EQ(ScrollAfterSteps(0, 1, 0, 5), 0);   // up at the top stays at 0
  EXPECT_EQ(ScrollAfterSteps(2, -1, 0, 5), 3);  // down one
  // Negative steps scroll down, which raises the position: 5 + 3 = 8, held at the maximum of 5.
  EXPECT_EQ(ScrollAfterSteps(5, -3, 0, 5), 5);
  EXPECT_EQ(ScrollAfterSteps(0, -1, 0, 0), 0);  // no range
}

// Slots: P present, S selected, L leader; "-" an empty slot.
std::vector<TalkSlot> Slots(std::vector<const char*> codes) {
  // The position in the list is the slot number that the orders carry, so an empty slot needs its
  // "-" to keep the later ones in place.
  std::vector<TalkSlot> slots;
  for (const char* c : codes) {
    const std::string s = c;
    slots.push_back({s.find('P') != std::string::npos, s.find('S') != std::string::npos,
                     s.find('L') != std::string::npos});
  }
  return slots;
}

using O = TalkOrder;
constexpr TalkCommand kLock = TalkCommand::kLock, kUnlock = TalkCommand::kUnlock,
                      kEmg = TalkCommand::kEmergencyLock;

// Orders go to slots that are both selected and leader, but the command depends on how many are
// selected, leader or not. That is why "PS" beside "PSL" gives slot 1 an emergency lock, although
// it is the one slot ordered. A single selected slot gets the plain lock and leaves the button's
// face alone.
TEST(TalkKey, PressAndReleaseOrders) {
  struct Case {
    const char* name;
    std::vector<TalkSlot> slots;
    int mode;
    std::vector<O> down, up;
    EmergencyFace down_face, up_face;
  } cases[] = {
      {"one selected leader", Slots({"P", "PSL", "PL"}), 1, {{1, kLock}}, {{1, kUnlock}}, EmergencyFace::kUnchanged,
       EmergencyFace::kUnchanged},
      {"three selected leaders", Slots({"PSL", "-", "PSL", "PSL"}), 1, {{0, kEmg}, {2, kEmg}, {3, kEmg}},
       {{0, kUnlock}, {2, kUnlock}, {3, kUnlock}}, EmergencyFace::kTalking, EmergencyFace::kNormal},
      {"two selected, one leader", Slots({"PS", "PSL"}), 1, {{1, kEmg}}, {{1, kUnlock}}, EmergencyFace::kTalking,
       EmergencyFace::kNormal},
      {"one selected, not a leader", Slots({"PS", "PL"}), 1, {}, {}, EmergencyFace::kUnchanged,
       EmergencyFace::kUnchanged},
      {"nothing selected", Slots({"PL", "PL"}), 1, {}, {}, EmergencyFace::kUnchanged, EmergencyFace::kUnchanged},
      {"key-lock mode off", Slots({"PSL"}), 0, {}, {}, EmergencyFace::kUnchanged, EmergencyFace::kUnchanged},
  };
  for (const Case& c : cases) {
    TalkKeyRouter r;
    const TalkEffects down = r.KeyDown(c.slots, c.mode);
    EXPECT_EQ(down.orders, c.down) << c.name;
    EXPECT_EQ(down.face, c.down_face) << c.name;
    // The key counts as held in mode 1 even when the press ordered nothing, so the repeat and the
    // release are paired the same way with or without a selection.
    EXPECT_EQ(r.held(), c.mode == 1) << c.name;
    EXPECT_TRUE(r.KeyDown(c.slots, c.mode).orders.empty()) << c.name << ": a repeat does nothing";
    const TalkEffects up = r.KeyUp(c.slots, c.mode);
    EXPECT_EQ(up.orders, c.up) << c.name;
    EXPECT_EQ(up.face, c.up_face) << c.name;
    EXPECT_FALSE(r.held()) << c.name;
  }
}

// While the key is held a tile can leave the selection (its channel
// dropped: a tile is selected only while connected). The release still
// undoes its press: the face back to normal, every slot the press locked
// unlocked.
TEST(TalkKey, AReleaseAfterTheSelectionChangedUndoesItsPress) {
  // The release works from what the press locked, not from the present selection. A slot that lost
  // its selection is still unlocked, and one that is no longer present is skipped. Face and pacing
  // follow the press too: with one of two sessions gone a single unlock remains, yet it is paced
  // and the face returns to normal.
  struct Case {
    const char* name;
    std::vector<TalkSlot> at_press, at_release;
    std::vector<O> up;
    EmergencyFace up_face;
    bool paced;
  } cases[] = {
      {"three selected, one left", Slots({"PSL", "PSL", "PSL"}), Slots({"PSL", "PL", "PSL"}),
       {{0, kUnlock}, {1, kUnlock}, {2, kUnlock}}, EmergencyFace::kNormal, true},
      {"two selected, one left", Slots({"PSL", "PSL"}), Slots({"PL", "PSL"}), {{0, kUnlock}, {1, kUnlock}},
       EmergencyFace::kNormal, true},
      {"two selected, both left", Slots({"PSL", "PSL"}), Slots({"PL", "PL"}), {{0, kUnlock}, {1, kUnlock}},
       EmergencyFace::kNormal, true},
      {"a locked slot's session gone", Slots({"PSL", "PSL"}), Slots({"-", "PSL"}), {{1, kUnlock}},
       EmergencyFace::kNormal, true},
      {"one selected, it left", Slots({"PL", "PSL"}), Slots({"PL", "PL"}), {{1, kUnlock}},
       EmergencyFace::kUnchanged, false},
  };
  for (const Case& c : cases) {
    TalkKeyRouter r;
    r.KeyDown(c.at_press, 1);
    const TalkEffects up = r.KeyUp(c.at_release, 1);
    EXPECT_EQ(up.orders, c.up) << c.name;
    EXPECT_EQ(up.face, c.up_face) << c.name;
    EXPECT_EQ(up.paced, c.paced) << c.name;
    // The next press starts afresh.
    r.KeyDown(c.at_release, 1);
    // The expected face comes from the selection at this second press. With two of two slots
    // reduced to one, it must stay unchanged; a count left over from the first press would give
    // normal instead.
    EXPECT_EQ(r.KeyUp(c.at_release, 1).face, CountSelected(c.at_release) > 1 ? EmergencyFace::kNormal
                                                                              : EmergencyFace::kUnchanged)
        << c.name;
  }
  // Lost focus with a changed selection: the same undoing.
  TalkKeyRouter r;
  r.KeyDown(Slots({"PSL", "PSL"}), 1);
  const TalkEffects lost = r.FocusLost(Slots({"PSL", "PL"}));
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(lost.orders, (std::vector<O>{{0, kUnlock}, {1, kUnlock}}));
  EXPECT_EQ(lost.face, EmergencyFace::kNormal);
}

TEST(TalkKey, FocusLossReleasesAHeldKeyOnce) {
  const auto slots = Slots({"PSL"});
  TalkKeyRouter r;
  r.KeyDown(slots, 1);
  // Losing the focus acts as the release and clears the held mark. That mark is what keeps a later
  // key-up, or a second loss of focus, from unlocking the slot again.
  EXPECT_EQ(r.FocusLost(slots).orders, (std::vector<O>{{0, kUnlock}}));
  EXPECT_FALSE(r.held());
  EXPECT_TRUE(r.KeyUp(slots, 1).orders.empty()) << "the late key-up finds nothing held";
  EXPECT_TRUE(r.FocusLost(slots).orders.empty());
}

TEST(TalkKey, ModeSwitchedOffWhileHeldKeepsTheMarkUntilAKeyUpInMode1) {
  const auto slots = Slots({"PSL"});
  TalkKeyRouter r;
  r.KeyDown(slots, 1);
  // Outside mode 1 a key-up is ignored altogether: it orders nothing and forgets nothing, so slot
  // 0 is still owed its unlock when the mode comes back.
  EXPECT_TRUE(r.KeyUp(slots, 0).orders.empty());
  EXPECT_TRUE(r.held());
  EXPECT_EQ(r.KeyUp(slots, 1).orders, (std::vector<O>{{0, kUnlock}}));
}

TEST(EmergencyButton, MouseAndTouchPressesLockOnceAndReleaseUnlocks) {
  // Slot 1 is selected without leader rights, so the orders must skip from 0 to 2.
  const auto slots = Slots({"PSL", "PS", "PSL"});
  TalkKeyRouter r;
  EXPECT_EQ(r.EmergencyPress(slots, false).orders, (std::vector<O>{{0, kEmg}, {2, kEmg}}));
  EXPECT_TRUE(r.EmergencyPress(slots, false).orders.empty());
  EXPECT_EQ(r.EmergencyRelease(slots).orders, (std::vector<O>{{0, kUnlock}, {2, kUnlock}}));
  EXPECT_TRUE(r.EmergencyRelease(slots).orders.empty()) << "a release without a press unlocks nothing";

  // A touch press, then the mouse press the system makes of it.
  EXPECT_EQ(r.EmergencyPress(slots, true).orders.size(), 2u);
  EXPECT_TRUE(r.touch_down());
  // The press already under way swallows the mouse press; otherwise one touch would send the locks
  // twice. The single release below then ends both and clears the touch mark.
  EXPECT_TRUE(r.EmergencyPress(slots, false).orders.empty());
  EXPECT_EQ(r.EmergencyRelease(slots).orders.size(), 2u);
  EXPECT_FALSE(r.touch_down());
}

}  // namespace
