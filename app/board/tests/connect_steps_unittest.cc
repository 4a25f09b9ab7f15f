// The connect steps against the discovery stand-in: the configuration it
// serves goes through the board; a plain channel, a password channel and a
// one-time-password channel connect; refusal, garbage and time-out of the
// one-time-password request end in the failure notice.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include "app/board/tests/board_fixture.h"
#include "app/board/view_channel_list_dlg.h"
#include "app/records/identifiers.h"
#include "app/records/record_db.h"
#include "app/web/web_api.h"
#include "platform/web/wininet.h"
#include "tests/peers/discovery_stand_in_process.h"

namespace board_test {
namespace {

struct TempDataFolder {
  TempDataFolder() : path(std::filesystem::temp_directory_path() / ("board-db-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~TempDataFolder() { std::filesystem::remove_all(path); }
  std::string path;
};

struct Reply {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::string body;
};

void OnChannels(int, std::string body, void* user) {
  auto* reply = static_cast<Reply*>(user);
  std::lock_guard<std::mutex> hold(reply->mutex);
  reply->body = std::move(body);
  reply->done = true;
  reply->changed.notify_all();
}

// One stand-in per suite; token: the service hands out one-time addresses.
template <bool kToken>
class ConnectStepsTest : public BoardTest {
 protected:
  static void SetUpTestSuite() {
    BoardTest::SetUpTestSuite();
    std::vector<std::string> extra = {"--relay-port", "9", "--slow-seconds", "10"};
    if (kToken) extra.insert(extra.end(), {"--token", "tok-1"});
    server_ = std::make_unique<peers::DiscoveryStandInProcess>(DISCOVERY_SCRIPT, 120, extra);
    ASSERT_GT(server_->port(), 0);
    platform::web::set_ca_file(server_->ca_file());
  }
  static void TearDownTestSuite() {
    platform::web::set_ca_file("");
    server_.reset();
  }
  void SetUp() override {
    BoardTest::SetUp();
    server_->Control("clear");
    worker_.SetTimeout(3000);
    ASSERT_TRUE(worker_.Start());
    SetSharedHttpThread(&worker_);
    login_.Update([](LoginInfo& l) {
      l.server.authType = "9";
      l.server.IP = "127.0.0.1";
      l.loginId = "demo";
      l.loginPassword = "demo1234";
      l.Address = "127.0.0.1";
    });
  }
  void TearDown() override {
    BoardTest::TearDown();
    SetSharedHttpThread(nullptr);
    worker_.Stop();
  }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(server_->port()) + "/api/api.svc"; }
  // The account's configuration as the service sends it (envelope shape).
  std::string FetchConfiguration() {
    Reply reply;
    worker_.SetCallback(kKindChannels, OnChannels);
    RequestChannelsURL("Windows/2.0.12.0", &reply, Url(), "demo", GetMD5String("demo1234"));
    std::unique_lock<std::mutex> hold(reply.mutex);
    reply.changed.wait_for(hold, std::chrono::seconds(20), [&] { return reply.done; });
    return reply.body;
  }
  // Connects the account's channels of these IDs, in the account's order.
  void ConnectChannels(const std::vector<std::string>& ids) {
    choose_ = [ids](const PTTChannelInfo& r) { return std::find(ids.begin(), ids.end(), r.ID.str()) != ids.end(); };
    const std::string config = FetchConfiguration();
    ASSERT_NE(config.find("QrxChannelConfig"), std::string::npos);
    board_->SetChannelInfo(config.c_str());
  }
  int SlotOf(const char* id) {
    for (int i = 0; i < 32; ++i) {
      if (board_->chosen().GetItem(i).ID == id) return i;
    }
    return -1;
  }

  CHttpThread worker_;
  static inline std::unique_ptr<peers::DiscoveryStandInProcess> server_;
};

using OtpTest = ConnectStepsTest<false>;
using OtpUrlTest = ConnectStepsTest<true>;

TEST_F(OtpTest, PlainPasswordAndOneTimePasswordChannelsConnect) {
  Open();
  ConnectChannels({"100", "200", "300"});
  ASSERT_TRUE(PumpUntil([&] { return AllConnected(3); }));
  const int plain = SlotOf("100"), password = SlotOf("200"), otp = SlotOf("300");
  ASSERT_GE(plain, 0);
  ASSERT_GE(password, 0);
  ASSERT_GE(otp, 0);
  EXPECT_STREQ(Session(plain).Channel().authKey2, "");
  EXPECT_STREQ(Session(password).Channel().authKey2, "secret");
  const PTTChannelInfo otp_channel = Session(otp).Channel();
  EXPECT_FALSE(otp_channel.OTP.IsEmpty());
  // The password the service issued is the one the session was given.
  const std::string issued = server_->Control("otps 300");
  EXPECT_NE(issued.find(otp_channel.OTP.str()), std::string::npos) << issued;
  Shot(host_window_.m_hWnd, "board_stand_in_connected");
}

TEST_F(OtpTest, FailedRequestsShowTheFailureNotice) {
  Open();
  for (const char* mode : {"error", "nonxml", "empty", "slow"}) {
    SCOPED_TRACE(mode);
    server_->Control(std::string("fail requestOTP ") + mode);
    ConnectChannels({"300"});
    ASSERT_TRUE(PumpUntil([&] { return Tile(0).notice() != nullptr; }, std::chrono::seconds(30)));
    EXPECT_EQ(Session(0).starts.load(), 0);
    EXPECT_STREQ(Tile(0).ControlText(IDC_TILE_TITLE), "Stopped");
    EXPECT_FALSE(board_->chosen().HasItem("300"));
    if (std::string(mode) == "error") {
      Shot(Tile(0).m_hWnd, "tile_otp_refused");
      Shot(Tile(0).notice(), "tile_failure_notice");
    }
    ::SendMessageA(Tile(0).notice(), WM_COMMAND, IDOK, 0);  // the user confirms it
    EXPECT_EQ(Tile(0).notice(), nullptr);
    board_->Disconnect();
    corvala::skin::testing::pump();
  }
}

TEST_F(OtpTest, TheServicesConfigurationFillsTheDatabase) {
  TempDataFolder folder;
  RecordDB db(folder.path);
  ASSERT_TRUE(db.Open());
  env_.db = &db;
  const LoginInfo login = login_.Copy();
  for (const char* channel : {"400", "100"}) {
    PTTRecordInfo clip;
    clip.channelId = channel;
    clip.filePath = CString(folder.path + "/clip-" + channel + ".wav");
    clip.lockedTime = "2026-06-15 10:00:00";
    clip.savedTime = "2026-06-15 10:00:00";
    clip.serverAddress = login.server.IP;
    ASSERT_TRUE(db.InsertPTT(clip));
  }
  auto clips_of = [&](const char* id) {
    PTTChannelInfo channel;
    channel.ID = id;
    db.SelectPTT("2026-06-15 00:00:00", channel, login);
    std::vector<PTTRecordInfo> rows;
    db.GetPTTList(rows);
    return rows.size();
  };
  ASSERT_EQ(clips_of("400"), 1u);
  ASSERT_EQ(clips_of("100"), 1u);
  Open();
  choose_ = [](const PTTChannelInfo&) { return false; };
  board_->SetChannelInfo(FetchConfiguration().c_str());
  ASSERT_TRUE(PumpUntil([&] { return host_.leaders > 0; }));
  // Every channel of the account has its slot row; a second add finds it.
  PTTChannelInfo first = board_->configured().GetItem(CString("100"));
  EXPECT_FALSE(db.AddConnectChannel(login, 0, first));
  EXPECT_STREQ(Slot(0).GetChannelInfo().ID, "100");
  // Only the channel that is not recorded lost its stored clips.
  EXPECT_EQ(clips_of("400"), 0u);
  EXPECT_EQ(clips_of("100"), 1u);
  board_.reset();
  db.Close();
}

TEST_F(OtpUrlTest, TokenAccountsConnectThroughAOneTimeAddress) {
  Open();
  ConnectChannels({"300"});
  ASSERT_TRUE(PumpUntil([&] { return AllConnected(1); }));
  const PTTChannelInfo channel = Session(0).Channel();
  EXPECT_EQ(channel.OTPURL.Find("rtsp://"), 0) << channel.OTPURL.str();
  EXPECT_NE(channel.OTPURL.Find("/300?OTP="), -1) << channel.OTPURL.str();
}

// What each of the first slots ended as once the connecting settled: the
// channel its session runs, "off" for a tile that connects nothing, and
// "stuck" for one left in the connecting look.
std::string SlotOutcome(ChannelViewDlg& tile, FakeSession& session) {
  if (tile.model().connected()) return session.Channel().ID.str();
  if (tile.model().view().title == tile.model().texts().busy) return "stuck";
  return "off";
}

struct OrderCase {
  const char* name;
  bool otpFirst;      // the one-time-password channel numbered before the password channel
  bool answered;      // the password dialog confirmed (false: cancelled)
  const char* typed;  // what was typed before OK
  const char* slots;  // what slots 0 to 3 end as
};

// Four channels ticked, one of them asking for a password: whatever the
// answer and wherever that channel stands, every other one connects on
// its own slot, nothing stays connecting, and a channel left unconnected
// is offered again by the picker.
TEST_F(OtpTest, EveryChosenChannelConnectsWhateverThePasswordAnswer) {
  const OrderCase cases[] = {
      {"password first, cancelled", false, false, "", "100 off 300 400"},
      {"password first, empty OK", false, true, "", "100 off 300 400"},
      {"password first, given", false, true, "secret", "100 200 300 400"},
      {"password after, cancelled", true, false, "", "100 300 off 400"},
      {"password after, empty OK", true, true, "", "100 300 off 400"},
      {"password after, given", true, true, "secret", "100 300 200 400"},
  };
  Open();
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Control("clear");
    if (c.otpFirst) {
      server_->Control("number 300 2");
      server_->Control("number 200 3");
    }
    passwordOk_ = c.answered;
    password_ = c.typed;
    ConnectChannels({"100", "200", "300", "400"});
    const bool all = std::string(c.slots).find("off") == std::string::npos;
    // Settled: three (or four) channels run; the connect steps of the rest
    // ran inside the board's loop.
    ASSERT_TRUE(PumpUntil([&] {
      int running = 0;
      for (int i = 0; i < 4; ++i) running += Tile(i).model().connected() ? 1 : 0;
      return running == (all ? 4 : 3);
    }));
    std::string outcome;
    for (int i = 0; i < 4; ++i) outcome += (i ? " " : "") + SlotOutcome(Tile(i), Session(i));
    EXPECT_EQ(outcome, c.slots);
    if (!all) {
      EXPECT_FALSE(board_->chosen().HasItem("200"));
      const int off = c.otpFirst ? 2 : 1;
      ::SendMessageA(Tile(off).m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_TILE_OFF, BN_CLICKED), 0);
      EXPECT_TRUE(Tile(off).offered().HasItem("200"));
      EXPECT_EQ(Tile(off).offered().GetSize(), 2);  // 200 and 500
      if (Tile(off).picker()) ::SendMessageA(Tile(off).picker()->m_hWnd, WM_CLOSE, 0, 0);
    }
    login_.Update([](LoginInfo& l) { l.loggedIn = false; });
    board_->Disconnect();
    ASSERT_TRUE(PumpUntil([&] {
      for (int i = 0; i < 4; ++i)
        if (Tile(i).model().connected()) return false;
      return true;
    }));
  }
}

// A one-time password asked for and not yet answered when the user
// switches the tile off: the answer that comes later places nothing, and
// the channel is offered again.
TEST_F(OtpTest, AnAnswerAfterTheSwitchWasTurnedOffPlacesNothing) {
  Open();
  ConnectChannels({"300"});
  // Up to the board's connect: the request is on its way, and its answer
  // can only be handled after this.
  ASSERT_TRUE(PumpUntil([&] { return Tile(0).model().view().title == Tile(0).model().texts().busy; }));
  ::SendMessageA(Tile(0).m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_TILE_ON, BN_CLICKED), 0);
  EXPECT_FALSE(board_->chosen().HasItem("300"));
  // The worker takes requests in order: once the next one is answered,
  // the request before it has ended and whatever it posted is queued.
  ASSERT_NE(FetchConfiguration().find("QrxChannelConfig"), std::string::npos);
  corvala::skin::testing::pump();
  EXPECT_EQ(Session(0).starts.load(), 0);
  EXPECT_FALSE(Tile(0).model().connected());
  ::SendMessageA(Tile(0).m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_TILE_OFF, BN_CLICKED), 0);
  EXPECT_TRUE(Tile(0).offered().HasItem("300"));
}

