// The worker's trace lines name each exchange but carry no body, password
// hash, one-time password or map key.
#include <log4cxx/fileappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/simplelayout.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/web/tests/stand_in_fixture.h"
#include "app/web/web_api.h"

namespace {

using corvala_web_test::StandInTest;

// Atomic because the worker's thread counts up while the test's thread reads.
std::atomic<int> replies{0};
// Ignores the user value, which is why the requests below can pass nullptr for it.
void OnReply(int, std::string, void*) { replies++; }

class HttpTraceTest : public StandInTest {};

TEST_F(HttpTraceTest, TraceLinesHoldNoSecrets) {
  const std::string log = ::testing::TempDir() + "/trace-" + std::to_string(getpid()) + ".log";
  log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("main");
  // The last argument turns appending off, so the log starts empty.
  log4cxx::AppenderPtr appender =
      std::make_shared<log4cxx::FileAppender>(std::make_shared<log4cxx::SimpleLayout>(), log, false);
  logger->addAppender(appender);
  logger->setLevel(log4cxx::Level::getTrace());

  CHttpThread worker;
  worker.SetTrace(true);
  for (int kind = 0; kind < CHttpThread::kKinds; ++kind) worker.SetCallback(kind, OnReply);
  ASSERT_TRUE(worker.Start());
  // The requests that name no worker go to the shared one, so it has to be set before them.
  SetSharedHttpThread(&worker);
  const std::string url = "https://127.0.0.1:" + std::to_string(port()) + "/api/api.svc";
  RequestOTP("Windows/1", nullptr, url, "demo", "5ecre7hash5ecre7hash5ecre7hash00", "300");
  SetStaticMapService("127.0.0.1:" + std::to_string(port()), "Map5ecretKey");
  RequestStaticMap("37.5", "", &worker, nullptr, "127.0", 16, nullptr);
  RequestChannelFile(std::to_string(port()), "Windows/1", nullptr, "127.0.0.1");
  while (replies < 2) std::this_thread::yield();  // the map request has no callback; it ran before the file
  // Stopped before the log is read, so that the exchanges have finished writing their lines.
  worker.Stop();
  SetSharedHttpThread(nullptr);
  // The map service is a setting of the whole process; later tests expect the default host.
  SetStaticMapService("maps.googleapis.com", "Tq4mWx8Rb2Lk7Vn3Hd9Ps6Gf1Zc5Ye0Ju_Oa-Ni");
  // The logger outlives this test, so the appender is detached and then closed before its file is
  // read.
  logger->removeAppender(appender);
  appender->close();

  std::ifstream in(log);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  std::filesystem::remove(log);
  // These three checks come first: an empty log would pass the search for secrets without proving
  // anything.
  EXPECT_NE(text.find("request : 3 127.0.0.1 /api/api.svc ["), std::string::npos) << text;
  EXPECT_NE(text.find("/maps/api/staticmap?..."), std::string::npos) << text;
  EXPECT_NE(text.find("response : 200 ["), std::string::npos) << text;
  // Covers the hash and key passed in above as well as pieces of request and reply bodies.
  for (const char* secret : {"5ecre7hash", "Map5ecretKey", "<OTP>", "OTP2", "Message=", "QrxChannelConfig"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
