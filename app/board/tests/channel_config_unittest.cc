// The channel configuration reply as a table of texts: both shapes, the
// provisioning record, the configured-channel list, the slot rows and the
// clip deletions, and the texts the parse must refuse.
#include "app/board/channel_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Builds channel configuration replies as strings, parses them and compares the outcome with
// written-out expectations. The builders nest: channel elements go into a channel list, the list
// into a plain document or an envelope, and one helper parses the text with the same host and
// clock every time. Slot rows, configured channels and clip deletions are then derived from the
// configuration that parse returned. A test that depends on expiry times sets the process time
// zone first, because those times are converted from UTC to local time during the parse. The port
// table at the end needs no parse.
constexpr char kNow[] = "20260615120000";  // local time of every parse here

// Runs a test under a fixed time zone, restoring the one before.
class ScopedZone {
 public:
  // TZ belongs to the whole process, so the object has to be created before the parse and live
  // until the results are computed. The tzset call makes the C library take up the new value.
  explicit ScopedZone(const char* zone) {
    // Copied into a string because the storage getenv points to may change with the setenv that
    // follows.
    if (const char* before = ::getenv("TZ")) before_ = before;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // A variable that was not set before is removed again rather than left empty, so later tests see
  // the environment they would have had without this one.
  ~ScopedZone() {
    if (before_) ::setenv("TZ", before_->c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // Empty when TZ was not set at all, which differs from a TZ set to an empty text.
  std::optional<std::string> before_;
};

// Attributes passed in replace the default instead of adding to it, so a channel given only an
// expiredTime has no leader attribute and does not count as a leader. Nothing is escaped: the
// arguments must already be valid XML.
std::string ChannelXml(const std::string& id, const std::string& no, const std::string& attributes = "leader=\"yes\"",
                    const std::string& children = "") {
  return "<Channel " + attributes + "><ID>" + id + "</ID><No>" + no + "</No><Name>ch" + id +
         "</Name><URL>rtsp://127.0.0.1/" + id + "</URL>" + children + "</Channel>";
}

std::string Plain(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><QrxChannelConfig>" + body + "</QrxChannelConfig>";
}

// The header argument replaces the isError element, which is how the error cases turn an otherwise
// good reply into a refused one.
std::string Envelope(const std::string& config_body, const std::string& header = "<isError>n</isError>") {
  return "<message><header><api>requestChannels</api>" + header + "</header><response><QrxChannelConfig>" +
         config_body + "</QrxChannelConfig></response></message>";
}

std::string Channels(const std::string& items) { return "<Channels timestamp=\"T7\">" + items + "</Channels>"; }

std::vector<std::string> Ids(const std::vector<PTTChannelInfo>& list) {
  std::vector<std::string> ids;
  for (const auto& c : list) ids.push_back(c.ID.str());
  return ids;
}

// The host and the clock are fixed, so expiry does not depend on the day the test runs. The host
// comes back in the expected UCServerURL.
ChannelConfig Parse(const std::string& text, ConfigShape shape = ConfigShape::plain) {
  return ParseChannelConfig(CString(text), shape, {"disc.example", kNow});
}

struct AcceptCase {
  const char* name;
  std::string text;
  ConfigShape shape;
  bool ok;
  // Compared for accepted texts too: the reply with isError n and code 0 expects an empty text
  // here, not 0.
  const char* errorCode;
  std::vector<std::string> list;  // configured channels, in list order
  // Counted over the entries rather than the list: the duplicate ID case lists one channel but
  // expects 2 leaders.
  int leaders;
  // False for refused texts and for an envelope without a configuration element. A configuration
  // that merely lacks a Channels element still gives true, as ProvisioningDefaultsAndOrder
  // expects.
  bool channelsRead;
};

TEST(ChannelConfigTest, AcceptsAndRefusesTexts) {
  // Written in the order 3, 1, 2 so that a list left in document order would fail the comparison.
  const std::string three = Channels(ChannelXml("c3", "3") + ChannelXml("c1", "1") + ChannelXml("c2", "2"));
  const std::vector<AcceptCase> cases = {
      {"plain, sorted by number", Plain(three), ConfigShape::plain, true, "", {"c1", "c2", "c3"}, 3, true},
      {"numbers compare as numbers", Plain(Channels(ChannelXml("a", "10") + ChannelXml("b", "9") + ChannelXml("c", ""))),
       ConfigShape::plain, true, "", {"c", "b", "a"}, 3, true},
      {"envelope", Envelope(three), ConfigShape::envelope, true, "", {"c1", "c2", "c3"}, 3, true},
      {"envelope with an XML declaration", "<?xml version=\"1.0\"?>" + Envelope(three), ConfigShape::envelope, true,
       "", {"c1", "c2", "c3"}, 3, true},
      {"byte-order mark and blanks first", "\xEF\xBB\xBF \r\n" + Plain(three), ConfigShape::plain, true, "",
       {"c1", "c2", "c3"}, 3, true},
      {"leading text is refused", "junk" + Plain(three), ConfigShape::plain, false, "", {}, 0, false},
      {"closing tag first is refused", "</message>" + Envelope(three), ConfigShape::envelope, false, "", {}, 0,
       false},
      {"empty text", "", ConfigShape::plain, false, "", {}, 0, false},
      {"not well-formed", "<?xml version=\"1.0\"?><QrxChannelConfig><Channels>", ConfigShape::plain, false, "", {},
       0, false},
      {"error reply", Envelope(three, "<isError>y</isError>"), ConfigShape::envelope, false, "", {}, 0,
       false},
      {"error reply with its code",
       "<message><header><isError>y</isError></header><response><code>401</code></response></message>",
       ConfigShape::envelope, false, "401", {}, 0, false},
      {"upper-case Y is no error", Envelope(three, "<isError>Y</isError>"), ConfigShape::envelope, true, "",
       {"c1", "c2", "c3"}, 3, true},
      {"envelope without configuration",
       "<message><header><isError>n</isError></header><response><code>0</code></response></message>",
       ConfigShape::envelope, true, "", {}, 0, false},
      {"no leader attribute anywhere", Plain(Channels(ChannelXml("x", "1", ""))), ConfigShape::plain, true, "", {"x"}, 0,
       true},
      {"duplicate ID keeps the first", Plain(Channels(ChannelXml("d", "2") + ChannelXml("d", "1"))), ConfigShape::plain,
       true, "", {"d"}, 2, true},
      {"comments and text are no channels",
       Plain(Channels(ChannelXml("a", "1") + "<!-- note -->" + ChannelXml("b", "2") + "stray")), ConfigShape::plain, true,
       "", {"a", "b"}, 2, true},
      {"an element of another name is one more entry", Plain(Channels(ChannelXml("a", "1") + "<Other/>")),
       ConfigShape::plain, true, "", {"", "a"}, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChannelConfig config = Parse(c.text, c.shape);
    EXPECT_EQ(config.ok, c.ok);
    EXPECT_STREQ(config.errorCode, c.errorCode);
    // Compares the sorted list with expired entries and repeated IDs left out, not the raw
    // entries.
    EXPECT_EQ(Ids(ConfiguredChannels(config)), c.list);
    EXPECT_EQ(config.leaderCount, c.leaders);
    EXPECT_EQ(config.channelsRead, c.channelsRead);
    // A refused text still leaves a usable record, but GroupCall stays empty here, whereas an
    // accepted text without that element gives "off".
    if (!config.ok) {
      EXPECT_STREQ(config.provision.GroupCall, "");
      EXPECT_STREQ(config.provision.CustomSoundEnable, "false");
    }
  }
}

TEST(ChannelConfigTest, ProvisioningValuesOfBothShapes) {
  const std::string body =
      "<Auth><OTPURL>https://otp.example/api</OTPURL><Token>tk</Token><CRT aliasName=\"al\">cert</CRT>"
      "<RemainingDaysForPasswordUpdate>12</RemainingDaysForPasswordUpdate></Auth>"
      "<Profile><UserName>Ann</UserName><Info>i</Info><JobTitle>j</JobTitle><GroupName>g</GroupName>"
      "<RoleList name=\"listname\" typeCode=\"L\"><Role name=\"rolename\" typeCode=\"R\"/></RoleList></Profile>"
      "<Provision timestamp=\"P1\"><KeepAlive>30</KeepAlive><VAD>on</VAD>"
      "<Audio><Codecs><Codec>amr</Codec><Codec>pcm</Codec></Codecs></Audio>"
      "<UserSearchURL>https://us</UserSearchURL><UCServerURL>https://uc.other:8443/x</UCServerURL>"
      "<UCServerURL_web>https://web</UCServerURL_web><ServerVersion>1.5</ServerVersion>"
      "<MinAppVersions><MinAppVersion upgrade=\"must\"><Platform>windows</Platform><Version>1.2.3</Version>"
      "<UpgradeURL>https://up</UpgradeURL></MinAppVersion>"
      "<MinAppVersion upgrade=\"may\"><Platform>android</Platform><Version>9.9.9</Version></MinAppVersion>"
      "</MinAppVersions></Provision>"
      "<Company><PropertyList><Property key=\"option.ptt.custom.sound.enable\" value=\"true\"/>"
      "<Property key=\"option.ptt.textChat.enable\" value=\"true\"/><Property key=\"other\" value=\"x\"/>"
      "</PropertyList></Company>" +
      Channels(ChannelXml("a", "1"));
  // The same body goes through both shapes, so any difference in the expectations below comes from
  // the shape alone.
  for (ConfigShape shape : {ConfigShape::plain, ConfigShape::envelope}) {
    const bool envelope = shape == ConfigShape::envelope;
    SCOPED_TRACE(envelope ? "envelope" : "plain");
    const ChannelConfig config = Parse(envelope ? Envelope(body) : Plain(body), shape);
    ASSERT_TRUE(config.ok);
    const ProvisionInfo& p = config.provision;
    EXPECT_STREQ(p.OTPURL, "https://otp.example/api");
    EXPECT_STREQ(p.Token, "tk");
    EXPECT_STREQ(p.CRT, "cert");
    EXPECT_STREQ(p.CRTAliasName, "al");
    // The element is present both times, but the plain shape leaves the field empty.
    EXPECT_STREQ(p.RemainingDaysForPasswordUpdate, envelope ? "12" : "");
    EXPECT_STREQ(p.UserName, "Ann");
    // The envelope takes name and type code from the Role element inside the list, the plain shape
    // from the attributes of RoleList itself.
    EXPECT_STREQ(p.RoleName, envelope ? "rolename" : "listname");
    EXPECT_STREQ(p.RoleTypeCode, envelope ? "R" : "L");
    EXPECT_STREQ(p.Timestamp, "P1");
    EXPECT_STREQ(p.KeepAlive, "30");
    EXPECT_STREQ(p.VAD, "on");
    // Two codecs are offered and the first one is kept.
    EXPECT_STREQ(p.Codec, "amr");
    // Neither this element nor the one for DiscretListening is in the body, so both show their
    // default.
    EXPECT_STREQ(p.GroupCall, "off");
    EXPECT_STREQ(p.DiscretListening, "off");
    EXPECT_STREQ(p.UCServerURL, "vokx://disc.example:8443");
    EXPECT_STREQ(p.UCServerURL_web, "https://web");
    EXPECT_STREQ(p.ServerVersion, "1.5");
    // The android entry, with its higher 9.9.9, must not replace the windows one.
    EXPECT_STREQ(p.MinAppVersion, "1.2.3");
    EXPECT_STREQ(p.Upgrade, "must");
    EXPECT_STREQ(p.UpgradeURL, "https://up");
    EXPECT_STREQ(p.CustomSoundEnable, "true");
    EXPECT_STREQ(p.TextChatEnable, "true");
    EXPECT_STREQ(config.channelsTimestamp, "T7");
  }
}

TEST(ChannelConfigTest, ProvisioningDefaultsAndOrder) {
  // The windows entry after another platform's, and a company without a
  // property list.
  const ChannelConfig config = Parse(Plain(
      "<Provision><GroupCall></GroupCall><MinAppVersions>"
      "<MinAppVersion upgrade=\"x\"><Platform>mac</Platform><Version>5.0.0</Version></MinAppVersion>"
      "<MinAppVersion><Platform>windows</Platform><Version>2.0.0</Version></MinAppVersion>"
      "<MinAppVersion><Platform>Windows</Platform><Version>7.0.0</Version></MinAppVersion>"
      "</MinAppVersions></Provision><Company/>"));
  ASSERT_TRUE(config.ok);
  // An element that is present but empty counts like a missing one.
  EXPECT_STREQ(config.provision.GroupCall, "off");
  // Neither the mac entry before it nor the capitalised Windows entry after it may supply the
  // version.
  EXPECT_STREQ(config.provision.MinAppVersion, "2.0.0");
  // The windows entry has no upgrade attribute, so the "x" of the mac entry must not carry over.
  EXPECT_STREQ(config.provision.Upgrade, "");
  EXPECT_STREQ(config.provision.CustomSoundEnable, "false");
  EXPECT_STREQ(config.provision.TextChatEnable, "false");
  EXPECT_TRUE(config.channelsRead);
  EXPECT_TRUE(config.entries.empty());
}

TEST(ChannelConfigTest, ChannelFields) {
  const std::string children =
      "<NameLocal lang=\"ko\">local</NameLocal><Description>d</Description>"
      "<DescriptionLocal lang=\"ko\">dl</DescriptionLocal><Notification>n</Notification>"
      "<NotificationLocal lang=\"\">nl</NotificationLocal><Function>f</Function>"
      "<OptionList><Option key=\"option.ptt.textChat.enable\" value=\"true\"/>"
      "<Option key=\"FT_CustomPttNotiSound-Locked\" value=\"s1\"/>"
      "<Option key=\"FT_CustomPttNotiSound-Unlocked\" value=\"s2\"/>"
      "<Option key=\"FT_CustomPttNotiSound-LockedByOther\" value=\"s3\"/>"
      "<Option key=\"FT_CustomPttNotiSound-Locked\" value=\"\"/></OptionList>";
  const ChannelConfig config = Parse(Plain(Channels(
      ChannelXml("a", "4",
              "private=\"true\" TOT=\"60\" regist=\"r\" recordable=\"true\" leader=\"yes\" authType=\"1\" "
              "encrypted=\"e\" timestamp=\"ts\"",
              children) +
      ChannelXml("b", "5", ""))));
  // Stops the test here on a wrong count, since the references below index both entries.
  ASSERT_EQ(config.entries.size(), 2u);
  const PTTChannelInfo& a = config.entries[0].channel;
  EXPECT_STREQ(a.private_, "true");
  EXPECT_STREQ(a.TOT, "60");
  EXPECT_STREQ(a.authType, "1");
  EXPECT_STREQ(a.timestamp, "ts");
  EXPECT_STREQ(a.Name, "cha");
  EXPECT_STREQ(a.NameLocal, "local");
  EXPECT_STREQ(a.NameLocalLang, "ko");
  EXPECT_STREQ(a.DescriptionLocalLang, "ko");
  EXPECT_STREQ(a.NotificationLocal, "nl");
  EXPECT_STREQ(a.NotificationLocalLang, "");
  EXPECT_STREQ(a.URL, "rtsp://127.0.0.1/a");
  // Nothing in the XML sets this, so it is the default.
  EXPECT_STREQ(a.AudioQuality, "low");
  EXPECT_STREQ(a.textChatEnable, "true");
  EXPECT_STREQ(a.lockedSoundId, "s1");  // an empty later value does not overwrite
  EXPECT_STREQ(a.unlockedSoundId, "s2");
  EXPECT_STREQ(a.lockedByOtherSoundId, "s3");
  EXPECT_TRUE(a.configured);
  // The second channel has no attributes and no options, which shows the defaults and that nothing
  // leaks over from the first.
  const PTTChannelInfo& b = config.entries[1].channel;
  EXPECT_STREQ(b.textChatEnable, "false");
  EXPECT_STREQ(b.lockedSoundId, "");
  EXPECT_STREQ(b.leader, "");
}

TEST(ChannelConfigTest, ExpiryUsesTheZoneOfThatDate) {
  ScopedZone zone("Europe/Berlin");  // UTC+2 in June, UTC+1 in January
  struct Case {
    const char* utc;
    const char* local;
    bool expired;
  };
  // The limit is inclusive: 10:00:00 UTC in June is 12:00:00 in Berlin, equal to kNow, and already
  // counts as expired. The same UTC hour in January becomes 11:00:00.
  const Case cases[] = {
      {"20260615095900", "20260615115900", true},   // a minute ago (local 12:00 now)
      {"20260615100000", "20260615120000", true},   // this very second
      {"20260615100100", "20260615120100", false},  // a minute ahead
      {"20260115100000", "20260115110000", true},   // winter: one hour
      {"20270115100000", "20270115110000", false},
      {"20261399000000", "", false},  // no such date: kept, never expires
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utc);
    const ChannelConfig config =
        Parse(Plain(Channels(ChannelXml("a", "1", std::string("expiredTime=\"") + c.utc + "\""))));
    // An expired channel stays among the entries with its flag set; only the configured list below
    // drops it.
    ASSERT_EQ(config.entries.size(), 1u);
    EXPECT_STREQ(config.entries[0].channel.expiredTime, c.local);
    EXPECT_EQ(config.entries[0].expired, c.expired);
    EXPECT_EQ(ConfiguredChannels(config).size(), c.expired ? 0u : 1u);
  }
}

TEST(ChannelConfigTest, ExpiredFirstDoesNotHideALaterSameId) {
  ScopedZone zone("UTC");
  const ChannelConfig config = Parse(
      Plain(Channels(ChannelXml("a", "1", "expiredTime=\"20200101000000\"") + ChannelXml("a", "2", "leader=\"no\""))));
  const auto list = ConfiguredChannels(config);
  ASSERT_EQ(list.size(), 1u);
  // Number 2 identifies the second element. The expired first one must not claim the ID when
  // duplicates are dropped.
  EXPECT_STREQ(list[0].No, "2");
}

TEST(ChannelConfigTest, SlotRowsAndClipDeletions) {
  ScopedZone zone("UTC");
  std::string items;
  for (int i = 0; i < 40; ++i) items += ChannelXml("k" + std::to_string(i), std::to_string(i), "recordable=\"true\"");
  items += ChannelXml("k3", "99", "recordable=\"false\"");           // duplicate: no slot, clips still go
  items += ChannelXml("old", "98", "expiredTime=\"20200101000000\"");  // expired: no slot
  items += ChannelXml("up", "97", "recordable=\"TRUE\"");             // letter case ignored
  items += "<Other/>";                                             // no ID: names no clips
  const ChannelConfig config = Parse(Envelope(Channels(items)), ConfigShape::envelope);
  ASSERT_TRUE(config.ok);

  // True marks a slot that may be filled. Two of the 32 are taken, so 30 rows come back although
  // more channels are waiting.
  std::vector<bool> free(32, true);
  free[0] = false;  // a connected slot
  free[5] = false;
  const auto rows = AssignSlots(config, free);
  ASSERT_EQ(rows.size(), 30u);
  // The entry without an ID gets no row here, although its empty number sorts first in the
  // configured list.
  EXPECT_EQ(rows[0].slot, 1);
  EXPECT_STREQ(rows[0].channel.ID, "k0");
  // The free slots run 1, 2, 3, 4, 6, so the fifth channel skips the taken slot 5.
  EXPECT_EQ(rows[4].slot, 6);
  EXPECT_STREQ(rows[4].channel.ID, "k4");
  EXPECT_STREQ(rows.back().channel.ID, "k29");
  EXPECT_EQ(rows.back().slot, 31);
  // Forty k channels, "up" and the entry without an ID make 42; the second k3 and the expired one
  // are left out.
  EXPECT_EQ(ConfiguredChannels(config).size(), 42u);  // every unexpired ID is listed

  const auto unrecordable = ChannelsWithoutRecording(config);
  std::vector<std::string> ids;
  for (const auto& id : unrecordable) ids.push_back(id.str());
  // k3 is named because of its second element, although the first is recordable. "old" has no
  // recordable attribute at all, and being expired does not spare its clips.
  EXPECT_EQ(ids, (std::vector<std::string>{"k3", "old"}));
}

TEST(ChannelConfigTest, UrlPorts) {
  // An explicit port wins; without one, https gives 443, http 80 and vokx 0. Colons inside an IPv6
  // bracket or before an @ are not port separators, and 99999, beyond the 65535 limit, gives 0.
  const struct {
    const char* url;
    int port;
  } cases[] = {{"https://h:8443/x", 8443}, {"https://h/x", 443},    {"http://h", 80},
               {"vokx://h:5060", 5060},   {"vokx://h", 0},        {"https://[::1]:99/", 99},
               {"https://u:p@h/x", 443},  {"https://h:99999", 0}, {"no url", 0}};
  for (const auto& c : cases) EXPECT_EQ(UrlPortOf(c.url), c.port) << c.url;
}

}  // namespace
