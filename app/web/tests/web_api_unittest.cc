// The exact requests of the web API, and URL splitting.
#include "app/web/web_api.h"

#include <gtest/gtest.h>

#include "app/web/url_parts.h"
#include "common/encoding.h"
#include "platform/core/codepage.h"

namespace {

// Ends inside the open request element; kTail closes it and the message. %API% is replaced by
// Head.
const char kHead[] =
    "<?xml version='1.0' encoding='UTF-8'?>\r\n<message>\r\n<header>\r\n<api>%API%</api>\r\n<lang>ko</lang>\r\n"
    "<isError></isError>\r\n<authToken></authToken>\r\n</header>\r\n<request>\r\n";
// The line feed after the last CRLF belongs to the body. The one-time URL row spells its ending
// out, because there the closing tag follows the token on the same line.
const char kTail[] = "</request>\r\n</message>\r\n\n";

std::string Head(const std::string& api) {
  std::string h = kHead;
  // 5 is the length of %API%.
  h.replace(h.find("%API%"), 5, api);
  return h;
}

// The Host line names the port even when it is the default one, such as 443, and an extra line
// feed ends the block.
std::string Form(const std::string& agent, const std::string& host_port) {
  return "Halvex-Agent: " + agent + "\r\nContent-type: application/x-www-form-urlencoded\r\nHost: " + host_port +
         "\r\n\n";
}

// The XML a form body carries.
std::string Xml(const HttpQueueItem& item) {
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value. The
  // 8 below is the length of "Message=".
  EXPECT_EQ(item.body.rfind("Message=", 0), 0u);
  return zelbase::url_decode(item.body.substr(8));
}

// The table rows fill these fields by position, so their order here must match the rows.
struct Expected {
  int kind, mode;
  std::string host;
  int port;
  std::string path, headers, xml;
};

void Check(const HttpQueueItem& item, const Expected& e) {
  EXPECT_EQ(item.kind, e.kind);
  EXPECT_EQ(item.mode, e.mode);
  EXPECT_EQ(item.host, e.host);
  EXPECT_EQ(item.port, e.port);
  EXPECT_EQ(item.path, e.path);
  EXPECT_EQ(item.headers, e.headers);
  // An empty xml stands for a request without a body, as the channel file has; Xml would fail on
  // its missing "Message=".
  if (e.xml.empty()) {
    EXPECT_EQ(item.body, "");
  } else {
    EXPECT_EQ(Xml(item), e.xml);
  }
  EXPECT_EQ(item.map_callback, nullptr);
}

TEST(WebApiRequests, EveryRequestByteForByte) {
  const std::string a = "Windows/1.0.0.1";
  const std::string url = "http://disc.example.test:41443/api/api.svc";
  // The part that both channel requests share. The element after it differs in case: ServiceCode
  // when asked by address, serviceCode when asked by URL.
  const std::string channels = "<ID>u1</ID>\r\n<UseNo>Y</UseNo>\r\n<hashedPassword>h1</hashedPassword>\r\n";
  // The items are built while the table is filled, without a worker or a connection. In the last
  // row four sounds give three lines: type 4 is left out, and types 2, 1 and 3 keep the order of
  // the list.
  struct Case {
    const char* name;
    HttpQueueItem item;
    Expected e;
  } cases[] = {
      {"discovery by address", MakeServiceDiscovery(a, "10.1.2.3", "41443"),
       {1, 3, "10.1.2.3", 41443, "/api/api.svc", Form(a, "10.1.2.3:41443"),
        Head("requestServiceDiscovery") +
            "<ServiceDiscovery>\r\n<ServiceCode>10000021</ServiceCode>\r\n<RequesterID></RequesterID>\r\n"
            "<Location></Location>\r\n</ServiceDiscovery>\r\n" + kTail}},
      {"discovery by URL, over TLS whatever the scheme", MakeServiceDiscoveryURL(a, url),
       {1, 3, "disc.example.test", 41443, "/api/api.svc", Form(a, "disc.example.test:41443"),
        Head("requestServiceDiscovery") +
            "<ServiceDiscovery>\r\n<ServiceCode>10000021</ServiceCode>\r\n<RequesterID></RequesterID>\r\n"
            "<Location></Location>\r\n</ServiceDiscovery>\r\n" + kTail}},
      {"channels by address", MakeChannels(a, "10.0.0.9", "5000", "u1", "h1"),
       {2, 3, "10.0.0.9", 5000, "/api/api.svc", Form(a, "10.0.0.9:5000"),
        Head("requestChannels") + channels + "<ServiceCode>10000021</ServiceCode>\r\n" + kTail}},
      {"channels by URL", MakeChannelsURL(a, "https://h.test/x/api.svc?v=1", "u1", "h1"),
       {2, 3, "h.test", 443, "/x/api.svc?v=1", Form(a, "h.test:443"),
        Head("requestChannels") + channels + "<serviceCode>10000021</serviceCode>\r\n" + kTail}},
      {"channel file", MakeChannelFile("8080", a, "10.0.0.9"),
       {2, 2, "10.0.0.9", 8080, "/10000021/pttChannels.xml", "Halvex-Agent: " + a + "\r\n", ""}},
      {"channel file by URL", MakeChannelFileURL(a, "https://h.test:9/c/pttChannels.xml"),
       {2, 2, "h.test", 9, "/c/pttChannels.xml", "Halvex-Agent: " + a + "\r\n", ""}},
      {"one-time password", MakeOTP(a, "https://h.test:41443/api/api.svc", "u1", "h1", "300"),
       {3, 3, "h.test", 41443, "/api/api.svc", Form(a, "h.test:41443"),
        Head("requestOTP") + "<ID>u1</ID>\r\n<hashedPassword>h1</hashedPassword>\r\n<channel>300</channel>\r\n" +
            kTail}},
      {"one-time URL: the token ends its line with </request>",
       MakeOTPURL(a, "https://h.test:41443/api/api.svc", "u1", "h1", "300", "tok"),
       {5, 3, "h.test", 41443, "/api/api.svc", Form(a, "h.test:41443"),
        Head("requestOTPURL") +
            "<ID>u1</ID>\r\n<hashedPassword>h1</hashedPassword>\r\n<pttChannel>300</pttChannel>\r\n<token>tok</token>"
            "</request>\r\n</message>\r\n\n"}},
      {"file with an empty list", MakeFile("/tmp/s.zip", a, "https://h.test:41443/api/api.svc", {}),
       {12, 3, "h.test", 41443, "/api/api.svc", Form(a, "h.test:41443"),
        Head("requestFile") + "<fileList>\r\n</fileList>\r\n" + kTail}},
      {"file: one line per known sound type, in order",
       MakeFile("/tmp/s.zip", a, "https://h.test:41443/api/api.svc", {{2, "8"}, {4, "x"}, {1, "7"}, {3, "9"}}),
       {12, 3, "h.test", 41443, "/api/api.svc", Form(a, "h.test:41443"),
        Head("requestFile") + "<fileList>\r\n" +
            "<file fileType=\"FT_CustomPttNotiSound-Unlocked\" fileId=\"8\"/>\r\n"
            "<file fileType=\"FT_CustomPttNotiSound-Locked\" fileId=\"7\"/>\r\n"
            "<file fileType=\"FT_CustomPttNotiSound-LockedByOther\" fileId=\"9\"/>\r\n"
            "</fileList>\r\n" +
            kTail}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Check(c.item, c.e);
  }
  // Check does not compare the file name, so it is tested here.
  EXPECT_EQ(MakeFile("/tmp/s.zip", a, url, {}).file, "/tmp/s.zip");
}

TEST(WebApiRequests, ValuesAreEscapedAndTheBodyFormEncoded) {
  // The code page is a setting of the whole process. It has to be in force while MakeChannels
  // turns the single byte E9 into the UTF-8 bytes C3 A9.
  ASSERT_TRUE(platform::set_ansi_code_page("CP1252"));
  // "Andr\xe9" is "André" in the ANSI code page of this test.
  const HttpQueueItem item =
      MakeChannels("Windows/1", "10.0.0.9", "41443", "a&b<c>+d%e \"q\" 'Andr\xe9'", "0f+%&<");
  // Set back before the checks, which work on the finished item.
  platform::set_ansi_code_page("UTF-8");
  // Xml undoes the form encoding alone, so the XML escapes are still visible. An "&" becomes
  // "&amp;" first and "%26amp%3B" on the wire; decoding brings back "&amp;". The "+" and "%" have
  // no XML escape and must return unchanged.
  EXPECT_EQ(Xml(item), Head("requestChannels") +
                           "<ID>a&amp;b&lt;c&gt;+d%e &quot;q&quot; &apos;Andr\xc3\xa9&apos;</ID>\r\n"
                           "<UseNo>Y</UseNo>\r\n"
                           "<hashedPassword>0f+%&amp;&lt;</hashedPassword>\r\n<ServiceCode>10000021</ServiceCode>\r\n" +
                           kTail);
  // The wire form: every byte outside letters, digits and "*-.@_" escaped.
  EXPECT_NE(item.body.find("%3CID%3Ea%26amp%3Bb%26lt%3Bc%26gt%3B%2Bd%25e%20%26quot%3Bq%26quot%3B%20%26apos%3BAndr"
                           "%C3%A9%26apos%3B%3C%2FID%3E"),
            std::string::npos)
      << item.body;
  // The search starts at 8, behind "Message=". A blank travels as %20 and a plus as %2B, so
  // neither character may appear as itself.
  EXPECT_EQ(item.body.find_first_of("&<>+ \r\n\"'", 8), std::string::npos);
}

TEST(WebApiRequests, StaticMapFromTheSettings) {
  // Host and port are given as one text and come out separately in the item. The "+" in the key is
  // there to test its escaping.
  SetStaticMapService("127.0.0.1:4443", "k+y");
  const HttpQueueItem item = MakeStaticMap("37.5", "/tmp/m.png", "127.0", 16);
  // Restored at once, as the item already carries the host, port and key it was built with.
  SetStaticMapService("maps.googleapis.com", "Tq4mWx8Rb2Lk7Vn3Hd9Ps6Gf1Zc5Ye0Ju_Oa-Ni");
  EXPECT_EQ(item.kind, 4);
  EXPECT_EQ(item.mode, 2);
  EXPECT_EQ(item.host, "127.0.0.1");
  EXPECT_EQ(item.port, 4443);
  // The position appears twice, as the centre and as the marker. The key's "+" is sent as %2B,
  // since a plain one in a query can be read as a blank.
  EXPECT_EQ(item.path,
            "/maps/api/staticmap?center=37.5,127.0&zoom=16&size=440x350&sensor=false"
            "&markers=color:blue|label:S|37.5,127.0&maptype=roadmap&format=png&key=k%2By");
  EXPECT_EQ(item.file, "/tmp/m.png");
  EXPECT_EQ(item.body, "");
  EXPECT_EQ(item.headers.rfind("Accept: text/html,", 0), 0u);
  // A position text cannot add query keys.
  EXPECT_NE(MakeStaticMap("1&key=x", "f", "2", 3).path.find("center=1%26key%3Dx,2"), std::string::npos);
  EXPECT_EQ(MakeStaticMap("1", "f", "2", 3).host, "maps.googleapis.com");
}

TEST(WebApiRequests, HostsThatWouldBreakTheHeaderAreDropped) {
  // The host is copied into a Host line, where its line break would begin a header of its own. The
  // item gets an empty host instead, and the worker drops records without one.
  EXPECT_EQ(MakeChannels("a", "10.0.0.1\r\nX-Evil: 1", "1", "u", "h").host, "");
  // A URL that cannot be split ends the same way, with an empty host.
  EXPECT_EQ(MakeOTP("a", "no url", "u", "h", "c").host, "");
  EXPECT_EQ(MakeChannelFile("x", "a", "h.test").port, 0);  // port text that is no number
}

TEST(WebApiRequests, QueuedOnTheSharedWorkerWithItsTimeout) {
  SetSharedHttpThread(nullptr);
  // Without a shared worker there is nowhere to queue the request, and the result is 0 instead of
  // 1.
  EXPECT_EQ(RequestChannelFile("1", "a", nullptr, "h.test"), 0);
  CHttpThread worker;  // not started: the records stay queued
  worker.SetTimeout(3000);
  SetSharedHttpThread(&worker);
  int user = 0;
  CustomSoundRequests().Clear();
  CustomSoundRequests().Add(1, "7");
  EXPECT_EQ(RequestFile("/tmp/z.zip", "a", &user, "https://h.test/api/api.svc"), 1);
  // Taken away while the local worker still exists, so the shared pointer does not outlast it. The
  // queued record stays in the worker.
  SetSharedHttpThread(nullptr);
  HttpQueueItem item;
  // The test takes the record out itself, in place of the thread that was not started.
  ASSERT_TRUE(worker.PopRequest(item));
  EXPECT_EQ(item.kind, 12);
  // The user value is handed through as a plain pointer, so any address will do here.
  EXPECT_EQ(item.user, &user);
  // The request call has no time-out argument; the value comes from the worker's SetTimeout.
  EXPECT_EQ(item.timeout, 3000);
  EXPECT_NE(Xml(item).find("fileId=\"7\""), std::string::npos);
  // One call queues exactly one record.
  EXPECT_FALSE(worker.PopRequest(item));
}

TEST(SplitUrl, PartsOfUrls) {
  // A missing port becomes 443 for https and 80 for http, and a missing path becomes "/", so
  // "?x=1#frag" gives "/?x=1" with the fragment dropped. User and password are dropped too, and an
  // IPv6 host loses its brackets. Port 0 and 99999 are refused, being outside 1 to 65535, as is a
  // port with a letter in it.
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"http://h.test:41443/api/api.svc", true, "h.test", 41443, "/api/api.svc"},
      {"HTTPS://h.test", true, "h.test", 443, "/"},
      {"http://h.test?x=1#frag", true, "h.test", 80, "/?x=1"},
      {"https://user:pw@h.test:8443/a", true, "h.test", 8443, "/a"},
      {"https://[::1]:9/a", true, "::1", 9, "/a"},
      {"ftp://h.test/a", false, "", 0, ""},
      {"h.test/a", false, "", 0, ""},
      {"https://:80/a", false, "", 0, ""},
      {"https://h.test:0/a", false, "", 0, ""},
      {"https://h.test:99999/a", false, "", 0, ""},
      {"https://h.test:8x/a", false, "", 0, ""},
      {"https://h.test/a b", false, "", 0, ""},
      {"https://[::1/a", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // New for each row, so parts of an accepted URL cannot pass for the result of the next one.
    UrlParts parts;
    EXPECT_EQ(SplitUrl(c.url, parts), c.ok);
    // Checked for refused URLs too: they must leave the host empty, even where the host itself was
    // readable and the port was wrong.
    EXPECT_EQ(parts.host, c.host);
    // Port and path are left unchecked after a refusal, so callers should not rely on them then.
    if (c.ok) {
      EXPECT_EQ(parts.port, c.port);
      EXPECT_EQ(parts.path, c.path);
    }
  }
}

}  // namespace
