/*
 * Feeds raw RTSP bytes to a CRTSPMember and checks the replies, error codes and callbacks that
 * come out, with no socket involved. FakeSession takes the callback side: it records what the
 * member sends and reports, and its flags choose the answers the member gets back. DESCRIBE and
 * ANNOUNCE are answered in two steps, since the reply goes out only when the test calls
 * StartSession; PLAY likewise waits for SendResPlay. SETUP needs a started session, and PLAY or
 * RECORD needs a SETUP before it. Many tests build their own session and member for each case,
 * because a refusal or a state change would carry over into the next one.
 */
#include "streaming/server/rtsp_member.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The tests depend on this layout: video comes first as trackID=1 and audio second as trackID=2.
// The member reports them to OnRtspSetup by its own index, audio 0 and video 1, not by their order
// here.
const char kSdp[] =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=live\r\nt=0 0\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n"
    "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MP4A-LATM/44100/2\r\na=control:trackID=2\r\n";

// The session side: records what the engine asked and sent.
class FakeSession : public CRTSPMemberCallback {
 public:
  void SetErrorCode(int code) override { error = code; }
  void SetSysError(int e) override { sys_error = e; }
  // Keeps the text even when send_ok makes it report failure, so a test can still look at what the
  // member tried to send.
  bool Send(const CString& text) override {
    sent.emplace_back(text.GetString());
    return send_ok;
  }
  // Gives every track and kind a different number, so a mixed-up field shows in the RTP-Info
  // header. Kind 0 comes out as ssrc, 1 as rtptime and 2 as seq: track 1 yields 100, 101 and 102,
  // track 0 yields 0, 1 and 2.
  unsigned GetTrackInfo(int kind, int track) override { return static_cast<unsigned>(100 * track + kind); }
  CQWLog* GetLog() override { return nullptr; }
  void OnInterleaved(int channel, const std::uint8_t*, int length) override { frames.push_back({channel, length}); }
  // Records the client's port pair for UDP (castMode 1) and the interleaved channel pair
  // otherwise. The ports are in network order in the target, hence ntohs. The target is copied
  // before serverPort is filled in, so last_target shows what the member passed in; the member
  // then announces 6970 and the port after it. Returning false makes the member answer 461.
  bool OnRtspSetup(tSetupTarget& t, int track, const CString& name) override {
    setups.push_back({t.castMode == 1 ? ntohs(t.rtp.sin_port) : t.channels[0],
                      t.castMode == 1 ? ntohs(t.rtcp.sin_port) : t.channels[1], track});
    last_target = t;
    t.serverPort = 6970;
    (void)name;
    return setup_ok;
  }
  // The return value decides whether the RECORD is accepted, so a test of a publisher has to set
  // the publisher flag first.
  bool OnRtspRecord() override {
    calls += "R";
    return publisher;
  }
  void OnRtspDescribe() override { calls += "D"; }
  void OnRtspAnnounce() override { calls += "A"; }
  // With play_at_once the answer is sent from inside the callback, so it is already in the sent
  // list when OnReceive returns. Without it the PLAY stays unanswered until the test calls
  // SendResPlay itself.
  void OnRtspPlay() override {
    calls += "P";
    if (play_at_once) member->SendResPlay(false, 0);
  }
  void OnRtspPlayAfterSend() override { calls += "p"; }
  void OnRtspPause() override { calls += "Z"; }
  void OnRtspTeardown() override { calls += "T"; }

  // Must be set before a PLAY arrives with play_at_once on, since OnRtspPlay calls through it
  // without a null check.
  CRTSPMember* member = nullptr;
  bool send_ok = true;
  bool play_at_once = false;
  bool setup_ok = true;
  bool publisher = false;
  tSetupTarget last_target;
  // Starts at -1, which is none of the codes the tests expect, so an error that was not reported
  // cannot pass for one.
  int error = -1;
  int sys_error = 0;
  // One letter per callback in order of arrival: upper case P is the PLAY request, lower case p
  // the notice that follows its answer. SETUP adds no letter; it is recorded in setups.
  std::string calls;
  std::vector<std::string> sent;
  // Channel and length of each interleaved frame; the payload bytes are not kept.
  std::vector<std::pair<int, int>> frames;
  // a and b are the RTP and RTCP ports for UDP, or the two channel numbers for interleaved
  // transport.
  struct Setup {
    int a, b, track;
  };
  std::vector<Setup> setups;
};

// Each line in extra must bring its own line break, because the blank line that ends the head is
// added right after it. A body is appended by the caller, who also puts the matching
// Content-Length in extra.
std::string Request(const std::string& method, const std::string& url, int cseq, const std::string& extra = "") {
  char head[64];
  std::snprintf(head, sizeof head, "CSeq: %d\r\n", cseq);
  return method + " " + url + " RTSP/1.0\r\n" + head + extra + "\r\n";
}

