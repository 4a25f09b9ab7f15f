// The log-in of the real program on an X display (Xvfb in CI) against the
// discovery stand-in, one start per row with the stand-in's failure switched
// on: what the user sees (the board's channel list, or the failure in the
// dialog's message lines, whole), and what the trace log says with debug on
// (the failure code, the web layer's own time of a request that got no
// answer). A second test follows one log-in to a talker with a position:
// the trace holds the log-in's steps and the session's events and no
// secret, and the PTT window's map shows the stand-in's picture.
// Screenshots go to the build tree (login_table/). Skipped without a
// display, xdotool or ffmpeg.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "app/main/tests/main_road_fixture.h"

namespace corvala::main_road {
namespace {

// The login dialog's CONNECT button and its lower message line.
constexpr int kConnectX = 208, kConnectY = 341;
constexpr int kLineLeft = 28, kLineRight = 273, kLowerTop = 196, kLowerBottom = 211;
// The log-in's request time-out, and how far the measured failure may lie
// from it: wide for a loaded machine, narrow enough that a check made once
// a second (a failure after 4 s) is caught.
constexpr int kTimeoutMs = 3000;
constexpr int kEarlyMs = 200, kLateMs = 600;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Pixels of the red message ink in a rectangle of a screenshot.
int RedInk(const std::string& png, int left, int top, int right, int bottom) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  int count = 0;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    for (int y = std::max(top, 0); y < std::min(bottom, h); ++y) {
      for (int x = std::max(left, 0); x < std::min(right, w); ++x) {
        const auto p = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
        if (((p >> 16) & 0xFF) > 160 && ((p >> 8) & 0xFF) < 120 && (p & 0xFF) < 120) ++count;
      }
    }
  }
  cairo_surface_destroy(s);
  return count;
}

// A trace line's time of day in milliseconds ("2026-01-02 10:11:12.345").
long long LineTimeMs(const std::string& line) {
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(R"((\d\d):(\d\d):(\d\d)\.(\d\d\d))"))) return -1;
  return ((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000 + std::stoll(m[4]);
}

// Milliseconds since 1970 as the local time of day in milliseconds.
long long LocalTimeOfDayMs(long long epoch_ms) {
  const std::time_t seconds = static_cast<std::time_t>(epoch_ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000 + epoch_ms % 1000;
}

// The first line of the text that holds every one of the parts.
std::string LineWith(const std::string& text, std::initializer_list<const char*> parts) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    bool all = true;
    for (const char* p : parts) all = all && line.find(p) != std::string::npos;
    if (all) return line;
    start = end + 1;
  }
  return {};
}

class LoginTable : public ProgramTest {
 protected:
  void SetUp() override {
    StartStandIns({MAIN_ROAD_RELAY, MAIN_ROAD_DISCOVERY, std::string(MAIN_ROAD_OUT) + "/work", 600,
                   {"--talker-location", "37.5665|126.9780"}, {"--slow-seconds", "20", "--map-key", "test-map-key"}});
  }

  // A user whose settings switch debug on and name the stand-in as the map
  // service; without the test CA, only the system's trust store.
  UserFolders User(const std::string& name, bool trust_test_ca) {
    const UserFolders user = ProgramTest::User(name, "demo", "demo1234", false, trust_test_ca);
    // [Config] is the file's last section: its keys go on.
    std::ofstream(user.config() + "/Corvala/Corvala.ini", std::ios::app)
        << "debug=1\n[Map]\nHost=" << Address() << "\nKey=test-map-key\n";
    return user;
  }
  static std::string TraceFile(const UserFolders& user) { return user.state() + "/Corvala/Corvala.log"; }

  // CONNECT, repeated until the log-in's first trace line shows it took.
  static bool Connect(const XWindow& login, const UserFolders& user) {
    WaitSettled(login);
    return ClickUntil(login, kConnectX, kConnectY,
                      [&] { return ReadFile(TraceFile(user)).find("[password of") != std::string::npos; });
  }

};

