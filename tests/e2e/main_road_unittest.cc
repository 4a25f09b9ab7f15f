// The engine's main road end to end, without the main program: two engine
// objects (two members of one channel) connect to the relay server stand-in
// (a separate Python program) through one source plug-in, join, take and
// give the floor, talk from the synthetic tone into the other member's
// receiver and audio renderer, chat, and see the server going away.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

constexpr int kStartMs = 10000;
// Answers come at once on an idle machine; the bound only matters under load.
constexpr int kAnswerMs = 15000;
// The engine's own lock watchdog: a grant later than this is a failure.
constexpr int kLockWatchdogMs = 3000;

// OnChannelLocked(id,name,location,time text,flags...): the time text is
// the server's local time, so only its presence is checked.
void expect_grant(const std::string& line, const std::string& who, const std::string& flags) {
  const std::string head = "OnChannelLocked(" + who + ",,";
  const std::string tail = "," + flags + ")";
  EXPECT_EQ(line.compare(0, head.size(), head), 0) << line;
  EXPECT_TRUE(line.size() > head.size() + tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      << line;
}

class MainRoad : public ::testing::TestWithParam<source_kind> {
 protected:
  void SetUp() override {
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : test)
      if (c == '/') c = '_';
    disk_file_ = std::string(E2E_WORK_DIR) + "/disk_audio_" + test + "_" + std::to_string(::getpid()) + ".raw";
    std::remove(disk_file_.c_str());
    prepare_process(disk_file_);
    relay_ = std::make_unique<peers::RelayStandInProcess>(E2E_RELAY_SCRIPT, 60, std::vector<std::string>{},
                                                          peers::kStandInStartMs, /*control=*/true);
    ASSERT_GT(relay_->port(), 0) << "the relay stand-in did not start";
    const std::string url = relay_->Url("ch1");
    a_ = std::make_unique<member>(GetParam(), url, "ua", "Alice");
    b_ = std::make_unique<member>(GetParam(), url, "ub", "Bob");
    ASSERT_TRUE(a_->ok());
    ASSERT_TRUE(b_->ok());
    for (member* m : {a_.get(), b_.get()}) {
      ASSERT_TRUE(m->start()) << m->name();
      ASSERT_GE(m->wait_line("OnStarted(", 0, kStartMs), 0) << m->name() << " never started";
    }
    // Joined (99) goes to every member, so B's own answer comes after A's.
    ASSERT_TRUE(a_->join());
    ASSERT_GE(a_->wait_line("OnChannelJoined(ua,Alice,", 0, kAnswerMs), 0);
    ASSERT_TRUE(b_->join());
    ASSERT_GE(b_->wait_line("OnChannelJoined(ub,Bob,", 0, kAnswerMs), 0);
    ASSERT_GE(a_->wait_line("OnChannelJoined(ub,Bob,", 0, kAnswerMs), 0);
  }
  void TearDown() override {
    b_.reset();
    a_.reset();
    relay_.reset();
    std::remove(disk_file_.c_str());
  }

  // A takes the floor and gets its own grant within the watchdog.
  void a_takes_the_floor() {
    const std::size_t from = a_->count();
    const std::uint64_t asked = platform::now_ms();
    ASSERT_TRUE(a_->lock());
    const int at = a_->wait_line("OnChannelLocked(ua,Alice,", from, kLockWatchdogMs);
    ASSERT_GE(at, 0) << "no grant within the lock watchdog";
    EXPECT_LE(platform::now_ms() - asked, static_cast<std::uint64_t>(kLockWatchdogMs));
    expect_grant(a_->line(at), "ua,Alice", "1,1,1,1");
  }

  std::string disk_file_;
  std::unique_ptr<peers::RelayStandInProcess> relay_;
  std::unique_ptr<member> a_, b_;
};

TEST_P(MainRoad, TalkFromTheToneReachesTheOtherMembersAudioRenderer) {
  const std::size_t b_from = b_->count();
  ASSERT_NO_FATAL_FAILURE(a_takes_the_floor());
  // B hears of A's grant and opens its receiver on A's description.
  const int granted = b_->wait_line("OnChannelLocked(ua,Alice,", b_from, kAnswerMs);
  ASSERT_GE(granted, 0);
  expect_grant(b_->line(granted), "ua,Alice", "1,1,1,0");
  // 20 ms speex frames decode at B's receiver into samples for the audio
  // renderer of B's Velloc, which writes them through SDL's disk driver.
  const std::uint64_t deadline = platform::now_ms() + 10000;
  while (b_->talk_audio_frames(b_from) < 25 && platform::now_ms() < deadline)
    b_->events().wait_for(b_->count() + 1, 1);
  EXPECT_GE(b_->talk_audio_frames(b_from), 25);
  if (::testing::Test::HasFailure())
    for (member* m : {a_.get(), b_.get()})
      for (const auto& l : m->events().lines())
        if (l.compare(0, 16, "OnCaptureEncoded") != 0 && l.compare(0, 14, "OnMediaDecoded") != 0)
          ADD_FAILURE() << m->name() << ": " << l.substr(0, 160);
  while (file_size(disk_file_) <= 0 && platform::now_ms() < deadline) b_->events().wait_for(b_->count() + 1, 1);
  EXPECT_GT(file_size(disk_file_), 0) << disk_file_;

  const std::size_t a_from = a_->count(), b_from2 = b_->count();
  ASSERT_TRUE(a_->unlock());
  EXPECT_GE(a_->wait_line("OnChannelUnLocked(ua,Alice,", a_from, kAnswerMs), 0);
  EXPECT_GE(b_->wait_line("OnChannelUnLocked(ua,Alice,", b_from2, kAnswerMs), 0);
}

