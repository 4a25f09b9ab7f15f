// Where the discovery request goes for each kind of address, and where a
// redirect of the channel request points.
#include <gtest/gtest.h>

#include "app/login/discovery_target.h"
#include "app/login/redirect.h"

namespace {

// Each test walks a table of literal inputs and expected results through one free function, so no
// server, worker or window is started. MakeDiscoveryTarget sorts an address into numeric, URL or
// invalid, FindLocation picks the redirect target out of a reply's header block, and SameHost
// decides whether two URLs name one endpoint. Rows are independent of each other, and a failure
// prints its input to tell them apart. A new kind of input needs only a new row.
TEST(DiscoveryTarget, EveryKindOfAddress) {
  using K = DiscoveryTarget::Kind;
  struct Case {
    const char* address;
    K kind;
    // Host for a kNumeric row, complete URL for a kUrl row; not compared for kInvalid.
    const char* host_or_url;
    // Compared for kNumeric only. In a kUrl row the port is part of the URL, as with
    // ptt.example.com:9000, so the empty text here checks nothing.
    const char* port;
  } const cases[] = {
      {"10.1.2.3", K::kNumeric, "10.1.2.3", "41443"},
      {"10.1.2.3:8443", K::kNumeric, "10.1.2.3", "8443"},
      {"ptt.example.com", K::kUrl, "http://ptt.example.com:41443/api/api.svc", ""},
      {"www.example.com", K::kUrl, "http://discovery.www.example.com:41443/api/api.svc", ""},
      {"WWW.example.com", K::kUrl, "http://WWW.example.com:41443/api/api.svc", ""},  // compared exactly
      {"ptt.example.com:9000", K::kUrl, "http://ptt.example.com:9000/api/api.svc", ""},
      {"https://ptt.example.com/svc/api.svc", K::kUrl, "https://ptt.example.com/svc/api.svc", ""},
      {"https://ptt.example.com", K::kUrl, "https://ptt.example.com/api/api.svc", ""},
      {"https://127.0.0.1:4000/", K::kUrl, "https://127.0.0.1:4000/api/api.svc", ""},
      {"  10.1.2.3 ", K::kNumeric, "10.1.2.3", "41443"},
      {"\tptt.example.com:9000 ", K::kUrl, "http://ptt.example.com:9000/api/api.svc", ""},
      {" https://ptt.example.com/svc ", K::kUrl, "https://ptt.example.com/svc", ""},
      {"   ", K::kInvalid, "", ""},
      {"", K::kInvalid, "", ""},
      {"ptt example", K::kInvalid, "", ""},
      {"10.1.2.3:0", K::kInvalid, "", ""},
      {"10.1.2.3:70000", K::kInvalid, "", ""},
      {"10.1.2.3:+80", K::kInvalid, "", ""},
      {"host:", K::kInvalid, "", ""},
      {":80", K::kInvalid, "", ""},
      {"evil.example/x", K::kInvalid, "", ""},
      {"user@host", K::kInvalid, "", ""},
      {"ftp://host/x", K::kInvalid, "", ""},
      {"https://", K::kInvalid, "", ""},
      {"host\r\nX: y", K::kInvalid, "", ""},
      {"256.1.1.1", K::kUrl, "http://256.1.1.1:41443/api/api.svc", ""},  // not numeric: a name
  };
  for (const Case& c : cases) {
    const DiscoveryTarget t = MakeDiscoveryTarget(CString(c.address));
    EXPECT_EQ(t.kind, c.kind) << c.address;
    // Branches on the expected kind, so a wrongly classified address also shows which of its
    // fields differ.
    if (c.kind == K::kNumeric) {
      EXPECT_EQ(t.host, c.host_or_url) << c.address;
      EXPECT_EQ(t.port, c.port) << c.address;
    } else if (c.kind == K::kUrl) {
      EXPECT_EQ(t.url, c.host_or_url) << c.address;
    }
  }
}

TEST(Redirect, LocationIsFoundOnAnyLineInAnyCase) {
  struct Case {
    const char* block;
    const char* location;  // nullptr: none
  } const cases[] = {
      {"HTTP/1.1 302 Found\r\nLocation: https://a/x\r\nServer: s\r\n\r\n", "https://a/x"},
      {"HTTP/1.1 302 Found\r\nServer: s\r\nlocation:https://b/y\r\nX: z\r\n\r\n", "https://b/y"},
      {"HTTP/1.1 302 Found\r\nLOCATION:   https://c/z  \r\n", "https://c/z"},
      {"HTTP/1.1 302 Found\nLocation: https://d/\n", "https://d/"},
      {"HTTP/1.1 302 Found\r\nLocation: https://e/", "https://e/"},
      {"HTTP/1.1 302 Found\r\nContent-Location: https://f/\r\n\r\n", nullptr},
      {"HTTP/1.1 302 Found\r\nServer: s\r\n\r\n", nullptr},
      {"HTTP/1.1 302 Found\r\nLocation:\r\n\r\n", nullptr},
      {"", nullptr},
      {"Location", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> got = FindLocation(c.block);
    if (c.location) {
      // Stops the test here, because the next line dereferences the optional.
      ASSERT_TRUE(got) << c.block;
      EXPECT_EQ(*got, c.location);
    } else {
      EXPECT_FALSE(got) << c.block;
    }
  }
}

TEST(Redirect, CredentialsGoOnlyToTheFirstHost) {
  struct Case {
    const char* first;
    const char* next;
    bool same;
  } const cases[] = {
      {"https://127.0.0.1:4000/", "https://127.0.0.1:4000/api/redirected.svc", true},
      {"https://ptt.example.com:443/", "https://PTT.Example.com/other", true},
      {"https://127.0.0.1:4000/", "https://127.0.0.1:4001/api", false},
      {"https://127.0.0.1:4000/", "https://localhost:4000/api", false},
      {"https://ptt.example.com/", "https://ptt.example.com.evil.net/", false},
      {"https://ptt.example.com/", "not a url", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameHost(c.first, c.next), c.same) << c.first << " " << c.next;
}

}  // namespace