TEST_F(LoginTable, EveryRowEndsAsTheUserExpects) {
  struct Row {
    const char* name;
    const char* control;  // control line for the stand-in ("": none)
    bool trusted;         // the settings name the stand-in's test CA
    int code;             // 0: accepted; else the failure code the trace names
  } const rows[] = {
      {"normal", "", true, 0},
      {"redirect", "fail requestChannels 302", true, 0},
      {"unauthorized", "fail requestChannels 401", true, 401},
      {"no-leader", "fail requestChannels noleader", true, 401},
      {"not-xml", "fail requestServiceDiscovery nonxml", true, 401},
      {"message-without-declaration", "fail requestServiceDiscovery nodecl", true, 0},
      {"slow-service", "fail requestServiceDiscovery slow", true, 12002},
      {"untrusted-certificate", "", false, 12045},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(discovery_->Control("clear"), "ok clear");
    if (*row.control) {
      ASSERT_EQ(discovery_->Control(row.control).rfind("ok", 0), 0u) << row.control;
    }
    const UserFolders user = User(row.name, row.trusted);
    ProgramProcess program(CORVALA_PROGRAM, user);
    ASSERT_GT(program.pid(), 0);
    auto login = WaitForWindow(program.pid(), kLoginW, kLoginH);
    ASSERT_TRUE(login) << program.Log();
    ASSERT_TRUE(Connect(*login, user)) << "CONNECT never took\n" << program.Log();

    if (row.code == 0) {
      EXPECT_TRUE(WaitForWindow(program.pid(), kListW, kListH, kAnswerMs)) << "not logged in";
      continue;
    }
    // The failure reaches the dialog: its code in the trace, its text in
    // the lower line, whole (no ink at the line's right end, where a text
    // too long for the line is cut).
    const std::string code = ": " + std::to_string(row.code);
    std::string fail_line;
    EXPECT_TRUE(PollUntil(
        [&] { return !(fail_line = LineWith(ReadFile(TraceFile(user)), {"OnFailRequest", code.c_str()})).empty(); },
        kAnswerMs + kTimeoutMs))
        << ReadFile(TraceFile(user));
    const std::string shot = ShotPath(std::string("login-") + row.name);
    EXPECT_TRUE(PollUntil(
        [&] {
          return ScreenShot(*login, shot) && RedInk(shot, kLineLeft, kLowerTop, kLineRight, kLowerBottom) > 20;
        },
        5000))
        << "no failure text";
    EXPECT_EQ(RedInk(shot, kLineRight - 3, kLowerTop, kLineRight, kLowerBottom), 0) << "the failure text is cut";
    EXPECT_TRUE(VisibleOfSize(program, kListW, kListH).empty());

    if (row.code == 12002) {
      // From the request's arrival at the service (its clock) to the
      // failure in the log-in (the trace's clock; both the wall clock of
      // this machine), and the web layer's own time of the whole exchange
      // (connection and TLS set-up included).
      const std::string trace = ReadFile(TraceFile(user));
      std::smatch m;
      const std::string response = LineWith(trace, {"response : 12002"});
      ASSERT_TRUE(std::regex_search(response, m, std::regex(R"(after (\d+) ms)"))) << trace;
      const long long exchange_ms = std::stoll(m[1]);
      const std::string arrived = discovery_->Control("slow-arrived");
      ASSERT_EQ(arrived.rfind("slow-arrived ", 0), 0u) << arrived;
      const long long request_ms = LineTimeMs(fail_line) - LocalTimeOfDayMs(std::stoll(arrived.substr(13)));
      std::printf("slow service: the failure came %lld ms after the request arrived; the exchange took %lld ms\n",
                  request_ms, exchange_ms);
      EXPECT_GE(request_ms, kTimeoutMs - kEarlyMs);
      EXPECT_LE(request_ms, kTimeoutMs + kLateMs);
      EXPECT_GE(exchange_ms, kTimeoutMs - kEarlyMs);
      EXPECT_LE(exchange_ms, kTimeoutMs + kLateMs);
    }
  }
  discovery_->Control("clear");
}

// Offsets in the board and the PTT window.
constexpr int kArrowX = 223, kArrowY = 131;  // the first tile's PTT-window arrow
constexpr int kMapButtonX = 31, kMapButtonY = 149;

