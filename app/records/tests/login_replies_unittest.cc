/*
 * Checks how a discovery reply is merged into a ServerInfo and how a channel reply is reduced to a
 * leader flag of 0 or 1. The discovery tests mostly wrap their service elements with Reply and
 * then look at which fields changed: a value in the reply replaces the old one, while a missing or
 * empty one leaves it. The return value tells only whether the text was taken as a reply, not
 * whether it held any service.
 */
#include "app/records/login_replies.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The replies below carry neither a name nor a description; the server's texts are expected to be
// these two, given by the caller.
const CString kName = "Service name";
const CString kDescription = "Service description";

std::string Reply(const std::string& services) {
  // The declaration must be the very first thing in the text, as a blank before it makes the
  // parser refuse the reply.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><message><header/><response><Services>" + services +
         "</Services></response></message>";
}

TEST(ParseDiscoveryReply, FillsTheServerFromEveryServiceElement) {
  ServerInfo server;
  const std::string reply = Reply(
      "<Service authType=\"9\"><ID>S1</ID><IP>10.0.0.1</IP><Port>41443</Port><Notification>n1</Notification></Service>"
      "<!-- between -->"
      "<Other><ID>S2</ID><NotificationLocal>local</NotificationLocal><URL>https://ptt/api</URL></Other>");
  // The two elements have different names and are split by a comment, yet both fill the same
  // server, each adding the fields the other lacks.
  ASSERT_TRUE(ParseDiscoveryReply(reply, kName, kDescription, server));
  EXPECT_EQ(server.authType, "9");
  EXPECT_EQ(server.ID, "S2");  // the later element wins
  EXPECT_EQ(server.IP, "10.0.0.1");
  EXPECT_EQ(server.Port, "41443");
  EXPECT_EQ(server.Notification, "n1");
  EXPECT_EQ(server.NotificationLocal, "local");
  EXPECT_EQ(server.URL, "https://ptt/api");
  EXPECT_EQ(server.Name, kName);
  // The one name given goes into both the plain and the local field.
  EXPECT_EQ(server.NameLocal, kName);
  EXPECT_EQ(server.Description, kDescription);

  // A later reply without a URL keeps the earlier one.
  ASSERT_TRUE(ParseDiscoveryReply(Reply("<Service><ID>S3</ID><IP>10.0.0.2</IP></Service>"), kName, kDescription,
                                  server));
  EXPECT_EQ(server.ID, "S3");
  EXPECT_EQ(server.IP, "10.0.0.2");
  EXPECT_EQ(server.URL, "https://ptt/api");
  // The attribute follows the same rule as the URL: the second reply has none, so the 9 of the
  // first stays.
  EXPECT_EQ(server.authType, "9");
}

TEST(ParseDiscoveryReply, RefusesWhatIsNoReplyAndTakesRepliesWithoutServices) {
  const struct {
    const char* name;
    std::string text;
    bool taken;
  } cases[] = {
      {"plain text", "Service unavailable", false},
      {"html", "<html><body>502</body></html>", false},
      {"leading blank", " <?xml version=\"1.0\"?><message/>", false},
      {"broken xml", "<?xml version=\"1.0\"?><message><response>", false},
      {"the closing tag alone", "</message>", false},
      {"envelope without a declaration",
       "<message><response><Services><Service><ID>M</ID></Service></Services></response></message>", true},
      {"no services", "<?xml version=\"1.0\"?><message><response/></message>", true},
      {"another root", "<?xml version=\"1.0\"?><reply><response><Services><Service><ID>X</ID></Service>"
                       "</Services></response></reply>", true},
      {"empty values", Reply("<Service authType=\"\"><ID></ID><IP/></Service>"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerInfo server;
    // Values set beforehand show whether a reply touched them, which a fresh record could not tell
    // from an empty value.
    server.ID = "before";
    server.IP = "1.1.1.1";
    EXPECT_EQ(ParseDiscoveryReply(c.text, kName, kDescription, server), c.taken);
    // Only the row without a declaration brings an ID that counts. The row with another root is
    // taken as well, but its X must not reach the server.
    EXPECT_EQ(server.ID, c.text.find("<ID>M</ID>") != std::string::npos ? "M" : "before");
    // No row holds an address, and the empty IP element must not wipe the old one.
    EXPECT_EQ(server.IP, "1.1.1.1");
  }
}

TEST(ParseDiscoveryReply, NestedMarkupInAValueIsNotJoined) {
  ServerInfo server;
  ASSERT_TRUE(ParseDiscoveryReply(Reply("<Service><ID>abc<b>x</b></ID><IP><b>x</b>1</IP></Service>"), kName,
                                  kDescription, server));
  // Only the text before the first nested element counts: "abc" is kept and the x inside it
  // dropped.
  EXPECT_EQ(server.ID, "abc");
  // Here the nested element comes first, so the 1 behind it is not taken and the field stays
  // empty.
  EXPECT_TRUE(server.IP.IsEmpty());
}

TEST(CheckChannelReply, ReadsTheLeaderOfTheFirstChannelThatNamesOne) {
  // A channel without the attribute is passed over, and the first one that has it decides: "no"
  // before "yes" gives 0. The value only has to begin with a lower-case "yes", so "yesterday"
  // counts and "YES" does not. The attribute's whole name has to match, and the word in an
  // element's name or text is ignored.
  const struct {
    const char* name;
    const char* text;
    bool taken;
    int leader;
  } cases[] = {
      {"leader yes", "<Channels><Channel leader=\"yes\"><ID>1</ID></Channel></Channels>", true, 1},
      {"leader no", "<Channels><Channel leader=\"no\"/></Channels>", true, 0},
      {"first yes, later no", "<Channels><Channel leader=\"yes\"/><Channel leader=\"no\"/></Channels>", true, 1},
      {"first no, later yes", "<Channels><Channel leader=\"no\"/><Channel leader=\"yes\"/></Channels>", true, 0},
      {"first channel without one", "<Channels><Channel/><Channel leader=\"yes\"/></Channels>", true, 1},
      {"a value beginning with yes", "<Channels><Channel leader=\"yesterday\"/></Channels>", true, 1},
      {"spaces around the equals sign", "<Channels><Channel leader = 'yes'/></Channels>", true, 1},
      {"a name containing leader",
       "<Channels><Channel><Name>leader=\"yes\"</Name></Channel><Channel leader=\"no\"/></Channels>", true, 0},
      {"an element named leader", "<Channels><leader>yes</leader><Channel leader=\"yes\"/></Channels>", true, 1},
      {"another attribute ending in leader", "<Channels><Channel groupleader=\"yes\"/></Channels>", true, 0},
      {"no leader at all", "<Channels><Channel/></Channels>", true, 0},
      {"case matters", "<Channels><Channel leader=\"YES\"/></Channels>", true, 0},
      {"broken xml", "<Channels><Channel leader=\"yes\"></Channels>", false, 0},
      {"not xml", "leader=\"yes\"", false, 0},
      {"empty", "", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 7 is neither possible answer, so a call that leaves the flag alone is noticed. Refused
    // replies must set it to 0 as well.
    int leader = 7;
    EXPECT_EQ(CheckChannelReply(c.text, leader), c.taken);
    EXPECT_EQ(leader, c.leader);
  }
}

}  // namespace