// A talk of a known length: every audio frame A's encoder gave (each told
// once it reached the relay render module) reaches the relay while A
// still holds the floor, the last ones of the talk included, and none
// arrives after the release, when the relay would drop it.
TEST_P(MainRoad, ATalkReachesTheRelayWholeItsLastFramesIncluded) {
  a_->player().SetEnableAudioCaptureEncodedEvent(true);
  const std::size_t a_from = a_->count();
  ASSERT_NO_FATAL_FAILURE(a_takes_the_floor());
  auto encoded = [&] {
    int n = 0;
    for (const std::string& l : a_->events().lines()) n += l.compare(0, 19, "OnCaptureEncoded(1,") == 0;
    return n;
  };
  // About a second of talk: 50 frames of 20 ms.
  const std::uint64_t deadline = platform::now_ms() + 10000;
  while (encoded() < 50 && platform::now_ms() < deadline) a_->events().wait_for(a_->count() + 1, 1);
  ASSERT_GE(encoded(), 50) << "no talk from the tone";
  // The talk: every frame encoded before the user lets go (a frame encoded
  // while the release is handled may still go with it).
  const int talk = encoded();
  const std::size_t before_unlock = a_->count();
  ASSERT_TRUE(a_->unlock());
  ASSERT_GE(a_->wait_line("OnChannelUnLocked(ua,Alice,", before_unlock, kAnswerMs), 0);
  EXPECT_EQ(relay_->Control("holder ch1"), "holder -");
  // The release ends the sending graph; whatever it still held would reach
  // the relay after the release. Counted once the relay has seen as many
  // frames as the encoder gave, or after a bound.
  auto relay_frames = [&](int* forwarded, int* dropped) {
    return std::sscanf(relay_->Control("frames ch1").c_str(), "frames forwarded=%d dropped=%d", forwarded,
                       dropped) == 2;
  };
  int forwarded = 0, dropped = 0;
  const std::uint64_t settle = platform::now_ms() + 5000;
  while (platform::now_ms() < settle && !(relay_frames(&forwarded, &dropped) && forwarded + dropped >= talk))
    a_->events().wait_for(a_->count() + 1, 1);
  ASSERT_TRUE(relay_frames(&forwarded, &dropped));
  EXPECT_GE(forwarded, talk) << "frames of a talk of " << talk << " that reached the relay while A held the floor";
  // A frame's event comes through the event thread, which on a busy machine
  // can tell it after the frame has reached the relay.
  const std::uint64_t told = platform::now_ms() + 5000;
  while (encoded() < forwarded && platform::now_ms() < told) a_->events().wait_for(a_->count() + 1, 1);
  EXPECT_LE(forwarded, encoded()) << "frames that reached the relay without their encoder's event";
  EXPECT_EQ(dropped, 0) << "frames that reached the relay after the release, of a talk of " << talk;
  EXPECT_GE(a_->wait_line("OnChannelLocked(ua,Alice,", a_from, 0), 0);
}

TEST_P(MainRoad, LockWhileHeldIsRefusedAndEmergencyLockTakesTheFloor) {
  ASSERT_NO_FATAL_FAILURE(a_takes_the_floor());
  ASSERT_GE(b_->wait_line("OnChannelLocked(ua,Alice,", 0, kAnswerMs), 0);

  // While A holds the floor, B's engine refuses a plain lock itself and
  // sends nothing; only the emergency lock goes to the server.
  std::size_t b_from = b_->count();
  EXPECT_FALSE(b_->lock());

  // The emergency lock takes the floor: A's floor ends, B talks.
  const std::size_t a_from = a_->count();
  b_from = b_->count();
  ASSERT_TRUE(b_->emergency_lock());
  const int own = b_->wait_line("OnChannelLocked(ub,Bob,", b_from, kLockWatchdogMs);
  ASSERT_GE(own, 0);
  expect_grant(b_->line(own), "ub,Bob", "1,1,1,1");
  EXPECT_GE(a_->wait_line("OnChannelUnLocked(ua,Alice,", a_from, kAnswerMs), 0);
  EXPECT_GE(a_->wait_line("OnChannelLocked(ub,Bob,", a_from, kAnswerMs), 0);
}

