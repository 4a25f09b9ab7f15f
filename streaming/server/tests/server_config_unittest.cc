/*
 * Tests write small INI or XML texts into a temporary folder, load them through the server's
 * configuration, deny-list and channel classes, and compare what comes back with literal values.
 * The fixture points the program's folder, a process-wide setting, at that temporary folder, so
 * relative names and log paths resolve inside it. It must be set before a load and replaced before
 * the folder goes away. Most expectations concern the edges: defaults, clamping, letter case,
 * empty list entries, reloads and refused input.
 */
#include "streaming/server/server_config.h"

#include <arpa/inet.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "streaming/server/channel_config.h"
#include "streaming/server/deny_ip_list.h"
#include "streaming/server/tests/temp_folder.h"

namespace {

class ServerConfigTest : public ::testing::Test {
 protected:
  // The folder is set through a static call, so it outlives each CServerConfig; TearDown replaces
  // it while dir_ still exists, since fixture members are destroyed only afterwards.
  void SetUp() override { CServerConfig::SetExeFolderForTest(dir_.path()); }
  void TearDown() override { CServerConfig::SetExeFolderForTest(""); }
  // Uses a fresh CServerConfig for each text, so values from an earlier call cannot leak into the
  // next, although the same config.ini is written again.
  tServerSettings LoadText(const std::string& ini) {
    CServerConfig config;
    config.Load(dir_.write("config.ini", ini));
    return config.Get();
  }
  TempFolder dir_;
};

// One table row: the text to load, a reader that picks a single integer out of the settings, and
// the value it must give. The name only labels a failure.
struct IniCase {
  const char* name;
  const char* ini;
  std::function<int(const tServerSettings&)> read;
  int expected;
};

TEST_F(ServerConfigTest, IntegerKeysTakeDefaultsAndClamps) {
  // An empty text checks the default; the other rows mostly sit just outside a limit, so
  // rtsp.port=70000 gives 60000 and 0 gives 1. The lower-case section with an upper-case key shows
  // that INI names match regardless of case. Timeout has no lower clamp and stays 0. The svclog
  // row packs two fields into one number: level 1 and cycle 10 read as 1 * 100 + 10 = 110.
  const IniCase cases[] = {
      {"rtsp.port default", "", [](auto& s) { return s.rtsp.port; }, 43554},
      {"rtsp.port above", "[SS_RTSPSVR]\nrtsp.port=70000\n", [](auto& s) { return s.rtsp.port; }, 60000},
      {"rtsp.port zero", "[SS_RTSPSVR]\nrtsp.port=0\n", [](auto& s) { return s.rtsp.port; }, 1},
      {"rtsp taskthread", "[SS_RTSPSVR]\ntaskthread=99\n", [](auto& s) { return s.rtsp.taskthread; }, 32},
      {"rtsp taskthread neg", "[ss_rtspsvr]\nTASKTHREAD=-4\n", [](auto& s) { return s.rtsp.taskthread; }, 0},
      {"maxsession", "[SS_RTSPSVR]\nrtsp.maxsession=9000\n", [](auto& s) { return s.rtsp.maxsession; }, 5000},
      {"timeout unclamped", "[SS_RTSPSVR]\ntimeout=0\n", [](auto& s) { return s.rtsp.timeout; }, 0},
      {"vod waitingLimit", "[SS_VOD]\nwaitingLimit=5\n", [](auto& s) { return s.vod.waitingLimit; }, 10},
      {"vod opener", "[SS_VOD]\nopenerThread=17\n", [](auto& s) { return s.vod.openerThread; }, 16},
      {"http taskthread", "[SS_HTTP]\ntaskthread=500\n", [](auto& s) { return s.http.taskthread; }, 128},
      {"http webFlag default", "", [](auto& s) { return s.http.webFlag; }, -1},
      {"http maxMsg", "", [](auto& s) { return s.http.maxMsg; }, 2097152},
      {"src taskthread", "[SS_SRC]\ntaskthread=20\n", [](auto& s) { return s.src.taskthread; }, 16},
      {"relay reconnect", "[SS_RTSPCLT]\nmaxReconnect=7\n", [](auto& s) { return s.relay.maxReconnect; }, 7},
      {"log level clamp", "[SS_RTSPSVR]\nsvclog.level=9\n", [](auto& s) { return s.rtsp.svclog.level; }, 6},
      {"log partition clamp", "[SS_VOD]\nvodlog.partition=-2\n", [](auto& s) { return s.vod.vodlog.partition; }, 0},
      {"svclog defaults", "", [](auto& s) { return s.rtsp.svclog.level * 100 + s.rtsp.svclog.cycle; }, 110},
      {"internalPort", "", [](auto& s) { return s.internalPort; }, 7002},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, c.read(LoadText(c.ini))) << c.name;
}

TEST_F(ServerConfigTest, TextKeysAndFolders) {
  const std::string long_value(300, 'x');
  auto s = LoadText("[Server]\nname=" + long_value + "\n[SS_HTTP]\nhttp.bindip=127.0.0.1\n");
  // Text is cut, not rejected: of 300 characters the first 255 remain.
  EXPECT_EQ(long_value.substr(0, 255), s.name);
  EXPECT_EQ("127.0.0.1", s.http.bindip);
  EXPECT_EQ("s", s.rtsp.sessionlog.fileName);
  EXPECT_EQ("client", s.relay.connectlog.fileName);
  // Without a documentRoot key the root is "." joined to the program's folder, and the trailing
  // "/." is kept because this path is not normalised.
  EXPECT_EQ(dir_.path() + "/.", s.documentRoot);

  // {{LOGBASE}} takes the documentRoot, made absolute against the
  // program's folder; the error log's path is normalised.
  s = LoadText("[System]\ndocumentRoot=data\n[SS_MAIN]\nerrlog.path={{LOGBASE}}\\log\\.\\x\\..\n"
               "[SS_HTTP]\nweblog.path={{LOGBASE}}\\web\n");
  // Backslashes become slashes, then "/data/log/./x/.." collapses to "/data/log".
  EXPECT_EQ(dir_.path() + "/data/log", s.errlog.path);
  EXPECT_EQ(dir_.path() + "/data/web", s.http.weblog.path);
  EXPECT_FALSE(std::filesystem::exists(s.errlog.path));  // not enabled: no folder

  // An enabled log gets its folder, even one no component opens.
  s = LoadText("[System]\ndocumentRoot=" + dir_.path() + "/abs\n[SS_RTSPSVR]\naccesslog.enable=1\n"
               "accesslog.path={{LOGBASE}}/a/b\n");
  // An absolute documentRoot is used as it stands rather than joined to the program's folder, and
  // both missing levels, a and b, are created.
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() + "/abs/a/b"));
}

