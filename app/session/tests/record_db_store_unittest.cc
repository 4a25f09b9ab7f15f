// The session's stores over a real record database in a temporary folder:
// a recorded clip is listed on its day, connected channels keep one row.
#include "app/session/record_db_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "app/session/session_account.h"
#include "app/session/wave_recorder.h"

namespace {

class RecordDbStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/session_db_XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    folder_ = templ;
    db_ = std::make_unique<RecordDB>(folder_ + "/");
    ASSERT_TRUE(db_->Open());
    db_->SetRecordFolder(CString(folder_));
    login_.server.IP = "10.0.0.1";
    login_.server.ID = "S1";
    login_.Address = "discovery";
    // The store asks for the login through the callback, which returns the value login_ has at
    // that moment. It also works on *db_, so the database must outlive it.
    store_ = std::make_unique<RecordDbStore>(*db_, [this] { return login_; });
    SessionAccount a;
    a.serverName = "Server";
    a.serverIp = "10.0.0.1";
    a.serverId = "S1";
    SetSessionAccount(a);
    channel_.ID = "ch1";
    channel_.Name = "Channel";
    channel_.URL = "rtsp://127.0.0.1/ch1";
  }
  void TearDown() override {
    // The database is closed before its folder is deleted from under it.
    db_->Close();
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }

  std::string folder_;
  std::unique_ptr<RecordDB> db_;
  LoginInfo login_;
  // Declared after db_ and login_, so it is destroyed before both of the things it uses.
  std::unique_ptr<RecordDbStore> store_;
  PTTChannelInfo channel_;
};

TEST_F(RecordDbStoreTest, ARecordedClipIsListedOnItsDay) {
  WaveRecorder r(store_.get());
  r.SetFormat(PcmFormat::Pcm16(1, 8000));
  ChannelStatus status;
  status.talkerName = "Talker";
  r.StartRecord(status, "", 1, channel_);
  // One second of sound: 8000 samples of 2 bytes on one channel make 16000 bytes, hence the play
  // time "1" expected below.
  const std::vector<unsigned char> audio(16000, 7);
  r.WriteData(static_cast<int>(audio.size()), audio.data());
  r.StopRecord(1);

  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char day[64];
  // The day is given as its local midnight. tm_year counts from 1900 and tm_mon from 0, so both
  // need their offset.
  std::snprintf(day, sizeof day, "%04d-%02d-%02d 00:00:00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  std::vector<PTTRecordInfo> rows;
  {
    // GetPTTList is given no query of its own and relies on the preceding SelectPTT, so one hold
    // spans both calls. The block releases it before the checks.
    auto hold = db_->Hold();
    ASSERT_GE(db_->SelectPTT(day, channel_, login_), 0);
    db_->GetPTTList(rows);
  }
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].lockedName, "Talker");
  EXPECT_EQ(rows[0].playTime, "1");
  // The 44 bytes are the WAV header in front of the audio. The row and the file on disk must agree
  // on the total.
  EXPECT_EQ(rows[0].fileSize, 44 + 16000);
  struct stat st {};
  EXPECT_EQ(::stat(rows[0].filePath.GetString(), &st), 0);
  EXPECT_EQ(st.st_size, 44 + 16000);
}

TEST_F(RecordDbStoreTest, AConnectedChannelIsAddedOnceThenMoved) {
  EXPECT_TRUE(store_->AddConnectChannel(3, channel_));
  // A different slot does not make a new row, since the channel is already there. The caller uses
  // the false result to know that it should move the row instead.
  EXPECT_FALSE(store_->AddConnectChannel(4, channel_));  // the row existed
  store_->UpdateConnectChannelBorder(4, channel_);
  store_->DeleteConnectChannel(channel_);
  // Succeeds as a new row again, which shows that the delete took effect.
  EXPECT_TRUE(store_->AddConnectChannel(5, channel_));
}

}  // namespace