TEST_P(MainRoad, ChatFromOneMemberReachesTheOther) {
  const std::size_t from = b_->count();
  ASSERT_TRUE(a_->player().SendMessageA("ua", "Alice", "ub", "Bob", "hello from Alice"));
  const int at = b_->wait_line("OnMessageReceived(", from, kAnswerMs);
  ASSERT_GE(at, 0);
  EXPECT_NE(b_->line(at).find("hello from Alice"), std::string::npos) << b_->line(at);
}

// The size field of an "OnMediaDecoded(kind,format,bytes,z,size,time,live)"
// line: the third field from the end.
long decoded_size(const std::string& line) {
  std::size_t end = line.size();
  for (int i = 0; i < 3 && end != std::string::npos; ++i) end = line.rfind(',', end - 1);
  if (end == std::string::npos) return -1;
  return std::strtol(line.c_str() + end + 1, nullptr, 10);
}

// A talks with video from the stand-in camera (libavdevice's test source
// through the camera's own capture code); B's receiver decodes and draws
// frames of the size A sends.
TEST_P(MainRoad, VideoFromTheCameraIsDecodedAtTheOtherMemberInItsSize) {
  ::setenv("ZARN_STAND_IN_CAMERA", "testsrc2=size=640x480:rate=25", 1);
  a_->player().SetSendMediaCodec("35");  // h264 and speex
  ASSERT_EQ(a_->player().SetCamera("Stand-in Camera"), 0);
  a_->player().SetSendVideoWidth(320);
  a_->player().SetSendVideoHeight(240);
  // The sending graph's preview goes to the relay-model window (none drawn).
  a_->player().SetModel2VideoWindow(reinterpret_cast<HWND>(0x300));
  b_->player().SetEnableVideoDecodedEvent(true);
  const std::size_t b_from = b_->count();
  ASSERT_TRUE(a_->lock());
  const int granted = a_->wait_line("OnChannelLocked(ua,Alice,", 0, kAnswerMs);
  if (granted < 0)
    for (const auto& l : a_->events().lines()) ADD_FAILURE() << "A: " << l.substr(0, 160);
  ASSERT_GE(granted, 0);
  const std::uint64_t deadline = platform::now_ms() + 15000;
  int frames = 0;
  std::size_t from = b_from;
  while (frames < 5 && platform::now_ms() < deadline) {
    const int at = b_->wait_line("OnMediaDecoded(2,", from, 1000);
    if (at < 0) continue;
    // 32-bit pixels as the renderer draws them.
    EXPECT_EQ(decoded_size(b_->line(at)), 320L * 240 * 4) << b_->line(at).substr(0, 120);
    ++frames;
    from = static_cast<std::size_t>(at) + 1;
  }
  ::unsetenv("ZARN_STAND_IN_CAMERA");
  EXPECT_GE(frames, 5) << "B decoded no video";
  ASSERT_TRUE(a_->unlock());
}

TEST_P(MainRoad, ChatUnderAKeyReadsTheSameOnBothMembers) {
  const std::string key = "00112233445566778899AABBCCDDEEFF";
  a_->player().SetEncryptionKey(key.c_str());
  b_->player().SetEncryptionKey(key.c_str());
  // Texts of every length around the cipher's 8-byte steps, UTF-8 too.
  const char* const texts[] = {"ok", "eight!!!", "a line of chat under the key", "\xED\x95\x9C\xEA\xB8\x80 text"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const std::size_t b_from = b_->count();
    ASSERT_TRUE(a_->player().SendMessageToAll("ua", "Alice", text));
    const int at = b_->wait_line("OnMessageReceived(ua,Alice,", b_from, kAnswerMs);
    ASSERT_GE(at, 0);
    EXPECT_EQ(b_->line(at), std::string("OnMessageReceived(ua,Alice,") + text + ")");
    // What crossed the relay was not the text itself.
    const std::string relayed = relay_->Control("lastchat ch1");
    EXPECT_EQ(relayed.find(text), std::string::npos) << relayed;
    // And as a message to one member.
    const std::size_t to_one = b_->count();
    ASSERT_TRUE(a_->player().SendMessageA("ua", "Alice", "ub", "Bob", text));
    const int one = b_->wait_line("OnMessageReceived(", to_one, kAnswerMs);
    ASSERT_GE(one, 0);
    EXPECT_NE(b_->line(one).find(std::string(",") + text + ")"), std::string::npos) << b_->line(one);
  }
}

TEST_P(MainRoad, ServerStoppingReachesBothMembersAsADisconnect) {
  const std::size_t a_from = a_->count(), b_from = b_->count();
  relay_.reset();  // SIGTERM: the stand-in's connections close
  for (member* m : {a_.get(), b_.get()}) {
    const std::size_t from = m == a_.get() ? a_from : b_from;
    const int at = m->wait_line("OnError(", from, kAnswerMs * 2);
    EXPECT_GE(at, 0) << m->name() << " saw no disconnect";
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, MainRoad, ::testing::Values(source_kind::tellan, source_kind::glasko),
                         [](const auto& info) { return std::string(source_name(info.param)); });

}  // namespace
}  // namespace e2e