TEST_F(ServerConfigTest, PublishPointsAreOnlyAdded) {
  CServerConfig config;
  // The list has an empty middle entry, which must not become a point, and "vod" has no section of
  // its own, so it exists with type 0.
  config.Load(dir_.write("config.ini", "[publish]\nname=live,,vod\n[live]\ntype=2\npath=/p\n"));
  int type = -1;
  std::string path;
  // ASSERT rather than EXPECT, because type and path are meaningful only after a successful find.
  ASSERT_TRUE(config.FindPublishPoint("live", &type, &path));
  EXPECT_EQ(2, type);
  EXPECT_EQ("/p", path);
  EXPECT_TRUE(config.FindPublishPoint("vod", &type, &path));
  EXPECT_EQ(0, type);
  EXPECT_FALSE(config.FindPublishPoint("", &type, &path));
  // Point names are case-sensitive, unlike INI sections and keys.
  EXPECT_FALSE(config.FindPublishPoint("LIVE", &type, &path));

  // A reload keeps existing points as they were and adds new names.
  dir_.write("config.ini", "[publish]\nname=live,extra\n[live]\ntype=9\n[Service]\nvodlist_api=http://x/list\n");
  config.Load("");
  ASSERT_TRUE(config.FindPublishPoint("live", &type, &path));
  // The file now says type=9, but the point keeps the 2 from the first load; code that needs a
  // changed type cannot get it by reloading.
  EXPECT_EQ(2, type);
  EXPECT_TRUE(config.FindPublishPoint("extra", &type, &path));
  std::string api;
  EXPECT_TRUE(config.GetServiceValue("vodlist_api", &api));
  EXPECT_EQ("http://x/list", api);
  EXPECT_FALSE(config.GetServiceValue("vodstart_api", &api));
}

