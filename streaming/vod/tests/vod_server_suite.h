// A test suite that plays media of a "vod" folder through the whole
// streaming server, started once for the suite. The process holds one
// streaming-server object, so a test program holds one such suite.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "streaming/server/server_api.h"
#include "streaming/server/tests/loopback_exchange.h"
#include "streaming/server/tests/temp_folder.h"
#include "streaming/server/tests/test_server.h"
#include "streaming/vod/vod_man.h"

class VodServerSuite : public testing::Test {
 protected:
  static constexpr std::uint32_t kHttpServer = 0x8;

  // The suite's folder and the empty "vod" folder in it, whose path this
  // gives; called first by the suite's set-up.
  static std::string MakeVodFolder() {
    SetVodManagerFactory(&MakeVodMan);
    root_ = new TempFolder();
    const std::string vod = root_->file("vod");
    std::filesystem::create_directories(vod);
    return vod;
  }
  // Starts the servers of `mask` with `config` as config.ini; the HTTP
  // server's port too, when the mask names it.
  static bool StartServer(std::uint32_t mask, const std::string& config) {
    started_ = StartTestServer(mask, root_->write("config.ini", config), &port_,
                               (mask & kHttpServer) != 0 ? &http_port_ : nullptr);
    return started_;
  }
  static void TearDownTestSuite() {
    if (started_) streamserver_Stop();
    started_ = false;
    delete root_;
    root_ = nullptr;
  }
  void SetUp() override {
    if (!started_) GTEST_SKIP() << "ffmpeg could not make the media, or the server did not start";
  }
  // The VOD sessions the server counts and the requests waiting in its
  // openers' queues, from its status page (which needs the HTTP server);
  // false when the page cannot be read.
  static bool VodCounts(int* sessions, int* queued, std::string* page) {
    *page = Exchange(http_port_, "GET /info?mod=vodserver HTTP/1.0\r\n\r\n");
    std::size_t at = page->find("<vodserver ");
    if (at == std::string::npos || (at = page->find(" cur='", at)) == std::string::npos) return false;
    *sessions = std::atoi(page->c_str() + at + 6);
    *queued = 0;
    for (at = page->find(" Q='"); at != std::string::npos; at = page->find(" Q='", at + 1)) {
      *queued += std::atoi(page->c_str() + at + 4);
    }
    return true;
  }
  // Waits (20 s at most) until two readings 20 ms apart give `sessions`
  // sessions and `queued` waiting requests. A viewer's session is released
  // once the server has handled its leaving, which, on a busy machine, can
  // come after the viewer's next request.
  static ::testing::AssertionResult VodCountsAre(int sessions, int queued) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int agreed = 0, s = -1, q = -1;
    std::string page;
    while (agreed < 2 && std::chrono::steady_clock::now() < deadline) {
      agreed = VodCounts(&s, &q, &page) && s == sessions && q == queued ? agreed + 1 : 0;
      if (agreed < 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (agreed >= 2) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the status page says: " << page;
  }
  static std::string Url(const std::string& name) {
    return "rtsp://127.0.0.1:" + std::to_string(port_) + "/vod/" + name;
  }

  static inline TempFolder* root_ = nullptr;
  static inline int port_ = 0;
  static inline int http_port_ = 0;
  static inline bool started_ = false;
};
