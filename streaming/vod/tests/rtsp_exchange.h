// The RTSP steps the VOD tests share, over a bare RtspPeer: DESCRIBE,
// SETUP of every track the description names (interleaved, track i on
// channels 2i and 2i+1), a header's value, and the fields of an RTP head.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "streaming/server/tests/rtsp_peer.h"

namespace vod_test {

// The value of header `name` in a reply head ("" when absent).
inline std::string HeaderValue(const std::string& head, const std::string& name) {
  const std::size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const std::size_t from = at + name.size() + 4;
  return head.substr(from, head.find("\r\n", from) - from);
}

// The control names of the description's media, in order.
inline std::vector<std::string> TrackControls(const std::string& sdp) {
  std::vector<std::string> controls;
  for (std::size_t m = sdp.find("m="); m != std::string::npos; m = sdp.find("\r\nm=", m + 1)) {
    const std::size_t c = sdp.find("a=control:", m);
    const std::size_t next = sdp.find("\r\nm=", m + 1);
    if (c == std::string::npos || (next != std::string::npos && c > next)) continue;
    controls.push_back(sdp.substr(c + 10, sdp.find("\r\n", c) - c - 10));
  }
  return controls;
}

// The control of the first medium of `kind` ("audio", "video"), or "".
inline std::string TrackControl(const std::string& sdp, const std::string& kind) {
  const std::size_t m = sdp.find("m=" + kind);
  if (m == std::string::npos) return "";
  const std::size_t c = sdp.find("a=control:", m);
  if (c == std::string::npos) return "";
  return sdp.substr(c + 10, sdp.find("\r\n", c) - c - 10);
}

inline RtspPeer::Reply Describe(RtspPeer& peer, const std::string& url) {
  peer.Request("DESCRIBE", url, "User-Agent: test\r\nAccept: application/sdp\r\n");
  return peer.NextReply();
}

inline RtspPeer::Reply Setup(RtspPeer& peer, const std::string& url, const std::string& control,
                             const std::string& transport) {
  peer.Request("SETUP", url + "/" + control, "Transport: " + transport + "\r\n");
  return peer.NextReply();
}

// SETUP of every track of `sdp` interleaved; the controls in set-up order,
// empty when a SETUP was refused.
inline std::vector<std::string> SetupInterleaved(RtspPeer& peer, const std::string& url, const std::string& sdp) {
  std::vector<std::string> controls = TrackControls(sdp);
  int channel = 0;
  for (const std::string& control : controls) {
    const std::string transport =
        "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(channel) + "-" + std::to_string(channel + 1);
    if (Setup(peer, url, control, transport).status != 200) return {};
    channel += 2;
  }
  return controls;
}

struct RtpHead {
  bool valid = false;
  int payload_type = 0;
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t ssrc = 0;
  std::string payload;
};

inline RtpHead ReadRtpHead(const std::string& d) {
  RtpHead h;
  if (d.size() < 12) return h;
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(d[i])); };
  auto word = [&](std::size_t i) { return (byte(i) << 24) | (byte(i + 1) << 16) | (byte(i + 2) << 8) | byte(i + 3); };
  h.valid = (byte(0) >> 6) == 2;
  h.payload_type = static_cast<int>(byte(1) & 0x7F);
  h.sequence = static_cast<std::uint16_t>((byte(2) << 8) | byte(3));
  h.timestamp = word(4);
  h.ssrc = word(8);
  const std::size_t head = 12 + 4 * (byte(0) & 0x0F);
  h.payload = head <= d.size() ? d.substr(head) : std::string();
  return h;
}

// The RTP-Info entries of a PLAY answer by the last part of their URL
// ("trackID=2"): their seq and rtptime (-1 when absent).
struct RtpInfoEntry {
  long long seq = -1, rtptime = -1;
};
inline std::map<std::string, RtpInfoEntry> ReadRtpInfo(const std::string& value) {
  std::map<std::string, RtpInfoEntry> entries;
  std::size_t from = 0;
  while (from < value.size()) {
    std::size_t at = value.find("url=", from);
    if (at == std::string::npos) break;
    std::size_t next = value.find("url=", at + 4);
    const std::string entry = value.substr(at, next == std::string::npos ? std::string::npos : next - at);
    const std::string url = entry.substr(4, entry.find(';') - 4);
    RtpInfoEntry e;
    for (const char* key : {"seq=", "rtptime="}) {
      const std::size_t k = entry.find(key);
      if (k == std::string::npos) continue;
      (key[0] == 's' ? e.seq : e.rtptime) = std::atoll(entry.c_str() + k + std::string(key).size());
    }
    entries[url.substr(url.rfind('/') + 1)] = e;
    from = next == std::string::npos ? value.size() : next;
  }
  return entries;
}

