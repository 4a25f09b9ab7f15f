// The log-in sequence against the discovery web-service stand-in, without
// windows: every kind of address, service and failure ends in the notice
// the dialog must show, with its buttons usable again.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/login/login_sequence.h"
#include "app/login/tests/login_fixture.h"
#include "app/records/record_db.h"
#include "app/records/settings.h"

namespace corvala::login::testing {
namespace {

constexpr char kAccepted[] = "accepted";
const std::string kT12 = "T36 not logged in|T12 refused";
const std::string kT11 = "T36 not logged in|T11 timed out";
const std::string kT13 = "T36 not logged in|T13 failed";
const std::string kT54 = "T36 not logged in|T54 bad address";

struct Row {
  const char* name;
  std::vector<std::string> control;  // control lines sent to the stand-in before the log-in
  std::string address;               // "PORT" is replaced by the stand-in's port
  std::string password;
  std::string expected;              // kAccepted or "upper|lower"
  std::string redirected;            // what the stand-in saw at the redirect target ("": not asked)
  bool no_url = false;               // the stand-in whose discovery reply names IP and Port only
};

std::string WithPort(std::string text, int port) {
  const std::size_t at = text.find("PORT");
  if (at != std::string::npos) text.replace(at, 4, std::to_string(port));
  return text;
}

class LoginSequenceTest : public ::testing::Test {
 protected:
  // One log-in of user "demo" at the address; the steps it produced.
  StepLog& LogIn(peers::DiscoveryStandInProcess& server, const std::string& address, const std::string& password,
                 int timeout_ms = 3000) {
    platform::web::set_ca_file(server.ca_file());
    login_.Update([&](LoginInfo& r) { r.Address = CString(WithPort(address, server.port())); });
    worker_ = std::make_unique<WorkerScope>(timeout_ms);
    sequence_ = std::make_unique<LoginSequence>(Environment(), TestTexts(), log_.Wake());
    log_.Attach(sequence_.get());
    LoginSequence::Form form;
    form.login_id = "demo";
    form.password = CString(password);
    sequence_->Connect(form);
    EXPECT_TRUE(log_.WaitForEnd()) << address;
    return log_;
  }
  LoginEnvironment Environment() {
    LoginEnvironment env;
    env.login = &login_;
    env.db = &db_;
    env.settings_path = folder_.path() + "/Corvala.ini";
    return env;
  }
  void TearDown() override {
    sequence_.reset();
    worker_.reset();
    db_.Close();
  }
  void SetUp() override { ASSERT_TRUE(db_.Open()); }

