// The RTSP steps the VOD tests share, over a bare RtspPeer: DESCRIBE,
// SETUP of every track the description names (interleaved, track i on
// channels 2i and 2i+1), a header's value, and the fields of an RTP head.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace vod_test