// Yields 0 when the text does not start with an RTSP/1.0 status line, the same value the ask
// helpers use for no reply at all.
int StatusOf(const std::string& reply) {
  int status = 0;
  std::sscanf(reply.c_str(), "RTSP/1.0 %d", &status);
  return status;
}

// Searching from the preceding line break keeps the name from matching in the middle of a line;
// the match is case-sensitive. The 4 skips that break and the colon and space: in "RTSP/1.0 200
// OK" followed by "CSeq: 2" the match is at 15, so the value starts at 15 + 4 + 4 = 23. A missing
// header and an empty one both give an empty string.
std::string Header(const std::string& reply, const std::string& name) {
  const std::size_t at = reply.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const std::size_t start = at + name.size() + 4;
  return reply.substr(start, reply.find("\r\n", start) - start);
}

// Holds one member wired to one fake session, with helpers that bring it to the described and
// set-up states. The helpers use ASSERT, which on failure leaves only the helper, not the test
// that called it.
class RtspMemberTest : public ::testing::Test {
 protected:
  RtspMemberTest() { session_.member = &member_; }
  bool Feed(const std::string& bytes) {
    return member_.OnReceive(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  }
  // Feeds a request and returns the status of the reply it produced (0:
  // none), checking that the connection stays as expected.
  int Ask(const std::string& request, bool keep = true) {
    // The count from before the call tells a new reply from an old one; looking at the last entry
    // alone would report the previous reply again when a request gets none.
    const std::size_t before = session_.sent.size();
    EXPECT_EQ(keep, Feed(request)) << request;
    return session_.sent.size() > before ? StatusOf(session_.sent.back()) : 0;
  }
  // The request itself must produce no reply. StartSession then supplies the SDP and sends the
  // 200, which carries the CSeq 2 of the request still waiting.
  void Describe(const std::string& url = "rtsp://127.0.0.1/live/cam1") {
    ASSERT_EQ(0, Ask(Request("DESCRIBE", url, 2, "User-Agent: Test Player\r\n")));
    ASSERT_TRUE(member_.StartSession(kSdp, "127.0.0.1", "127.0.0.1", 0));
  }
  // Call after Describe. The first SETUP goes without a Session header and is accepted; the second
  // names the session number.
  void SetupBoth() {
    ASSERT_EQ(200, Ask(Request("SETUP", "rtsp://127.0.0.1/live/cam1/trackID=1", 3,
                               "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")));
    const std::string session = "Session: " + std::to_string(member_.SessionNumber()) + "\r\n";
    ASSERT_EQ(200, Ask(Request("SETUP", "rtsp://127.0.0.1/live/cam1/trackID=2", 4,
                               session + "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n")));
  }
  std::string Session() const { return "Session: " + std::to_string(member_.SessionNumber()) + "\r\n"; }

  // Declared before member_, which is built with its address and destroyed first, so the callback
  // target outlives the member.
  FakeSession session_;
  CRTSPMember member_{&session_};
};

TEST_F(RtspMemberTest, AWholeViewerExchange) {
  EXPECT_EQ(200, Ask(Request("OPTIONS", "rtsp://127.0.0.1/live/cam1", 1)));
  // No session has started yet, so the reply must not name one.
  EXPECT_EQ("", Header(session_.sent[0], "Session"));
  EXPECT_EQ("DESCRIBE,SETUP,PLAY,PAUSE,TEARDOWN,OPTIONS,ANNOUNCE,RECORD,GET_PARAMETER,SET_PARAMETER",
            Header(session_.sent[0], "Public"));
  EXPECT_EQ("Lumora", Header(session_.sent[0], "Server"));
  Describe();
  // A reference into the sent list, good only until the next reply is appended and may move the
  // strings. It is last read before SetupBoth sends more.
  const std::string& describe = session_.sent.back();
  EXPECT_EQ(200, StatusOf(describe));
  EXPECT_EQ("2", Header(describe, "CSeq"));
  EXPECT_EQ("application/sdp", Header(describe, "Content-Type"));
  EXPECT_EQ("rtsp://127.0.0.1/live/cam1", Header(describe, "Content-Base"));
  const std::string body = describe.substr(describe.find("\r\n\r\n") + 4);
  EXPECT_EQ(std::to_string(body.size()), Header(describe, "Content-Length"));
  EXPECT_NE(std::string::npos, body.find("a=control:trackID=2"));

  SetupBoth();
  ASSERT_EQ(2u, session_.setups.size());
  EXPECT_EQ(1, session_.setups[0].track);  // video
  EXPECT_EQ(0, session_.setups[1].track);  // audio
  EXPECT_EQ(2, session_.setups[1].a);
  EXPECT_EQ("RTP/AVP/TCP;interleaved=2-3", Header(session_.sent.back(), "Transport"));
  // Taken as a copy, since it is compared again after further replies have grown the list.
  const std::string session = Header(session_.sent.back(), "Session");
  EXPECT_EQ(std::to_string(member_.SessionNumber()), session);

  // The 0 means that PLAY was passed to the session but not answered; the reply comes from
  // SendResPlay below.
  EXPECT_EQ(0, Ask(Request("PLAY", "rtsp://127.0.0.1/live/cam1", 5, Session())));
  ASSERT_TRUE(member_.SendResPlay(false, 1.0));
  const std::string& play = session_.sent.back();
  EXPECT_EQ(session, Header(play, "Session"));
  EXPECT_EQ("npt=0.000000-", Header(play, "Range"));
  EXPECT_EQ("1.0", Header(play, "Scale"));
  // Audio comes first because it is track 0, although its URL is trackID=2. Its numbers are 100 *
  // 0 plus the kind, so seq 2, ssrc 0 and rtptime 1; video as track 1 gets 102, 100 and 101.
  EXPECT_EQ("url=trackID=2;seq=2;ssrc=0;rtptime=1;,url=trackID=1;seq=102;ssrc=100;rtptime=101;",
            Header(play, "RTP-Info"));

  EXPECT_EQ(200, Ask(Request("PAUSE", "rtsp://127.0.0.1/live/cam1", 6, Session())));
  EXPECT_EQ(200, Ask(Request("GET_PARAMETER", "rtsp://127.0.0.1/live/cam1", 7, Session())));
  EXPECT_EQ(200, Ask(Request("TEARDOWN", "rtsp://127.0.0.1/live/cam1", 8, Session())));
  EXPECT_EQ("Close", Header(session_.sent.back(), "Connection"));
  EXPECT_EQ(session, Header(session_.sent.back(), "Session"));
  // OPTIONS, SETUP and GET_PARAMETER leave no letter here: the member answers the first and last
  // without these callbacks, and SETUP is counted in setups.
  EXPECT_EQ("DPpZT", session_.calls);
  EXPECT_EQ("TEARDOWN", std::string(member_.LastMethod().GetString()));
  // Each reply's completion; the last one ends the connection.
  for (std::size_t i = 1; i < session_.sent.size(); ++i) EXPECT_TRUE(member_.OnSendComplete(true, 10, 10, 0, true));
  // Eight replies went out, so the loop above completes seven and this is the one for TEARDOWN,
  // the reply that carried Connection: Close. Returning false is how the member tells its caller
  // to end the connection.
  EXPECT_FALSE(member_.OnSendComplete(true, 10, 10, 0, true));
}

// An entry of before that starts with a dash is an instruction to the test and not a method:
// "-nosetup", which must come first, leaves out the SETUP.
struct StateCase {
  const char* name;
  std::vector<std::string> before;  // methods that succeed first (after DESCRIBE and the SETUPs)
  const char* method;
  int status;
};

// Each case gets a new member, since the state reached and the closing that follows a refusal
// would otherwise leak into the next case.
TEST_F(RtspMemberTest, MethodsOutOfStateAreRefused) {
  const StateCase cases[] = {
      {"second DESCRIBE", {}, "DESCRIBE", 455},
      {"PLAY before SETUP", {"-nosetup"}, "PLAY", 455},
      {"PAUSE after SETUP", {}, "PAUSE", 455},
      // Keep-alives leave the state as it was.
      {"PLAY after GET_PARAMETER", {"GET_PARAMETER"}, "PLAY", 200},
      {"PLAY after SET_PARAMETER", {"SET_PARAMETER"}, "PLAY", 200},
      {"PAUSE after OPTIONS", {"OPTIONS"}, "PAUSE", 455},
      {"TEARDOWN after GET_PARAMETER", {"GET_PARAMETER"}, "TEARDOWN", 200},
      {"RECORD of a viewer", {}, "RECORD", 455},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSession session;
    CRTSPMember member(&session);
    session.member = &member;
    // Lets a PLAY be answered within the ask call, so its status can be compared like that of the
    // other methods.
    session.play_at_once = true;
    auto ask = [&](const std::string& text) {
      const std::size_t before = session.sent.size();
      member.OnReceive(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
      return session.sent.size() > before ? StatusOf(session.sent.back()) : 0;
    };
    // No reply is expected yet, so the result is ignored; StartSession sends it.
    ask(Request("DESCRIBE", "rtsp://h/live/cam1", 1, "User-Agent: x\r\n"));
    ASSERT_TRUE(member.StartSession(kSdp, "127.0.0.1", "127.0.0.1", 0));
    const bool setup = c.before.empty() || c.before[0] != "-nosetup";
    if (setup) {
      ASSERT_EQ(200, ask(Request("SETUP", "rtsp://h/live/cam1/trackID=1", 2,
                                 "Transport: RTP/AVP/TCP;interleaved=0-1\r\n")));
    }
    const std::string session_header = "Session: " + std::to_string(member.SessionNumber()) + "\r\n";
    for (const std::string& m : c.before) {
      if (m[0] == '-') continue;
      ASSERT_EQ(200, ask(Request(m, "rtsp://h/live/cam1", 3, session_header)));
    }
    // The request must be valid apart from its timing. A DESCRIBE without User-Agent would be
    // refused with 401, which would hide the 455 this test is after.
    const std::string extra = std::string(c.method) == "DESCRIBE" ? "User-Agent: x\r\n" : setup ? session_header : "";
    EXPECT_EQ(c.status, ask(Request(c.method, "rtsp://h/live/cam1", 9, extra)));
    if (c.status >= 400) {
      EXPECT_EQ("9", Header(session.sent.back(), "CSeq"));  // the request's own CSeq
      EXPECT_EQ("Close", Header(session.sent.back(), "Connection"));
    }
  }
}

// UDP: the client's ports on the peer's address, the server's pair in the
// answer, the time-out in the Session header; a SETUP the session cannot
// serve is refused and the connection stays for another try over TCP.
TEST_F(RtspMemberTest, UnicastSetupAnswersTheServerPortsAndKeepsTheConnectionOnRefusal) {
  FakeSession session;
  CRTSPMember member(&session);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(0x0A000005);
  member.SetPeer(peer);
  member.SetSessionTimeout(10);
  auto ask = [&](const std::string& text) {
    const std::size_t before = session.sent.size();
    EXPECT_TRUE(member.OnReceive(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size())));
    return session.sent.size() > before ? session.sent.back() : std::string();
  };
  ask(Request("DESCRIBE", "rtsp://h/live/cam1", 1, "User-Agent: x\r\n"));
  ASSERT_TRUE(member.StartSession(kSdp, "10.0.0.5", "192.168.1.2", 0));
  // The request is well formed, so the 461 comes from the session's refusal and not from parsing.
  // The same Transport succeeds once the flag is turned back on.
  session.setup_ok = false;
  const std::string udp = "Transport: RTP/AVP/UDP;unicast;client_port=5000-5001;destination=10.9.9.9\r\n";
  std::string reply = ask(Request("SETUP", "rtsp://h/live/cam1/trackID=1", 2, udp));
  EXPECT_EQ(461, StatusOf(reply));
  EXPECT_FALSE(member.CloseAfterSend());
  EXPECT_EQ("", Header(reply, "Connection"));
  session.setup_ok = true;
  reply = ask(Request("SETUP", "rtsp://h/live/cam1/trackID=1", 3, udp));
  ASSERT_EQ(200, StatusOf(reply));
  EXPECT_EQ(std::to_string(member.SessionNumber()) + ";timeout=10", Header(reply, "Session"));
  // The source is the third argument of StartSession. The server pair is the 6970 set by the fake
  // session and the port after it, and the requested destination is not echoed.
  EXPECT_EQ("RTP/AVP;unicast;client_port=5000-5001;source=192.168.1.2;server_port=6970-6971", Header(reply, "Transport"));
  // Media goes to the RTSP peer, whatever the Transport header names.
  EXPECT_EQ(htonl(0x0A000005), session.last_target.rtp.sin_addr.s_addr);
  EXPECT_EQ(htonl(0x0A000005), session.last_target.rtcp.sin_addr.s_addr);
  EXPECT_EQ(5000, ntohs(session.last_target.rtp.sin_port));
  EXPECT_EQ(5001, ntohs(session.last_target.rtcp.sin_port));
  EXPECT_EQ(1, member.CastMode());
}

// The standard publishing flow: ANNOUNCE, SETUP, RECORD.
TEST_F(RtspMemberTest, RecordFollowsAnnounceAndSetup) {
  // This member only shows RECORD refused before SETUP. The publisher flag is on, so the refusal
  // comes from the member's state and not from the session's answer.
  FakeSession session;
  session.publisher = true;
  CRTSPMember member(&session);
  auto ask = [&](const std::string& text) {
    const std::size_t before = session.sent.size();
    member.OnReceive(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
    return session.sent.size() > before ? StatusOf(session.sent.back()) : 0;
  };
  // The body follows the head directly, and Content-Length has to match it exactly for the member
  // to take the whole SDP and nothing more.
  const std::string announce = std::string("ANNOUNCE rtsp://h/live/pub1 RTSP/1.0\r\nCSeq: 1\r\n") +
                               "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(std::strlen(kSdp)) +
                               "\r\n\r\n" + kSdp;
  ask(announce);
  // The SDP argument is empty because the description already came in the ANNOUNCE body.
  ASSERT_TRUE(member.StartSession("", "127.0.0.1", "127.0.0.1", 0));
  const std::string session_header = "Session: " + std::to_string(member.SessionNumber()) + "\r\n";
  EXPECT_EQ(455, ask(Request("RECORD", "rtsp://h/live/pub1", 2, session_header)));  // before SETUP
  // The full flow runs on a second member, since a 455 marks the first connection for closing.
  FakeSession fresh;
  fresh.publisher = true;
  CRTSPMember m2(&fresh);
  auto ask2 = [&](const std::string& text) {
    const std::size_t before = fresh.sent.size();
    m2.OnReceive(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
    return fresh.sent.size() > before ? StatusOf(fresh.sent.back()) : 0;
  };
  ask2(announce);
  ASSERT_TRUE(m2.StartSession("", "127.0.0.1", "127.0.0.1", 0));
  const std::string h2 = "Session: " + std::to_string(m2.SessionNumber()) + "\r\n";
  ASSERT_EQ(200, ask2(Request("SETUP", "rtsp://h/live/pub1/trackID=1", 2,
                              h2 + "Transport: RTP/AVP/TCP;unicast;interleaved=0-1;mode=record\r\n")));
  EXPECT_EQ(200, ask2(Request("RECORD", "rtsp://h/live/pub1", 3, h2)));
  // SETUP leaves no letter, so this shows that the announce and the record each reached the
  // session once, in that order.
  EXPECT_EQ("AR", fresh.calls);
}

// Each request is readable but unacceptable, so it gets a status reply and an internal error code.
// The code separates cases that share a status, such as the SETUP refusals that are all 461.
TEST_F(RtspMemberTest, BadRequestsAndTransports) {
  struct Case {
    const char* name;
    std::string request;
    int status;
    int error;
  };
  const std::string t1 = "rtsp://127.0.0.1/live/cam1/trackID=1";
  const Case cases[] = {
      {"no CSeq", "OPTIONS rtsp://h/x RTSP/1.0\r\n\r\n", 400, 115},
      {"bad version", "OPTIONS rtsp://h/x RTSP/2.0\r\nCSeq: 1\r\n\r\n", 505, 114},
      {"DESCRIBE without User-Agent", Request("DESCRIBE", "rtsp://h/x", 1), 401, 116},
      {"DESCRIBE of rtsp://host/", Request("DESCRIBE", "rtsp://h/", 1, "User-Agent: x\r\n"), 400, 113},
      {"DESCRIBE of rtsp://host", Request("DESCRIBE", "rtsp://h", 1, "User-Agent: x\r\n"), 400, 113},
      {"SETUP without Transport", Request("SETUP", t1, 3), 461, 200},
      {"multicast", Request("SETUP", t1, 3, "Transport: RTP/AVP;multicast\r\n"), 461, 202},
      {"unicast without ports", Request("SETUP", t1, 3, "Transport: RTP/AVP;unicast\r\n"), 461, 201},
      {"client port past the int range",
       Request("SETUP", t1, 3, "Transport: RTP/AVP;unicast;client_port=99999999999\r\n"), 461, 201},
      {"unknown track", Request("SETUP", "rtsp://h/live/cam1/trackID=9", 3, "Transport: RTP/AVP/TCP;interleaved=0-1\r\n"),
       461, 203},
      {"channels past the tracks", Request("SETUP", t1, 3, "Transport: RTP/AVP/TCP;interleaved=6-7\r\n"), 461, 205},
      {"one channel", Request("SETUP", t1, 3, "Transport: RTP/AVP/TCP;interleaved=0\r\n"), 461, 205},
      {"foreign session", Request("SETUP", t1, 3, "Session: 12345\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\n"),
       454, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSession session;
    CRTSPMember member(&session);
    // A prefix test: rfind from position 0 can match only at the start. SETUP cases need a
    // described session first, or they would be refused for their state and not for the fault in
    // their Transport or Session header.
    if (c.request.rfind("SETUP", 0) == 0) {
      const std::string d = Request("DESCRIBE", "rtsp://127.0.0.1/live/cam1", 2, "User-Agent: x\r\n");
      member.OnReceive(reinterpret_cast<const std::uint8_t*>(d.data()), static_cast<int>(d.size()));
      ASSERT_TRUE(member.StartSession(kSdp, "127.0.0.1", "127.0.0.1", 0));
    }
    // True even for a refusal that closes: the connection has to stay until the reply is sent, and
    // CloseAfterSend carries the decision.
    EXPECT_TRUE(member.OnReceive(reinterpret_cast<const std::uint8_t*>(c.request.data()),
                                 static_cast<int>(c.request.size())));
    ASSERT_FALSE(session.sent.empty());
    EXPECT_EQ(c.status, StatusOf(session.sent.back()));
    EXPECT_EQ(c.error, session.error);
    // A refused SETUP leaves the connection open; other refusals close it.
    EXPECT_EQ(c.request.rfind("SETUP", 0) != 0, member.CloseAfterSend());
  }
  // The same URL that DESCRIBE refuses is fine for OPTIONS.
  EXPECT_EQ(200, Ask(Request("OPTIONS", "rtsp://h/", 1)));
}

// The request parser reads the method without regard to case, so a request
// line in lower case reaches it whole and is answered as its method.
TEST_F(RtspMemberTest, MethodNamesInAnyCaseAreAnsweredAsTheirMethod) {
  // An unknown method gets 405, so the 455 for "record" proves that the lower-case name was
  // recognised as RECORD and refused only because nothing was set up.
  const struct {
    const char* method;
    int status;
  } cases[] = {{"OPTIONS", 200}, {"options", 200}, {"Options", 200}, {"record", 455}, {"foo", 405}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    FakeSession session;
    CRTSPMember member(&session);
    const std::string request = Request(c.method, "rtsp://h/live/cam1", 3);
    EXPECT_TRUE(member.OnReceive(reinterpret_cast<const std::uint8_t*>(request.data()),
                                 static_cast<int>(request.size())));
    ASSERT_EQ(1u, session.sent.size());
    EXPECT_EQ(c.status, StatusOf(session.sent[0]));
    EXPECT_EQ("3", Header(session.sent[0], "CSeq"));
  }
}

// Unlike the refusals above, these inputs make OnReceive return false, so the connection ends at
// once, in some cases after a 503.
TEST_F(RtspMemberTest, HostileBytesDropTheConnection) {
  struct Case {
    const char* name;
    std::string bytes;
    int reply;  // status of a reply sent before the drop, 0 for none
  };
  // The 37 in the first case counts the request line (27), the CSeq line (7) and "X: " (3) without
  // line breaks, so the padding brings the head to 4097. The frames hold zero bytes, so their
  // strings need an explicit length, and "abcd" is a separate literal to keep it out of the hex
  // escape. The last frame's length bytes 0x28 0x01 are 10241.
  const Case cases[] = {
      {"head of 4097 characters",
       "OPTIONS rtsp://h/x RTSP/1.0\r\nCSeq: 1\r\nX: " + std::string(4097 - 37, 'a') + "\r\n\r\n", 503},
      {"garbage", std::string("\x01\x02\x03 not rtsp at all\r\n\r\n"), 0},
      {"negative Content-Length", Request("ANNOUNCE", "rtsp://h/x", 1, "Content-Length: -5\r\n"), 503},
      {"huge Content-Length", Request("ANNOUNCE", "rtsp://h/x", 1, "Content-Length: 999999999\r\n"), 503},
      {"frame before any SETUP", std::string("$\x00\x00\x04" "abcd", 8), 0},
      {"frame too long", std::string("$\x00\x28\x01", 4) + std::string(10241, 'x'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSession session;
    CRTSPMember member(&session);
    EXPECT_FALSE(member.OnReceive(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                  static_cast<int>(c.bytes.size())));
    // The sent list is checked first because back() on an empty vector is undefined.
    EXPECT_EQ(c.reply, session.sent.empty() ? 0 : StatusOf(session.sent.back()));
  }
}

TEST_F(RtspMemberTest, InterleavedFramesOnlyOnSetUpChannels) {
  // The two SETUPs open channels 0 to 3, so frames on 5, 6 and 255 must end the connection. The
  // frame of length 0 on an open channel is still delivered.
  struct Case {
    int channel;
    int length;
    bool keep;
  } cases[] = {{0, 4, true}, {1, 0, true}, {3, 27, true}, {5, 11, false}, {6, 4, false}, {255, 4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    FakeSession session;
    CRTSPMember member(&session);
    for (const std::string& text : {Request("DESCRIBE", "rtsp://h/live/cam1", 2, "User-Agent: x\r\n")}) {
      member.OnReceive(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
    }
    ASSERT_TRUE(member.StartSession(kSdp, "127.0.0.1", "127.0.0.1", 0));
    const std::string s1 = Request("SETUP", "rtsp://h/x/trackID=1", 3, "Transport: RTP/AVP/TCP;interleaved=0-1\r\n");
    ASSERT_TRUE(member.OnReceive(reinterpret_cast<const std::uint8_t*>(s1.data()), static_cast<int>(s1.size())));
    const std::string s2 = Request("SETUP", "rtsp://h/x/trackID=2", 4,
                                   "Session: " + std::to_string(member.SessionNumber()) +
                                       "\r\nTransport: RTP/AVP/TCP;interleaved=2-3\r\n");
    ASSERT_TRUE(member.OnReceive(reinterpret_cast<const std::uint8_t*>(s2.data()), static_cast<int>(s2.size())));
    // A frame is a dollar sign, one channel byte, a 16-bit length with the high byte first, then
    // the payload. A length of 27 goes out as 0x00 0x1B.
    std::string frame = "$";
    frame += static_cast<char>(c.channel);
    frame += static_cast<char>(c.length >> 8);
    frame += static_cast<char>(c.length & 0xFF);
    frame += std::string(static_cast<std::size_t>(c.length), 'r');
    EXPECT_EQ(c.keep, member.OnReceive(reinterpret_cast<const std::uint8_t*>(frame.data()),
                                       static_cast<int>(frame.size())));
    if (c.keep) {
      ASSERT_EQ(1u, session.frames.size());
      EXPECT_EQ(c.length, session.frames[0].second);
    }
  }
}

TEST_F(RtspMemberTest, PipelinedRequestsAreAllAnswered) {
  // All three requests arrive in one call, so the member has to go on parsing what is left after
  // each reply. GET_PARAMETER is answered even without a session.
  EXPECT_TRUE(Feed(Request("OPTIONS", "rtsp://h/x", 1) + Request("OPTIONS", "rtsp://h/x", 2) +
                   Request("GET_PARAMETER", "rtsp://h/x", 3)));
  ASSERT_EQ(3u, session_.sent.size());
  EXPECT_EQ("3", Header(session_.sent[2], "CSeq"));
}

// The last path segment becomes the channel and the rest the path, except that a trailing trackID
// is split off as the path: /movie.mp4/trackID=1 gives channel movie.mp4. In the cases, srcip
// alone gives mode 2 with port 554 unless srcport is set, and adding npt gives mode 4. The otp
// value is unescaped (%41%42 becomes AB), while srcotp stays escaped in the relay URL, so its %26
// cannot split the query.
TEST_F(RtspMemberTest, RequestUrlsAndQueryKeys) {
  struct Case {
    const char* url;
    const char* agent;
    const char* channel;
    const char* uri_path;
    int mode;
    const char* spec;
    const char* otp;
    int model;
  } cases[] = {
      {"rtsp://h/live/cam1?srcip=10.0.0.5", "A/1.0 (KVR2; x)", "cam1", "live", 2, "rtsp://10.0.0.5:554/cam1", "", 2},
      {"rtsp://h/live/cam1?srcip=10.0.0.5&npt=10", "A/1 (kvr2-1;)", "cam1", "live", 4,
       "host:h;channel:cam1;npt:10;startdate:", "", 3},
      {"rtsp://h/movie.mp4/trackID=1", "A (KVR1;", "movie.mp4", "trackID=1", 0, "", "", 0},
      {"rtsp://h/c?srcotp=AAA&OTP=BBB", "KVR1", "c", "", 0, "", "BBB", 0},
      {"rtsp://h/c?srcotp=AAA", "x", "c", "", 0, "", "", 0},
      {"rtsp://h:8554/a/b/c?otp=%41%42&srcip=h2&srcport=8000&srcotp=x%26y", "x", "c", "a/b", 2,
       "rtsp://h2:8000/c?otp=x%26y", "AB", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    FakeSession session;
    CRTSPMember member(&session);
    const std::string d = Request("DESCRIBE", c.url, 1, std::string("User-Agent: ") + c.agent + "\r\n");
    EXPECT_TRUE(member.OnReceive(reinterpret_cast<const std::uint8_t*>(d.data()), static_cast<int>(d.size())));
    EXPECT_EQ("D", session.calls);
    EXPECT_STREQ(c.channel, member.Channel().GetString());
    EXPECT_STREQ(c.uri_path, member.UriPath().GetString());
    EXPECT_EQ(c.mode, member.SourceMode());
    EXPECT_STREQ(c.spec, member.SourceSpec().GetString());
    EXPECT_STREQ(c.otp, member.Otp().GetString());
    EXPECT_EQ(c.model, member.RelayModel());
  }
  // Relay values that are not a host and a port are refused.
  for (const char* url : {"rtsp://h/c?srcip=evil/x", "rtsp://h/c?srcip=a@b", "rtsp://h/c?srcip=h&srcport=80x"}) {
    FakeSession session;
    CRTSPMember member(&session);
    const std::string d = Request("DESCRIBE", url, 1, "User-Agent: x\r\n");
    member.OnReceive(reinterpret_cast<const std::uint8_t*>(d.data()), static_cast<int>(d.size()));
    ASSERT_FALSE(session.sent.empty()) << url;
    // Refused while the request is parsed, so the 400 comes without a StartSession call.
    EXPECT_EQ(400, StatusOf(session.sent.back())) << url;
  }
}

// The agent is taken from the PLAY request: both runs send the same User-Agent in DESCRIBE and
// differ only there.
TEST_F(RtspMemberTest, RtpInfoSpansLinesOnlyForWuxDuringThePlay) {
  for (const char* agent : {"WUX 1.0", "Other"}) {
    FakeSession session;
    CRTSPMember member(&session);
    // Needed because play_at_once makes the fake session call back into the member during the
    // PLAY.
    session.member = &member;
    session.play_at_once = true;
    const std::string d = Request("DESCRIBE", "rtsp://h/live/cam1", 1, "User-Agent: x\r\n");
    member.OnReceive(reinterpret_cast<const std::uint8_t*>(d.data()), static_cast<int>(d.size()));
    member.StartSession(kSdp, "127.0.0.1", "127.0.0.1", 0);
    const std::string s = Request("SETUP", "rtsp://h/live/cam1/trackID=1", 2, "Transport: RTP/AVP/TCP;interleaved=0-1\r\n");
    member.OnReceive(reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<int>(s.size()));
    const std::string p = Request("PLAY", "rtsp://h/live/cam1", 3,
                                  "Session: " + std::to_string(member.SessionNumber()) + "\r\nUser-Agent: " + agent + "\r\n");
    member.OnReceive(reinterpret_cast<const std::uint8_t*>(p.data()), static_cast<int>(p.size()));
    const std::string& reply = session.sent.back();
    // rtptime=1 ends the audio entry (track 0, kind 1), so this looks for a line break between the
    // audio and video entries. Both are listed although only video was set up.
    const bool two_lines = reply.find("rtptime=1;\r\n,url=") != std::string::npos;
    EXPECT_EQ(std::string(agent) == "WUX 1.0", two_lines) << reply;
    EXPECT_EQ("DPp", session.calls);
  }
}

TEST_F(RtspMemberTest, AnnounceTakesTheBodyAsItsSdp) {
  const std::string sdp = kSdp;
  // The expected 0 shows that the ANNOUNCE, body included, was accepted but waits for StartSession
  // to answer it.
  EXPECT_EQ(0, Ask(Request("ANNOUNCE", "rtsp://h/pub/cam9", 1,
                           "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n") +
                   sdp));
  EXPECT_EQ("A", session_.calls);
  ASSERT_TRUE(member_.StartSession("", "127.0.0.1", "127.0.0.1", 0));
  EXPECT_FALSE(member_.StartSession("", "127.0.0.1", "127.0.0.1", 0));  // once per connection
  EXPECT_EQ(std::to_string(member_.SessionNumber()), Header(session_.sent.back(), "Session"));
  EXPECT_EQ(2, member_.Sdp().MediaCount());
  // Audio is set up alone on channels 0-1, so the channel pair is not tied to the track's place in
  // the SDP.
  EXPECT_EQ(200, Ask(Request("SETUP", "rtsp://h/pub/cam9/trackID=2", 2,
                             Session() + "Transport: RTP/AVP/TCP;interleaved=0-1;mode=record\r\n")));
}

TEST_F(RtspMemberTest, PeerCloseAndSendFailures) {
  // A receive of zero bytes is how a socket reports that the peer closed, so it must end the
  // connection and must not count as empty input.
  EXPECT_FALSE(member_.OnReceive(nullptr, 0));
  EXPECT_EQ(kMemberErrPeerClosed, session_.error);
  EXPECT_FALSE(member_.OnReceiveError(104));
  EXPECT_EQ(kMemberErrReceiveFailed, session_.error);
  EXPECT_EQ(104, session_.sys_error);
  // Only 5 of 10 bytes went out. A partial send counts as a failure even though the success flag
  // is true.
  EXPECT_FALSE(member_.OnSendComplete(true, 5, 10, 0, true));
  EXPECT_EQ(kMemberErrSendFailed, session_.error);
  EXPECT_TRUE(member_.OnSendComplete(true, 10, 10, 0, false));  // RTP: no reply was pending
}

}  // namespace
