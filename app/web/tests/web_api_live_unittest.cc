// The web API requests through the worker to the discovery stand-in: what
// the requests carry is what the service understands.
#include <filesystem>
#include <mutex>
#include <condition_variable>

#include "app/web/tests/stand_in_fixture.h"
#include "app/web/web_api.h"
#include "common/md5.h"

namespace {

using corvala_web_test::StandInTest;

// A slot for one reply, handed from the worker's thread to the test's. A second reply before Wait
// would overwrite the first, so the tests send one request, wait, and then send the next.
struct Replies {
  std::mutex mutex;
  std::condition_variable changed;
  int status = 0;
  std::string body;
  std::vector<unsigned char> picture;
  bool done = false;

  void Set(int s, std::string b) {
    std::lock_guard<std::mutex> lock(mutex);
    status = s;
    body = std::move(b);
    done = true;
    changed.notify_all();
  }
  // A reply that came before this call is not lost, since done is already set. Clearing done makes
  // the next call wait for the next reply. There is no time limit here: a request that never calls
  // back would hang the test.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return done; });
    done = false;
  }
};

void OnReply(int status, std::string body, void* user) { static_cast<Replies*>(user)->Set(status, std::move(body)); }
// The picture is stored before Set, because Set marks the reply as done and wakes the test. The
// lock taken there also makes the picture visible to the waiting thread.
void OnMap(int status, int size, unsigned char* data, std::string, void* user) {
  auto* r = static_cast<Replies*>(user);
  r->picture.assign(data, data + size);
  r->Set(status, "");
}

class WebApiLiveTest : public StandInTest {
 protected:
  // Callbacks and time-out are in place before the worker starts, and the worker runs before it
  // becomes the shared one.
  void SetUp() override {
    for (int kind = 0; kind < CHttpThread::kKinds; ++kind) worker_.SetCallback(kind, OnReply);
    worker_.SetTimeout(5000);
    ASSERT_TRUE(worker_.Start());
    SetSharedHttpThread(&worker_);
    folder_ = std::filesystem::temp_directory_path() / ("webapi-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  // The shared pointer goes first, so no new request can arrive through it. Stopping here matters:
  // replies_ is declared after worker_ and so is destroyed before it, and a callback still running
  // then would write into a dead object.
  void TearDown() override {
    SetSharedHttpThread(nullptr);
    worker_.Stop();
    std::filesystem::remove_all(folder_);
  }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port()) + "/api/api.svc"; }

  CHttpThread worker_;
  Replies replies_;
  std::filesystem::path folder_;
};