TEST_F(ServerConfigTest, PortsIdentityAndDisabledServers) {
  CServerConfig config;
  config.Load(dir_.write("config.ini", "[SS_RTSPSVR]\nrtsp.port=5000\n"));
  EXPECT_EQ("Darvik/1.1.2 (Quorvane Streaming Server; windowsNT 5.1)", config.Identity());
  // A zero port means "leave as configured", so 5000 from the file survives while the two non-zero
  // ports replace their settings.
  config.SetPorts(0, 7000, 8080);
  EXPECT_EQ(5000, config.Get().rtsp.port);
  EXPECT_EQ(7000, config.Get().rtsp.rtpPort);
  EXPECT_EQ(8080, config.Get().http.port);
  config.DisableServer(ServerPart::kVod);
  // A disabled server is expressed as zero task threads.
  EXPECT_EQ(0, config.Get().vod.taskthread);
  // A null second argument leaves its place in the identity text empty instead of failing.
  config.SetIdentity("Host", nullptr);
  EXPECT_EQ("Host (; WindowsNT/5.0)", config.Identity());
}

TEST_F(ServerConfigTest, DenyListTakesDottedAddressesOnly) {
  struct Case {
    const char* ini;
    std::vector<const char*> denied;
    std::vector<const char*> allowed;
  } cases[] = {
      {"[DENYIPLIST]\ncount=3\nIP0=10.0.0.1\nIP1=bad\n", {"10.0.0.1"}, {"10.0.0.2"}},
      {"[DENYIPLIST]\ncount=0\nIP0=10.0.0.1\n", {}, {"10.0.0.1"}},
      {"[DENYIPLIST]\ncount=1\nIP0=1.2.3.4\nIP1=5.6.7.8\n", {"1.2.3.4"}, {"5.6.7.8"}},
      // Shortened, octal, hexadecimal and out-of-range forms are not addresses.
      {"[DENYIPLIST]\ncount=5\nIP0=10.1\nIP1=010.0.0.1\nIP2=0x7f.0.0.1\nIP3=1.2.3.256\nIP4= 9.9.9.9 \n",
       {"9.9.9.9"},
       {"10.0.0.1", "8.0.0.1", "127.0.0.1"}},
      {"[DENYIPLIST]\ncount=2000000000\nIP7=7.7.7.7\n", {"7.7.7.7"}, {}},
  };
  for (const auto& c : cases) {
    CDenyIpList list;
    list.Load(dir_.write("deny.ini", c.ini));
    for (const char* ip : c.denied) EXPECT_TRUE(list.IsDenied(inet_addr(ip))) << c.ini << " " << ip;
    for (const char* ip : c.allowed) EXPECT_FALSE(list.IsDenied(inet_addr(ip))) << c.ini << " " << ip;
    // The size check catches entries that were stored under an address the two lists do not probe.
    EXPECT_EQ(c.denied.size(), list.Count()) << c.ini;
  }
  CDenyIpList list;  // no file beside the program: empty
  EXPECT_EQ(0u, list.Count());
}

// Adds nothing to the fixture; it groups the channel tests under their own name with the same
// temporary program folder.
class ChannelConfigTest : public ServerConfigTest {};

TEST_F(ChannelConfigTest, IniChannels) {
  // Channel "b" is listed under two sections, one entry is empty, and "missing" has no section.
  // Duplicates and empties are dropped, which leaves a, b and missing: three channels, the last
  // with zero values.
  dir_.write("chan.ini",
             "[System]\nMaxSession=40\n[Live]\nchannels=a,b\n[NetCam]\nchannels=b,,missing\n"
             "[a]\nSourceURI1=rtsp://cam/a\nSourceAddress1=10.0.0.5\nSourcePort1=8554\n"
             "SourceAuthKey1=user\nSourceAuthKey2=secret\n[b]\nSourceType=3\n");
  CChannelConfig config;
  // The bare name is looked up in the program's folder; the current folder is not changed here,
  // unlike in the XML test.
  ASSERT_TRUE(config.Load("chan.ini"));
  EXPECT_EQ(40u, config.MaxSession());
  EXPECT_EQ(3u, config.Count());
  tChannelEntry e;
  ASSERT_TRUE(config.Find("a", &e));
  EXPECT_EQ(2, e.kind);
  EXPECT_EQ("rtsp://cam/a", e.sourceUri);
  EXPECT_EQ(8554, e.sourcePort);
  EXPECT_EQ("secret", e.sourceAuthKey2);
  ASSERT_TRUE(config.Find("b", &e));
  EXPECT_EQ(3, e.sourceType);
  ASSERT_TRUE(config.Find("missing", &e));
  EXPECT_EQ(0, e.sourcePort);
  EXPECT_FALSE(config.Find("A", &e));
}