TEST_F(LoginTable, DebugTraceHoldsTheLogInAndTheSessionAndNoSecretAndTheMapShowsThePicture) {
  ASSERT_EQ(discovery_->Control("clear"), "ok clear");
  const UserFolders user = User("traced", true);
  ProgramProcess program(CORVALA_PROGRAM, user);
  ASSERT_GT(program.pid(), 0);
  auto login = WaitForWindow(program.pid(), kLoginW, kLoginH);
  ASSERT_TRUE(login) << program.Log();
  ASSERT_TRUE(Connect(*login, user));
  auto list = WaitForWindow(program.pid(), kListW, kListH, kAnswerMs);
  ASSERT_TRUE(list) << "not logged in\n" << program.Log();
  WaitSettled(*list);
  // Channels 100 and 300 (one-time password).
  for (int row : {0, 2}) {
    Click(*list, 28, 110 + 25 * row);
    Click(*list, 236, 20);
  }
  Click(*list, 234, 266);  // OK
  for (const char* channel : {"100", "300"}) {
    EXPECT_TRUE(PollUntil(
        [&] { return (relay_->Control(std::string("members ") + channel) + " ").find(" demo ") != std::string::npos; },
        kAnswerMs))
        << "never joined " << channel;
  }
  auto main = WaitForWindow(program.pid(), kMainW, kMainH);
  ASSERT_TRUE(main);

  // The talker, with a position, in the channel's PTT window; its map.
  Click(*main, kArrowX, kArrowY);
  auto ptt = WaitForWindow(program.pid(), kPttW, kPttH);
  ASSERT_TRUE(ptt) << "no PTT window";
  ASSERT_EQ(relay_->Control("talk 8"), "ok talk");
  EXPECT_TRUE(PollUntil([&] { return relay_->Control("holder 100") == "holder talker2"; }, kAnswerMs));
  WaitSettled(*ptt);
  EXPECT_TRUE(ScreenShot(*ptt, ShotPath("ptt-talker-with-position")));
  std::optional<XWindow> map;
  EXPECT_TRUE(ClickUntil(*ptt, kMapButtonX, kMapButtonY, [&] {
    for (const XWindow& w : VisibleWindows(program.pid())) {
      if (w.w >= 440 && w.w < 460 && w.h >= 350 && w.h < 390) map = w;
    }
    return map.has_value();
  })) << "no map view";
  if (map) {
    WaitSettled(*map);
    EXPECT_TRUE(ScreenShot(*map, ShotPath("map-view")));
    // The stand-in's picture: light land (0xE8E4D8) with a grey grid.
    const std::uint32_t land = ScreenPixel(*map, map->w / 2 + 13, map->h / 2 + 17);
    EXPECT_EQ(land, 0xE8E4D8u) << std::hex << land;
  }

  // The trace: the log-in's steps and the session's events; no secret.
  const std::string trace = ReadFile(TraceFile(user));
  for (const char* step : {"[password of", "OnReciveServerInfo", "ServerLogin", "OnReciveChannelInfo", "request : 3",
                           "evt=", "map ready"}) {
    EXPECT_NE(trace.find(step), std::string::npos) << step;
  }
  std::string secrets = Shell("printf demo1234 | md5sum | cut -d' ' -f1");
  secrets.erase(secrets.find_last_not_of("\n") + 1);
  std::vector<std::string> forbidden = {"demo1234", secrets, "ZGVtbzEyMzQ="};
  const std::string otps = discovery_->Control("otps 300");  // "otps X Y ..."
  EXPECT_GT(otps.size(), std::string("otps ").size()) << "no one-time password was issued";
  for (std::size_t at = otps.find(' '); at != std::string::npos;) {
    const std::size_t next = otps.find(' ', at + 1);
    const std::string otp = otps.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    if (!otp.empty()) forbidden.push_back(otp);
    at = next;
  }
  for (const std::string& secret : forbidden) {
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(trace.find(secret), std::string::npos) << "the trace holds a secret: " << secret;
  }
  EXPECT_TRUE(ScreenShot(*main, ShotPath("board-traced")));
}

}  // namespace
}  // namespace corvala::main_road