TEST_F(WebApiLiveTest, TheServiceUnderstandsEveryRequest) {
  // The service is given the MD5 text of the password, not the password itself; the wrong password
  // row sends another text in its place.
  const std::string agent = "Windows/1.0.0.1", hash = zelbase::md5_text_digest("demo1234");
  const std::string port_text = std::to_string(port());
  struct Case {
    const char* name;
    // A callable rather than a result, so that each request is sent when its row's turn comes and
    // replies_ holds one reply at a time.
    std::function<int()> request;
    const char* expected;  // found in the reply
  } cases[] = {
      {"discovery", [&] { return RequestServiceDiscovery(agent, "127.0.0.1", &replies_, port_text); },
       "<Service authType=\"9\">"},
      {"channels", [&] { return RequestChannels(agent, "127.0.0.1", &replies_, port_text, "demo", hash); },
       "<isError>n</isError>"},
      {"channels by URL", [&] { return RequestChannelsURL(agent, &replies_, Url(), "demo", hash); },
       "<QrxChannelConfig>"},
      {"wrong password", [&] { return RequestChannelsURL(agent, &replies_, Url(), "demo", "0123"); },
       "<isError>y</isError>"},
      {"channel file", [&] { return RequestChannelFile(port_text, agent, &replies_, "127.0.0.1"); },
       "<RoleList name=\"dispatcher\""},
      {"one-time password", [&] { return RequestOTP(agent, &replies_, Url(), "demo", hash, "300"); }, "<OTP2>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 1 says that the request was queued; its outcome comes through replies_.
    ASSERT_EQ(c.request(), 1);
    replies_.Wait();
    // The wrong password also answers 200: the refusal is in the XML, as isError y.
    EXPECT_EQ(replies_.status, 200);
    EXPECT_NE(replies_.body.find(c.expected), std::string::npos) << replies_.body.substr(0, 300);
  }
}

// A channel request is never redirected by the layer itself: each 302
// reaches the caller with its header block, and following it is a new
// request that carries what the caller gives it.
TEST_F(WebApiLiveTest, ChannelRedirectsReachTheCallerWithTheirHeaderBlock) {
  const std::string agent = "Windows/1.0.0.1", hash = zelbase::md5_text_digest("demo1234");
  const std::string target = "https://127.0.0.1:" + std::to_string(port()) + "/api/redirected.svc";
  struct Case {
    const char* mode;
    bool location;     // the header block names the target
    int status_there;  // status of the request sent to the target
  } cases[] = {
      {"302", true, 200},
      {"302-loop", true, 302},
      {"302-nolocation", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Removes what an earlier row set and recorded, which is why the count below is 1 in both rows
    // that reach the target.
    ASSERT_EQ(server_->Control("clear"), "ok clear");
    ASSERT_EQ(server_->Control(std::string("fail requestChannels ") + c.mode),
              std::string("ok fail requestChannels ") + c.mode);
    ASSERT_EQ(RequestChannels(agent, "127.0.0.1", &replies_, std::to_string(port()), "demo", hash), 1);
    replies_.Wait();
    EXPECT_EQ(replies_.status, 302);
    // With start position 0, rfind can match at the very beginning alone, which makes this a
    // prefix test.
    EXPECT_EQ(replies_.body.rfind("HTTP/1.1 302 ", 0), 0u) << replies_.body;
    EXPECT_EQ(replies_.body.find("\r\nLocation: " + target + "\r\n") != std::string::npos, c.location) << replies_.body;
    // Without a Location there is no target to send a second request to.
    if (!c.location) continue;
    ASSERT_EQ(RequestChannelsURL(agent, &replies_, target, "demo", hash), 1);
    replies_.Wait();
    EXPECT_EQ(replies_.status, c.status_there);
    // The ID and the password hash arrive at the target because the second request was built with
    // them.
    EXPECT_EQ(server_->Control("redirected"), "redirected 1 127.0.0.1 requestChannels ID=yes hashedPassword=yes");
  }
  EXPECT_EQ(server_->Control("clear"), "ok clear");
}

TEST_F(WebApiLiveTest, SoundsArriveAsAZipFileAndTheMapAsAPicture) {
  const std::string zip = (folder_ / "customSound.zip").string();
  // The list of sounds belongs to the process. RequestFile takes its entries from there, so
  // leftovers of other tests are cleared first.
  CustomSoundRequests().Clear();
  CustomSoundRequests().Add(2, "8");
  ASSERT_EQ(RequestFile(zip, "Windows/1", &replies_, Url()), 1);
  replies_.Wait();
  EXPECT_EQ(replies_.status, 200);
  // For a request into a file the callback's body is the file name.
  EXPECT_EQ(replies_.body, zip);
  ASSERT_TRUE(std::filesystem::exists(zip));
  EXPECT_GT(std::filesystem::file_size(zip), 100u);

  SetStaticMapService("127.0.0.1:" + std::to_string(port()), "Tq4mWx8Rb2Lk7Vn3Hd9Ps6Gf1Zc5Ye0Ju_Oa-Ni");
  const std::string png = (folder_ / "map.png").string();
  ASSERT_EQ(RequestStaticMap("37.5", png, &worker_, &replies_, "127.0", 16, OnMap), 1);
  replies_.Wait();
  SetStaticMapService("maps.googleapis.com", "Tq4mWx8Rb2Lk7Vn3Hd9Ps6Gf1Zc5Ye0Ju_Oa-Ni");
  EXPECT_EQ(replies_.status, 200);
  ASSERT_GT(replies_.picture.size(), 8u);
  // A PNG file starts with one non-text byte and then these three letters. The size check before
  // it keeps the range inside the picture.
  EXPECT_EQ(std::string(replies_.picture.begin() + 1, replies_.picture.begin() + 4), "PNG");
  // The callback's bytes and the saved file are two copies of one answer, so their sizes must
  // agree.
  EXPECT_EQ(std::filesystem::file_size(png), replies_.picture.size());
}

}  // namespace
