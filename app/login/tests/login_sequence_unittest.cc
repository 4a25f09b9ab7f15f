// The log-in sequence against the discovery web-service stand-in, without
// windows: every kind of address, service and failure ends in the notice
// the dialog must show, with its buttons usable again.
#include <gtest/gtest.h>

#include <string>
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

struct Row {
  const char* name;
  std::vector<std::string> stand_in;  // start options of the stand-in
  std::string address;                // "PORT" is replaced by the stand-in's port
  std::string password;
  std::string expected;               // kAccepted or "upper|lower"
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
  const std::vector<std::string> plain;
  const Row rows[] = {
      {"URL", plain, "https://127.0.0.1:PORT/api/api.svc", "demo1234", kAccepted},
      {"IP:port", plain, "127.0.0.1:PORT", "demo1234", kAccepted},
      {"host:port", plain, "localhost:PORT", "demo1234", kAccepted},
      {"wrong password, authType 9", plain, "127.0.0.1:PORT", "wrong", kT12},
      {"bad text", plain, "not a host!", "demo1234", kT13},
      {"port out of range", plain, "127.0.0.1:99999", "demo1234", kT13},
      {"path in a host name", plain, "evil.example/x?y", "demo1234", kT13},
      {"no address", plain, "", "demo1234", "T38 no address|T39 set one"},
      {"discovery 401", plain, "https://127.0.0.1:PORT/test/unauthorized", "demo1234", kT12},
      {"discovery reset", plain, "https://127.0.0.1:PORT/test/reset", "demo1234", kT11},
      {"discovery not XML", plain, "https://127.0.0.1:PORT/test/nonxml", "demo1234", kT12},
      {"discovery 404", plain, "https://127.0.0.1:PORT/nowhere", "demo1234", kT13},
      {"authType other: no hash needed", {"--auth-type", "1"}, "127.0.0.1:PORT", "anything", kAccepted},
      {"authType empty: the channel list file", {"--auth-type", "", "--no-url"}, "127.0.0.1:PORT", "x", kAccepted},
      {"server without URL: IP and port", {"--no-url"}, "127.0.0.1:PORT", "demo1234", kAccepted},
      {"channels 401", {"--fail", "requestChannels=401"}, "127.0.0.1:PORT", "demo1234", kT12},
      {"channels reset", {"--fail", "requestChannels=reset"}, "127.0.0.1:PORT", "demo1234", kT11},
      {"channels not XML: no leader", {"--fail", "requestChannels=nonxml"}, "127.0.0.1:PORT", "demo1234", kT12},
      {"channels error envelope", {"--fail", "requestChannels=error"}, "127.0.0.1:PORT", "demo1234", kT12},
      // The stand-in's 302 answers every request, the redirected one too:
      // the log-in gives up after five redirects.
      {"channels 302 every time", {"--fail", "requestChannels=302"}, "127.0.0.1:PORT", "demo1234", kT13},
      {"channels empty 200: code below 100", {"--fail", "requestChannels=empty"}, "127.0.0.1:PORT", "demo1234",
       kT13},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    log_.Clear();
    StepLog& log = LogIn(StandIn(row.stand_in), row.address, row.password);
    EXPECT_EQ(log.Accepted() ? kAccepted : log.Notice(), row.expected);
    if (row.expected != kAccepted) {
      EXPECT_TRUE(log.ButtonsEnabled());
    }
    sequence_.reset();
    worker_.reset();
  }
}

TEST_F(LoginSequenceTest, TimeOutIsReportedAsTimedOut) {
  StepLog& log = LogIn(StandIn({"--slow-seconds", "20"}), "https://127.0.0.1:PORT/test/slow", "demo1234", 300);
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