// Reads frames until silence of `quiet_ms` (what was in flight).
inline void Drain(RtspPeer& peer, int quiet_ms = 700) {
  while (peer.Readable(quiet_ms)) {
    if (peer.NextFrame().channel < 0) break;
  }
}

// The first RTP packet of each of `tracks` set-up tracks (channel 2i), or
// fewer when the stream stops first.
inline std::map<int, RtpHead> FirstPackets(RtspPeer& peer, int tracks, int limit = 2000) {
  std::map<int, RtpHead> first;
  for (int i = 0; i < limit && static_cast<int>(first.size()) < tracks; ++i) {
    const RtspPeer::Frame f = peer.NextFrame();
    if (f.channel < 0) break;
    if (f.channel % 2 != 0 || first.count(f.channel / 2) != 0) continue;
    first[f.channel / 2] = ReadRtpHead(f.data);
  }
  return first;
}

// What a viewer gets from a seek after a pause: the PLAY answer's head,
// its RTP-Info entries, and the first RTP packet of each set-up track
// (track i on channel 2i) after the answer.
struct SeekAnswer {
  std::string head;
  std::map<std::string, RtpInfoEntry> info;
  std::map<int, RtpHead> first;
};

// PLAY from the start, `before` RTP packets, PAUSE, then PLAY from `seek`
// seconds.
inline void PlayAfterASeek(RtspPeer& peer, const std::string& url, const std::vector<std::string>& controls,
                           double seek, int before, SeekAnswer* answer) {
  peer.Request("PLAY", url, "Range: npt=0.000-\r\n");
  ASSERT_EQ(200, peer.NextReply().status);
  for (int i = 0; i < before; ++i) ASSERT_GE(peer.NextFrame().channel, 0) << "the stream stopped at " << i;
  peer.Request("PAUSE", url);
  ASSERT_EQ(200, peer.NextReply().status);
  Drain(peer);
  peer.Request("PLAY", url, "Range: npt=" + std::to_string(seek) + "-\r\n");
  const RtspPeer::Reply play = peer.NextReply();
  ASSERT_EQ(200, play.status);
  // What came before the answer was sent before the seek.
  peer.DropQueuedFrames();
  answer->head = play.head;
  answer->info = ReadRtpInfo(HeaderValue(play.head, "RTP-Info"));
  answer->first = FirstPackets(peer, static_cast<int>(controls.size()));
  for (std::size_t t = 0; t < controls.size(); ++t) {
    ASSERT_NE(answer->info.find(controls[t]), answer->info.end()) << controls[t] << " in " << play.head;
    ASSERT_NE(answer->first.find(static_cast<int>(t)), answer->first.end())
        << "no packet of " << controls[t] << " after the seek";
  }
}

// A seek after a pause: each set-up track's RTP-Info seq and rtptime must
// be those of the first packet of that track the viewer then gets.
inline void ExpectSeekNamesFirstPackets(RtspPeer& peer, const std::string& url,
                                        const std::vector<std::string>& controls, double seek, int before) {
  SeekAnswer a;
  ASSERT_NO_FATAL_FAILURE(PlayAfterASeek(peer, url, controls, seek, before, &a));
  for (std::size_t t = 0; t < controls.size(); ++t) {
    SCOPED_TRACE(controls[t]);
    const RtpInfoEntry& e = a.info[controls[t]];
    const RtpHead& p = a.first[static_cast<int>(t)];
    EXPECT_EQ(e.seq, p.sequence) << a.head;
    EXPECT_EQ(e.rtptime, p.timestamp) << a.head;
  }
}

}  // namespace vod_test