// A connected one-time-password channel asks again (a reconnect), and the
// user logs out while its slot is still being stopped: the answer places
// nothing, and no session starts after the stop.
TEST_F(OtpTest, AnAnswerAfterTheLogOutPlacesNothing) {
  Open();
  ConnectChannels({"300"});
  ASSERT_TRUE(PumpUntil([&] { return AllConnected(1); }));
  ASSERT_EQ(Session(0).starts.load(), 1);
  Slot(0).mailbox().PostReconnect(Slot(0).GetChannelInfo());
  // Up to the reconnect's request (after its pause), not its answer.
  ASSERT_TRUE(PumpUntil([&] { return Tile(0).model().reconnectDisplay() == 1; }));
  Session(0).HoldStops(true);
  login_.Update([](LoginInfo& l) { l.loggedIn = false; });
  board_->Disconnect();
  ASSERT_NE(FetchConfiguration().find("QrxChannelConfig"), std::string::npos);
  corvala::skin::testing::pump();
  Session(0).HoldStops(false);
  Slot(0).JoinDisconnect();
  corvala::skin::testing::pump();
  EXPECT_EQ(Session(0).stops.load(), 1);
  EXPECT_EQ(Session(0).starts.load(), 1);
  EXPECT_FALSE(Slot(0).connected());
}

}  // namespace
}  // namespace board_test