TEST_F(ChannelConfigTest, XmlChannels) {
  const std::string xml = dir_.write(
      "chan.xml",
      "<?xml version='1.0'?><Root><Channels>"
      "<VOD><Channel><Name>group/cam1</Name><SourceURI1>rtsp://x/y</SourceURI1></Channel>"
      "<Channel><Name>file1</Name><SourceURI1>/media/a.mp4</SourceURI1><AuthType>1</AuthType></Channel></VOD>"
      "<Live><Channel><Name>other/cam1</Name><SourcePort1>9</SourcePort1></Channel><!-- note -->"
      "<Channel><Name>a/b/c</Name></Channel></Live></Channels></Root>");
  // The XML file is named as it is, relative to the current folder.
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  CChannelConfig config;
  const bool loaded = config.Load("chan.xml");
  // The current folder belongs to the whole process, so it is restored before the assertion, which
  // would otherwise return early and leave later tests in a deleted folder.
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(loaded);
  tChannelEntry e;
  // The lookup key is the name after its first slash, so "group/cam1" and "other/cam1" collide on
  // "cam1" and the earlier one is kept. "a/b/c" is likewise found as "b/c", giving three channels
  // from four elements.
  ASSERT_TRUE(config.Find("cam1", &e));
  EXPECT_EQ(2, e.kind);  // an RTSP source is relayed even under VOD
  EXPECT_EQ("group/cam1", e.name);
  ASSERT_TRUE(config.Find("file1", &e));
  EXPECT_EQ(1, e.kind);
  EXPECT_EQ(1, e.authType);
  EXPECT_TRUE(config.Find("b/c", &e));
  EXPECT_EQ(3u, config.Count());
}

TEST_F(ChannelConfigTest, RefusedFilesLeaveTheRegistryEmpty) {
  dir_.write("good.ini", "[Live]\nchannels=a\n[a]\nSourcePort1=1\n");
  dir_.write("chan.INI", "[Live]\nchannels=a\n");
  dir_.write("badnum.ini", "[Live]\nchannels=a\n[a]\nSourcePort1=12x\n");
  dir_.write("neg.ini", "[Live]\nchannels=a\n[a]\nSourceType=-1\n");
  dir_.write("huge.ini", "[Live]\nchannels=a\n[a]\nSourcePort1=99999999999\n");
  dir_.write("nochannels.xml", "<Root><Other/></Root>");
  // Covers an upper-case extension, a number with trailing text, a negative one, one too large for
  // 32 bits, absent files, XML without channels, names with folder parts and an unknown extension.
  const char* refused[] = {"chan.INI", "badnum.ini", "neg.ini", "huge.ini", "absent.ini", "nochannels.xml",
                           "broken.xml", "../good.ini", "sub/good.ini", "..\\good.ini", "/etc/x.ini", "chan.txt"};
  CChannelConfig config;
  for (const char* name : refused) {
    // Filling the registry before each refusal makes the zero count meaningful: a failed load
    // clears what was there.
    ASSERT_TRUE(config.Load("good.ini"));
    ASSERT_EQ(1u, config.Count());
    EXPECT_FALSE(config.Load(name)) << name;
    EXPECT_EQ(0u, config.Count()) << name;
  }
  ASSERT_TRUE(config.Load("good.ini"));
  // This failure differs from those above: the name is turned down before the registry is cleared,
  // so the channel from good.ini remains.
  EXPECT_FALSE(config.Load("noextension"));
  EXPECT_EQ(1u, config.Count());  // no extension: unchanged
}

}  // namespace
