// The record-list tab over a real clip table and clip files, with its
// stored-clip player reporting from another thread as the engine's event
// thread would: the rows' texts and pictures, play all in order skipping a
// missing file, heard marks only on played clips of this channel, play one
// and its stop, scrolling, an empty day, the talk key and busy clicks.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/ptt/ptt_ids.h"
#include "app/ptt/tabs/shown_day.h"
#include "app/ptt/tabs/tab_ids.h"
#include "app/ptt/tabs/tab_record_list.h"
#include "app/ptt/tabs/tests/tab_test.h"
#include "common/dll_invoker.h"

namespace tabs_test {
namespace {

class TabRecordListTest : public TabTest {
 protected:
  void SetUp() override {
    TabTest::SetUp();
    tab_ = std::make_unique<TabRecordList>(&host_, engine_, db_.get(), [this] { return login_; });
    ASSERT_TRUE(tab_->CreatePage(&host_));
    tab_->SetChannelInfo(channel_);
    tab_->ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    tab_.reset();
    TabTest::TearDown();
  }
  // A clip of today at that time; file: whether its WAV file exists.
  int AddClip(const char* time, const char* talker, const char* seconds, bool file, const char* channel = "40017",
              const char* location = "") {
    const std::string path = (folder_ / (std::string("clip_") + std::to_string(++clips_) + ".wav")).string();
    if (file) std::ofstream(path) << "RIFF";
    PTTRecordInfo r;
    r.lockedTime = TodayAt(time);
    r.savedTime = TodayAt(time);
    r.lockedName = talker;
    r.playTime = seconds;
    r.filePath = path.c_str();
    r.folderPath = folder_.string().c_str();
    r.channelId = channel;
    r.location = location;
    r.serverName = login_.server.Name;
    r.serverAddress = login_.server.IP;
    r.serverId = login_.server.ID;
    EXPECT_TRUE(db_->InsertPTT(r));
    return clips_;
  }
  std::vector<PTTRecordInfo> Stored(const char* channel) {
    PTTChannelInfo c = channel_;
    c.ID = channel;
    std::vector<PTTRecordInfo> rows;
    auto hold = db_->Hold();
    db_->SelectPTT(DayKey(Today()), c, login_);
    db_->GetPTTList(rows);
    return rows;
  }
  // The player's engine reports the clip stopped, from its own thread.
  void EngineStopped() {
    std::thread engine([this] { tab_->Player().OnStopped(); });
    engine.join();
    Pump();
  }
  void Click(int id) {
    const HWND button = ::GetDlgItem(tab_->m_hWnd, id);
    ::SendMessageA(tab_->m_hWnd, WM_COMMAND, MAKEWPARAM(CommandId(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
    Pump();
  }

  zelbase::DllInvoker engine_;  // no engine: the test plays its reports
  std::unique_ptr<TabRecordList> tab_;
  int clips_ = 0;
};

TEST_F(TabRecordListTest, RowsShowTimeTalkerDurationPositionAndState) {
  AddClip("08:00:05", "Ravi", "75", true, "40017", "37.566535|126.977969");
  AddClip("23:30:00", "Mina", "3600", true);
  AddClip("09:00:00", "Other", "5", true, "40099");
  CSkinButton badge;
  badge.Create("", WS_CHILD | BS_OWNERDRAW, CRect(226, 141, 250, 158), &host_, 70022);
  tab_->SetBadge(&badge);
  tab_->Update();
  const auto a = tab_->Slot(0), b = tab_->Slot(1), c = tab_->Slot(2);
  ASSERT_TRUE(a.shown);
  EXPECT_STREQ(a.time.GetString(), "08:00:05");
  EXPECT_STREQ(a.talker.GetString(), "Ravi");
  EXPECT_STREQ(a.duration.GetString(), "01:15");
  EXPECT_STREQ(a.position.GetString(), "37\xC2\xB0" "33'59.52\"N 126\xC2\xB0" "58'40.68\"E");
  EXPECT_EQ(a.playPicture, TabRecordList::kUnheard);
  EXPECT_EQ(a.hourGroup, 3);
  EXPECT_STREQ(b.duration.GetString(), "60:00");
  EXPECT_EQ(b.hourGroup, 6);
  EXPECT_STREQ(b.position.GetString(), "");
  EXPECT_FALSE(c.shown) << "another channel's clip is not listed";
  EXPECT_EQ(tab_->UnheardCount(), 2);
  CString text;
  badge.GetWindowText(text);
  EXPECT_STREQ(text.GetString(), "2");
  Pump();
  EXPECT_EQ(std::count(host_.messages.begin(), host_.messages.end(), ON_RECORD_LIST_UPDATED), 1);
  Shot(host_.m_hWnd, "tab_record_list");
  tab_->SetBadge(nullptr);

  // A position is a link to the map; an empty one does nothing.
  std::vector<std::string> maps;
  tab_->SetMapOpener([&](const CString& lat, const CString& lon) { maps.push_back(lat.str() + "," + lon.str()); });
  Click(IDC_RECORD_POSITION + 0);
  Click(IDC_RECORD_POSITION + 1);
  EXPECT_EQ(maps, (std::vector<std::string>{"37.566535,126.977969"}));
}

TEST_F(TabRecordListTest, PlayAllPlaysInOrderSkipsAMissingFileAndMarksOnlyPlayedClips) {
  const int first = AddClip("08:00:00", "Ravi", "4", true);
  const int missing = AddClip("08:05:00", "Mina", "6", false);
  const int third = AddClip("08:10:00", "Joon", "8", true);
  const int other = AddClip("08:11:00", "Else", "8", true, "40099");
  tab_->Update();
  Click(IDC_RECORD_PLAY_ALL);
  EXPECT_EQ(tab_->PlayAllState(), TabRecordList::kPlaying);
  EXPECT_EQ(tab_->PlayAllPicture(), TabRecordList::kPlayingPicture);
  EXPECT_TRUE(tab_->Player().Started());
  EXPECT_EQ(tab_->Slot(0).playPicture, TabRecordList::kPlayingPicture);
  EXPECT_EQ(tab_->Slot(1).playPicture, TabRecordList::kUnheard) << "not heard before it plays";
  EXPECT_EQ(tab_->Slot(2).playPicture, TabRecordList::kUnheard);
  Shot(host_.m_hWnd, "tab_record_list_playing");

  EngineStopped();  // the first clip ends; the third starts
  EXPECT_EQ(tab_->Slot(0).playPicture, TabRecordList::kHeard);
  EXPECT_EQ(tab_->Slot(1).playPicture, TabRecordList::kUnheard) << "the missing file never plays";
  EXPECT_EQ(tab_->Slot(2).playPicture, TabRecordList::kPlayingPicture);
  EXPECT_EQ(tab_->PlayAllState(), TabRecordList::kPlaying);

  EngineStopped();  // the last clip ends
  EXPECT_EQ(tab_->PlayAllState(), TabRecordList::kIdle);
  EXPECT_EQ(tab_->PlayAllPicture(), TabRecordList::kUnheard);
  EXPECT_EQ(tab_->Slot(2).playPicture, TabRecordList::kHeard);

  std::map<int, int> heard;
  for (const auto& r : Stored("40017")) heard[r._id] = r.isPlay;
  for (const auto& r : Stored("40099")) heard[r._id] = r.isPlay;
  EXPECT_EQ(heard[first], 1);
  EXPECT_EQ(heard[missing], 0);
  EXPECT_EQ(heard[third], 1);
  EXPECT_EQ(heard[other], 0) << "another channel's clip keeps its state";
  for (const auto& r : Stored("40017")) EXPECT_EQ(r.reserved1, 0) << r._id;
}

TEST_F(TabRecordListTest, PlayOneStopsOnSecondPressAndAMissingFileIsNotHeard) {
  AddClip("08:00:00", "Ravi", "4", true);
  AddClip("08:05:00", "Mina", "6", false);
  tab_->Update();
  Click(IDC_RECORD_PLAY + 0);
  EXPECT_EQ(tab_->SinglePlayState(), TabRecordList::kPlaying);
  EXPECT_EQ(tab_->Slot(0).playPicture, TabRecordList::kPlayingPicture);
  Click(IDC_RECORD_PLAY + 0);  // the same row: stop
  EXPECT_EQ(tab_->SinglePlayState(), TabRecordList::kIdle);
  EXPECT_EQ(tab_->PlayAllState(), TabRecordList::kIdle);
  EXPECT_EQ(tab_->Slot(0).playPicture, TabRecordList::kHeard);
  EngineStopped();  // the engine's stop report for the stopped clip
  EXPECT_FALSE(tab_->Player().Busy());

  Click(IDC_RECORD_PLAY + 1);  // no file: nothing plays, nothing is marked
  EXPECT_EQ(tab_->SinglePlayState(), TabRecordList::kIdle);
  EXPECT_EQ(tab_->Slot(1).playPicture, TabRecordList::kUnheard);
  EXPECT_EQ(Stored("40017")[1].isPlay, 0);
}

// Play all pressed while a single clip plays: that clip is stopped, and its
// stop report, which comes later from the engine's thread, starts the run
// from the first row. The run keeps its playing state through every clip.
TEST_F(TabRecordListTest, PlayAllOverAPlayingClipKeepsItsPlayingStateThroughTheRun) {
  for (const char* t : {"08:00:00", "08:05:00", "08:10:00"}) AddClip(t, "Ravi", "4", true);
  tab_->Update();
  Click(IDC_RECORD_PLAY + 1);
  ASSERT_EQ(tab_->SinglePlayState(), TabRecordList::kPlaying);
  Click(IDC_RECORD_PLAY_ALL);
  EXPECT_EQ(tab_->PlayAllState(), TabRecordList::kPlaying);
  EXPECT_EQ(tab_->SinglePlayState(), TabRecordList::kIdle);
  EXPECT_EQ(tab_->PlayAllPicture(), TabRecordList::kPlayingPicture);
  EXPECT_EQ(tab_->Slot(0).playPicture, TabRecordList::kPlayingPicture);
  EXPECT_EQ(tab_->Slot(1).playPicture, TabRecordList::kHeard) << "the single clip was stopped";

  EngineStopped();  // the single clip's stop report: the run's first clip starts
  EXPECT_TRUE(tab_->Player().Started());
  EXPECT_EQ(tab_->PlayAllState(), TabRecordList::kPlaying);
  EXPECT_EQ(tab_->PlayAllPicture(), TabRecordList::kPlayingPicture);
  EXPECT_EQ(tab_->Slot(0).playPicture, TabRecordList::kPlayingPicture);
  // Each clip's end moves the run on by one row, in order.
  for (int row = 1; row < 3; ++row) {
    EngineStopped();
    EXPECT_EQ(tab_->PlayAllState(), TabRecordList::kPlaying) << row;
    EXPECT_EQ(tab_->Slot(row).playPicture, TabRecordList::kPlayingPicture) << row;
    EXPECT_EQ(tab_->Slot(row - 1).playPicture, TabRecordList::kHeard) << row;
  }
  EngineStopped();
  EXPECT_EQ(tab_->PlayAllState(), TabRecordList::kIdle);
  EXPECT_EQ(tab_->PlayAllPicture(), TabRecordList::kUnheard);
}

TEST_F(TabRecordListTest, FiveClipsScrollToTheLastThreeAndAnEmptyDayShowsNothing) {
  for (int i = 0; i < 5; ++i) AddClip(("1" + std::to_string(i) + ":00:00").c_str(), "Ravi", "1", true);
  tab_->Update();
  tab_->ScrollRows(2);
  tab_->ScrollRows(2);
  tab_->ScrollRows(2);  // held at 2
  EXPECT_EQ(tab_->ScrollPosition(), 2);
  EXPECT_STREQ(tab_->Slot(0).time.GetString(), "12:00:00");
  EXPECT_STREQ(tab_->Slot(2).time.GetString(), "14:00:00");
  tab_->ScrollRows(1);
  EXPECT_STREQ(tab_->Slot(0).time.GetString(), "11:00:00");

  Click(IDC_RECORD_LEFT);  // yesterday: no clips
  EXPECT_STREQ(tab_->DateText().GetString(), DayText(StepDay(Today(), -1)).GetString());
  EXPECT_EQ(tab_->ScrollPosition(), 0);
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(tab_->Slot(k).shown);
  Click(IDC_RECORD_PLAY_ALL);
  EXPECT_EQ(tab_->PlayAllState(), TabRecordList::kIdle);
  EXPECT_FALSE(tab_->Player().Started());
}

TEST_F(TabRecordListTest, MarkAllHeardKeepsOtherChannels) {
  AddClip("08:00:00", "Ravi", "4", true);
  AddClip("08:01:00", "Else", "4", true, "40099");
  AddClip("08:02:00", "Mina", "4", false);
  tab_->Update();
  Click(IDC_RECORD_MARK_ALL);
  for (const auto& r : Stored("40017")) EXPECT_EQ(r.isPlay, 1);
  EXPECT_EQ(Stored("40099")[0].isPlay, 0);
  EXPECT_EQ(tab_->UnheardCount(), 0);
}

TEST_F(TabRecordListTest, SpaceIsTheTalkKeyAndClicksWaitWhileAStopIsPending) {
  AddClip("08:00:00", "Ravi", "4", true);
  tab_->Update();
  EXPECT_TRUE(Input(tab_.get(), tab_->m_hWnd, WM_KEYDOWN, VK_SPACE));
  EXPECT_TRUE(Input(tab_.get(), tab_->m_hWnd, WM_KEYUP, VK_SPACE));
  EXPECT_TRUE(Input(tab_.get(), tab_->m_hWnd, WM_KEYDOWN, VK_RETURN));
  Pump();
  EXPECT_EQ(host_.messages.back(), ON_RECORD_KEY_UP);
  Click(IDC_RECORD_PLAY_ALL);
  Click(IDC_RECORD_PLAY_ALL);  // stop: the engine has not reported yet
  EXPECT_TRUE(tab_->Player().Busy());
  EXPECT_TRUE(Input(tab_.get(), ::GetDlgItem(tab_->m_hWnd, IDC_RECORD_PLAY), WM_LBUTTONDOWN, MK_LBUTTON));
  EngineStopped();
  EXPECT_FALSE(Input(tab_.get(), ::GetDlgItem(tab_->m_hWnd, IDC_RECORD_PLAY), WM_LBUTTONDOWN, MK_LBUTTON));
  ::SendMessageA(::GetDlgItem(tab_->m_hWnd, IDC_RECORD_PLAY), WM_LBUTTONUP, 0, 0);
}

}  // namespace
}  // namespace tabs_test