  TempFolder folder_;
  RecordDB db_{folder_.path() + "/data/"};
  SharedRecord<LoginInfo> login_;
  StepLog log_;
  std::unique_ptr<WorkerScope> worker_;
  std::unique_ptr<LoginSequence> sequence_;
};

TEST_F(LoginSequenceTest, EveryRowEndsInItsNoticeWithTheButtonsUsable) {
  const std::string ip = "127.0.0.1:PORT";
  const Row rows[] = {
      {"URL", {}, "https://127.0.0.1:PORT/api/api.svc", "demo1234", kAccepted, ""},
      {"IP:port", {}, ip, "demo1234", kAccepted, ""},
      {"host:port", {}, "localhost:PORT", "demo1234", kAccepted, ""},
      {"blanks around the address", {}, " \t127.0.0.1:PORT  ", "demo1234", kAccepted, ""},
      {"URL without a path", {}, "https://127.0.0.1:PORT", "demo1234", kAccepted, ""},
      {"bad text", {}, "not a host!", "demo1234", kT54, ""},
      {"port out of range", {}, "127.0.0.1:99999", "demo1234", kT54, ""},
      {"path in a host name", {}, "evil.example/x?y", "demo1234", kT54, ""},
      {"nobody listens", {}, "127.0.0.1:1", "demo1234", kT13, ""},
      {"no address", {}, "", "demo1234", "T38 no address|T39 set one", ""},
      {"authType 9, right password", {"auth-type 9"}, ip, "demo1234", kAccepted, ""},
      {"authType 9, wrong password", {"auth-type 9"}, ip, "wrong", kT12, ""},
      {"authType other: no hash needed", {"auth-type 1"}, ip, "anything", kAccepted, ""},
      {"discovery 401", {}, "https://127.0.0.1:PORT/test/unauthorized", "demo1234", kT12, ""},
      {"discovery reset", {}, "https://127.0.0.1:PORT/test/reset", "demo1234", kT11, ""},
      {"discovery not XML", {"fail requestServiceDiscovery nonxml"}, ip, "demo1234", kT12, ""},
      {"discovery \"<message>\" without declaration", {"fail requestServiceDiscovery nodecl"}, ip, "demo1234",
       kAccepted, ""},
      {"discovery 404", {}, "https://127.0.0.1:PORT/nowhere", "demo1234", kT13, ""},
      {"channels 401", {"fail requestChannels 401"}, ip, "demo1234", kT12, ""},
      {"channels reset", {"fail requestChannels reset"}, ip, "demo1234", kT11, ""},
      {"channels not XML: no leader", {"fail requestChannels nonxml"}, ip, "demo1234", kT12, ""},
      {"channels error envelope", {"fail requestChannels error"}, ip, "demo1234", kT12, ""},
      {"leader no", {"fail requestChannels noleader"}, ip, "demo1234", kT12, ""},
      {"channels empty 200: code below 100", {"fail requestChannels empty"}, ip, "demo1234", kT13, ""},
      {"302 with Location: followed with the credentials", {"fail requestChannels 302"}, ip, "demo1234", kAccepted,
       "redirected 1 127.0.0.1 requestChannels ID=yes hashedPassword=yes"},
      {"302 without Location: a failure", {"fail requestChannels 302-nolocation"}, ip, "demo1234", kT13,
       "redirected 0"},
      {"302 to another host: followed without credentials", {"fail requestChannels 302-elsewhere"}, ip, "demo1234",
       kT12, "redirected 1 localhost requestChannels ID=no hashedPassword=no"},
      {"302 without end: five followed", {"fail requestChannels 302-loop"}, ip, "demo1234", kT13, "redirected 5 "},
      {"authType empty: the channel list file", {"auth-type"}, ip, "x", kAccepted, "", true},
      {"server without URL: IP and port", {"auth-type 9"}, ip, "demo1234", kAccepted, "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    peers::DiscoveryStandInProcess& server = row.no_url ? StandIn({"--no-url"}) : StandIn();
    ASSERT_EQ(server.Control("clear"), "ok clear");
    ASSERT_EQ(server.Control("auth-type 9"), "ok auth-type 9");
    for (const std::string& line : row.control) ASSERT_EQ(server.Control(line).rfind("ok", 0), 0u) << line;
    log_.Clear();
    StepLog& log = LogIn(server, row.address, row.password);
    EXPECT_EQ(log.Accepted() ? kAccepted : log.Notice(), row.expected);
    if (row.expected != kAccepted) {
      EXPECT_TRUE(log.ButtonsEnabled());
    }
    if (!row.redirected.empty()) {
      EXPECT_EQ(server.Control("redirected").rfind(row.redirected, 0), 0u) << server.Control("redirected");
    }
    sequence_.reset();
    worker_.reset();
  }
  for (auto* server : {&StandIn(), &StandIn({"--no-url"})}) {
    server->Control("clear");
    server->Control("auth-type 9");
  }
}

TEST_F(LoginSequenceTest, ANewConnectForgetsTheLogInBefore) {
  // A second Connect with a wrong password begins while the first log-in
  // (which would be accepted) is still under way: the dialog hears only the
  // second one's refusal. The first one's channel request is answered a
  // second late, when the second log-in has most likely ended.
  peers::DiscoveryStandInProcess& server = StandIn({"--slow-seconds", "1"});
  ASSERT_EQ(server.Control("clear"), "ok clear");
  ASSERT_EQ(server.Control("fail requestChannels slow"), "ok fail requestChannels slow");
  platform::web::set_ca_file(server.ca_file());
  login_.Update([&](LoginInfo& r) { r.Address = CString("127.0.0.1:" + std::to_string(server.port())); });
  worker_ = std::make_unique<WorkerScope>(20000);
  sequence_ = std::make_unique<LoginSequence>(Environment(), TestTexts(), log_.Wake());
  log_.Attach(sequence_.get());
  LoginSequence::Form form;
  form.login_id = "demo";
  form.password = "demo1234";
  sequence_->Connect(form);
  // The first log-in's channel request hangs at the stand-in: it is still
  // under way. A channel request sent only after the clear below would be
  // answered at once, and that log-in could end, accepted and rightly
  // heard, before the second Connect.
  bool hanging = false;
  for (int i = 0; i < 2000 && !hanging; ++i) {
    hanging = server.Control("slow-arrived") != "slow-arrived -";
    if (!hanging) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(hanging) << "the first log-in never asked for its channels";
  ASSERT_EQ(server.Control("clear"), "ok clear");
  form.password = "wrong";
  sequence_->Connect(form);
  ASSERT_TRUE(log_.WaitForEnd());
  EXPECT_FALSE(log_.Accepted());
  EXPECT_EQ(log_.Notice(), kT12);
}

// A log-in through a second discovery service, whose reply names only an
// address, asks that service's server, not the URL the first service named
// in an earlier log-in of the same dialog: the ID and the password's hash
// go only to the server the current log-in was told of. The first service
// is gone by then, so a request sent there fails the log-in.
TEST_F(LoginSequenceTest, ASecondServiceIsNotAskedAtTheFirstServicesUrl) {
  auto first = std::make_unique<peers::DiscoveryStandInProcess>(DISCOVERY_SCRIPT, 120);
  peers::DiscoveryStandInProcess& second = StandIn({"--no-url"});
  ASSERT_EQ(second.Control("clear"), "ok clear");
  ASSERT_EQ(second.Control("auth-type 9"), "ok auth-type 9");
  // One trust file for both services' test CAs.
  const std::string both = folder_.path() + "/both.pem";
  {
    std::ofstream out(both);
    for (const std::string& pem : {first->ca_file(), second.ca_file()}) out << std::ifstream(pem).rdbuf();
  }
  platform::web::set_ca_file(both);
  worker_ = std::make_unique<WorkerScope>();
  sequence_ = std::make_unique<LoginSequence>(Environment(), TestTexts(), log_.Wake());
  log_.Attach(sequence_.get());
  LoginSequence::Form form;
  form.login_id = "demo";
  form.password = "demo1234";
  login_.Update([&](LoginInfo& r) { r.Address = CString("127.0.0.1:" + std::to_string(first->port())); });
  sequence_->Connect(form);
  ASSERT_TRUE(log_.WaitForEnd());
  ASSERT_TRUE(log_.Accepted());
  first.reset();
  log_.Clear();
  login_.Update([&](LoginInfo& r) { r.Address = CString("127.0.0.1:" + std::to_string(second.port())); });
  sequence_->Connect(form);
  ASSERT_TRUE(log_.WaitForEnd());
  EXPECT_TRUE(log_.Accepted()) << log_.Notice();
  EXPECT_EQ(login_.Copy().server.URL.str(), "");
}

TEST_F(LoginSequenceTest, TimeOutIsReportedAsTimedOut) {
  StepLog& log = LogIn(StandIn(), "https://127.0.0.1:PORT/test/slow", "demo1234", 300);
  EXPECT_EQ(log.Notice(), kT11);
  EXPECT_TRUE(log.ButtonsEnabled());
}

TEST_F(LoginSequenceTest, AcceptedLogInKeepsTheConfigurationAndRecordsTheServer) {
  login_.Update([](LoginInfo& r) { r.Id = "SELF-ID"; });
  StepLog& log = LogIn(StandIn(), "127.0.0.1:PORT", "demo1234");
  ASSERT_TRUE(log.Accepted());
  EXPECT_NE(sequence_->ChannelInfo().str().find("leader=\"yes\""), std::string::npos);
  const LoginInfo info = login_.Copy();
  EXPECT_EQ(info.userId.str(), "demo");
  EXPECT_EQ(info.loginId.str(), "demo");
  EXPECT_EQ(info.server.authType.str(), "9");
  EXPECT_EQ(info.server.Name.str(), "T20 name");
  EXPECT_EQ(info.server.Description.str(), "T21 description");
  EXPECT_EQ(info.server.URL.str(), "https://127.0.0.1:" + std::to_string(StandIn().port()) + "/api/api.svc");
  // The steps in order: lines cleared, buttons disabled, accepted.
  ASSERT_GE(log.steps().size(), 3u);
  EXPECT_EQ(log.steps()[0].kind, LoginStep::kMessages);
  EXPECT_EQ(log.steps()[1].kind, LoginStep::kDisableButtons);
  EXPECT_EQ(log.steps().back().kind, LoginStep::kAccepted);
}

TEST_F(LoginSequenceTest, EmptyFieldsOnlyMoveTheFocusAfterTheSettingsWereWritten) {
  worker_ = std::make_unique<WorkerScope>();
  sequence_ = std::make_unique<LoginSequence>(Environment(), TestTexts(), log_.Wake());
  log_.Attach(sequence_.get());
  struct Case { const char* id; const char* password; LoginStep::Kind focus; } const cases[] = {
      {"", "pw", LoginStep::kFocusLoginId}, {"", "", LoginStep::kFocusLoginId}, {"demo", "", LoginStep::kFocusPassword}};
  for (const Case& c : cases) {
    log_.Clear();
    LoginSequence::Form form;
    form.login_id = c.id;
    form.password = c.password;
    form.remember_id = true;
    sequence_->Connect(form);
    log_.Drain();
    ASSERT_EQ(log_.steps().size(), 2u) << c.id << "/" << c.password;
    EXPECT_EQ(log_.steps()[1].kind, c.focus);
    LoginInfo read;
    LoadSettings(Environment().settings_path, read, true, nullptr);
    EXPECT_EQ(read.SaveID.str(), c.id);
  }
}

}  // namespace
}  // namespace corvala::login::testing
