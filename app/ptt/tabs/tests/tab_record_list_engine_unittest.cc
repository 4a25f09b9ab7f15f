// The record-list tab with the real engine: its stored-clip player plays a
// day of WAV clips through the engine's "file" module (the adapter source
// over the clip-file library), one after another, skipping a missing file;
// each played clip is marked heard, the missing one and another channel's
// clip keep their state, and the page returns to idle.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/ptt/tabs/shown_day.h"
#include "app/ptt/tabs/tab_ids.h"
#include "app/ptt/tabs/tab_record_list.h"
#include "app/ptt/tabs/tests/tab_test.h"
#include "app/session/player_instance.h"
#include "app/session/record_db_store.h"
#include "app/session/session_account.h"
#include "app/session/session_codes.h"
#include "app/session/tests/session_doubles.h"
#include "app/session/wav_format.h"
#include "tests/peers/relay_stand_in_process.h"
#include "common/dll_invoker.h"
#include "engine/brivon_player.h"

namespace tabs_test {
namespace {

std::string Bin(const std::string& name) { return std::string(TABS_BIN_DIR) + "/" + name; }

// 0.3 s (or that many samples) of a square tone, 8000 Hz mono.
void WriteToneClip(const std::string& path, int samples = 2400) {
  std::vector<unsigned char> data;
  for (int i = 0; i < samples; ++i) {
    const short v = static_cast<short>(8000 * ((i / 9) % 2 == 0 ? 1 : -1));
    data.push_back(static_cast<unsigned char>(v & 0xFF));
    data.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
  }
  const auto header = BuildWavHeader(PcmFormat::Pcm16(1, 8000), data.size());
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(header.data(), 1, header.size(), f);
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

class TabRecordListEngineTest : public TabTest {
 protected:
  static void SetUpTestSuite() {
    TabTest::SetUpTestSuite();
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    module_ = new zelbase::DllInvoker();
    ASSERT_TRUE(module_->load(Bin("libzarn2.so").c_str()));
  }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  int AddClip(const char* time, const std::string& path, const char* channel) {
    PTTRecordInfo r;
    r.lockedTime = TodayAt(time);
    r.savedTime = TodayAt(time);
    r.lockedName = "Ravi";
    r.playTime = "1";
    r.filePath = path.c_str();
    r.channelId = channel;
    r.serverAddress = login_.server.IP;
    r.serverId = login_.server.ID;
    EXPECT_TRUE(db_->InsertPTT(r));
    return ++clips_;
  }
  // Creates the tab's page for the channel, shown, with today's clips.
  void Show(TabRecordList& tab) {
    ASSERT_TRUE(tab.CreatePage(&host_));
    tab.SetChannelInfo(channel_);
    tab.ShowWindow(SW_SHOW);
    tab.Update();
  }
  // Pumps the window's messages until the play state is idle (bounded).
  template <class State>
  void WaitIdle(State state) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (state() != TabRecordList::kIdle && std::chrono::steady_clock::now() < deadline) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Pump();
  }
  std::map<int, int> Heard() {
    std::map<int, int> heard;
    for (const char* id : {"40017", "40099", "ch1"}) {
      PTTChannelInfo c = channel_;
      c.ID = id;
      std::vector<PTTRecordInfo> rows;
      auto hold = db_->Hold();
      db_->SelectPTT(DayKey(Today()), c, login_);
      db_->GetPTTList(rows);
      for (const auto& r : rows) heard[r._id] = r.isPlay;
    }
    return heard;
  }

  static zelbase::DllInvoker* module_;
  int clips_ = 0;
};

zelbase::DllInvoker* TabRecordListEngineTest::module_ = nullptr;

TEST_F(TabRecordListEngineTest, PlayAllThroughTheEngineMarksPlayedClipsOfThisChannel) {
  const std::string a = (folder_ / "a.wav").string(), c = (folder_ / "c.wav").string();
  ASSERT_NO_FATAL_FAILURE(WriteToneClip(a));
  ASSERT_NO_FATAL_FAILURE(WriteToneClip(c));
  const int first = AddClip("08:00:00", a, "40017");
  const int missing = AddClip("08:01:00", (folder_ / "gone.wav").string(), "40017");
  const int third = AddClip("08:02:00", c, "40017");
  const int other = AddClip("08:03:00", a, "40099");

  TabRecordList tab(&host_, *module_, db_.get(), [this] { return login_; });
  ASSERT_NO_FATAL_FAILURE(Show(tab));
  tab.OnBnClickedButtonPlay();
  ASSERT_EQ(tab.PlayAllState(), TabRecordList::kPlaying);
  // Bounded: two 0.3 s clips through the engine.
  WaitIdle([&] { return tab.PlayAllState(); });
  ASSERT_EQ(tab.PlayAllState(), TabRecordList::kIdle);
  EXPECT_EQ(tab.PlayAllPicture(), TabRecordList::kUnheard);
  auto heard = Heard();
  EXPECT_EQ(heard[first], 1);
  EXPECT_EQ(heard[missing], 0);
  EXPECT_EQ(heard[third], 1);
  EXPECT_EQ(heard[other], 0);
  EXPECT_EQ(tab.Slot(0).playPicture, TabRecordList::kHeard);
  EXPECT_EQ(tab.Slot(2).playPicture, TabRecordList::kHeard);
  EXPECT_FALSE(tab.Player().Busy());
}

// A clip played alone through the engine shows that it plays on its
// button (the stop picture) until the engine reports it stopped, and the
// heard picture after; also when the player's engine object played a clip
// before.
TEST_F(TabRecordListEngineTest, AClipPlayingThroughTheEngineShowsItOnItsButton) {
  const std::string a = (folder_ / "long.wav").string(), b = (folder_ / "b.wav").string();
  ASSERT_NO_FATAL_FAILURE(WriteToneClip(a, 8000 * 4));
  ASSERT_NO_FATAL_FAILURE(WriteToneClip(b));
  AddClip("08:00:00", a, "40017");
  AddClip("08:01:00", b, "40017");
  TabRecordList tab(&host_, *module_, db_.get(), [this] { return login_; });
  ASSERT_NO_FATAL_FAILURE(Show(tab));
  tab.OnBnClickedButtonPlaySlot(1);  // the short one first, to its end
  WaitIdle([&] { return tab.SinglePlayState(); });
  ASSERT_EQ(tab.SinglePlayState(), TabRecordList::kIdle);
  Pump();
  tab.OnBnClickedButtonPlaySlot(0);
  ASSERT_EQ(tab.SinglePlayState(), TabRecordList::kPlaying);
  const auto seen = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  while (std::chrono::steady_clock::now() < seen) {
    Pump();
    if (tab.SinglePlayState() == TabRecordList::kPlaying) {
      ASSERT_EQ(tab.Slot(0).playPicture, TabRecordList::kPlayingPicture) << "a playing clip shows it";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(tab.Slot(1).playPicture, TabRecordList::kHeard);
  Shot(host_.m_hWnd, "tab_record_list_one_playing");
  WaitIdle([&] { return tab.SinglePlayState(); });
  ASSERT_EQ(tab.SinglePlayState(), TabRecordList::kIdle);
  EXPECT_EQ(tab.Slot(0).playPicture, TabRecordList::kHeard);
}

// A clip shorter than the engine's buffering time, played alone, is heard
// whole: every one of its samples reaches the sound device (SDL's disk
// driver writes what the device plays to a file), and its button goes back
// to the play picture (heard) at its end. The stored-clip player stops the
// engine when the clip is reported complete, so a report that came before
// the clip had played out would cut its end, or all of it.
TEST_F(TabRecordListEngineTest, AShortClipIsHeardWholeAndItsButtonReturnsToPlay) {
  if (SDL_WasInit(SDL_INIT_AUDIO) != 0) GTEST_SKIP() << "the process's sound driver is chosen already";
  const std::string played = (folder_ / "device.raw").string();
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
  constexpr int kSamples = 8000;  // one second
  const std::string a = (folder_ / "short.wav").string();
  ASSERT_NO_FATAL_FAILURE(WriteToneClip(a, kSamples));
  AddClip("08:00:00", a, "40017");
  TabRecordList tab(&host_, *module_, db_.get(), [this] { return login_; });
  ASSERT_NO_FATAL_FAILURE(Show(tab));
  tab.OnBnClickedButtonPlaySlot(0);
  ASSERT_EQ(tab.SinglePlayState(), TabRecordList::kPlaying);
  EXPECT_EQ(tab.Slot(0).playPicture, TabRecordList::kPlayingPicture);
  WaitIdle([&] { return tab.SinglePlayState(); });
  ASSERT_EQ(tab.SinglePlayState(), TabRecordList::kIdle);
  EXPECT_EQ(tab.Slot(0).playPicture, TabRecordList::kHeard) << "the button shows play again";
  EXPECT_FALSE(tab.Player().Busy());
  ASSERT_STREQ(SDL_GetCurrentAudioDriver(), "disk");
  // The device's file is complete once the device has closed (bounded).
  auto sounding = [&] {
    std::ifstream in(played, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int count = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const auto v = static_cast<short>(static_cast<unsigned char>(bytes[i]) | (bytes[i + 1] << 8));
      if (v != 0) ++count;
    }
    return count;
  };
  const auto closed = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sounding() < kSamples && std::chrono::steady_clock::now() < closed)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sounding(), kSamples) << "samples of the clip the device played";
}

// The whole road: the relay stand-in's scripted talker talks on a
// recordable channel, the session records the burst into the clip table,
// the record list shows it today, plays it through the stored-clip player
// and marks it heard; a clip of another channel keeps its state.
TEST_F(TabRecordListEngineTest, AReceivedBurstIsListedPlayedAndMarkedHeard) {
  peers::RelayStandInProcess relay(TABS_RELAY_SCRIPT, 90,
                                   {"--channel", "ch1", "--talker", "--talker-location", "37.5|127.0"}, 15000, true);
  ASSERT_GT(relay.port(), 0);
  SessionAccount account = GetSessionAccount();
  account.token = "tok";
  account.debug = std::getenv("TABS_DEBUG") != nullptr ? 1 : 0;
  SetSessionAccount(account);
  channel_.ID = "ch1";
  channel_.URL = relay.Url("ch1").c_str();
  const std::string otherClip = (folder_ / "other.wav").string();
  ASSERT_NO_FATAL_FAILURE(WriteToneClip(otherClip));
  const int other = AddClip("00:00:01", otherClip, "40099");

  RecordDbStore store(*db_, [this] { return login_; });
  session_test::FakePttWindow window;
  PlayerInstance session(*module_, &store);
  session.SetPttWindow(&window);
  ASSERT_TRUE(session.Initialize());
  session.SetChannelInfo(channel_);
  session.Start();
  ASSERT_GE(window.WaitFor("History(" + std::to_string(ON_JOINED_CHANNEL) + ",me01"), 0) << "never joined";
  // Muted, the burst is filed unheard (nobody could have heard it).
  session.SetMute(1);
  ASSERT_EQ(relay.Control("talk 1.2"), "ok talk");
  ASSERT_GE(window.WaitFor("History(" + std::to_string(ON_UNLOCKED_CHANNEL) + ",talker"), 0);

  TabRecordList tab(&host_, *module_, db_.get(), [this] { return login_; });
  ASSERT_TRUE(tab.CreatePage(&host_));
  tab.SetChannelInfo(channel_);
  tab.ShowWindow(SW_SHOW);
  // The clip is filed once the burst has ended (bounded wait).
  const auto filed = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  do {
    tab.Update();
    if (!tab.ShownRows().empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < filed);
  ASSERT_EQ(tab.ShownRows().size(), 1u);
  EXPECT_STREQ(tab.Slot(0).talker.GetString(), "Talker");
  EXPECT_STREQ(tab.Slot(0).position.GetString(), "37\xC2\xB0" "30'0.00\"N 127\xC2\xB0" "0'0.00\"E");
  EXPECT_EQ(tab.Slot(0).playPicture, TabRecordList::kUnheard);
  EXPECT_EQ(tab.UnheardCount(), 1);
  const int clip = tab.ShownRows()[0]._id;

  // The clip plays while the channel stays joined.
  tab.OnBnClickedButtonPlay();
  WaitIdle([&] { return tab.PlayAllState(); });
  ASSERT_EQ(tab.PlayAllState(), TabRecordList::kIdle);
  auto heard = Heard();
  EXPECT_EQ(heard[clip], 1);
  EXPECT_EQ(heard[other], 0) << "another channel's clip keeps its state";
  EXPECT_EQ(tab.UnheardCount(), 0);
  EXPECT_EQ(tab.Slot(0).playPicture, TabRecordList::kHeard);
  session.Stop();
  session.SetPttWindow(nullptr);
}

}  // namespace
}  // namespace tabs_test
