// One viewer of the RTSP load client: DESCRIBE, SETUP of every track over
// interleaved TCP, PLAY, then counts of what arrives (bytes, RTP packets,
// sequence gaps, and how far each packet's arrival strays from its RTP
// time). No I/O here: the owner feeds received bytes with their arrival
// time and sends what TakeOutput returns, so the whole conversation can be
// driven from a test.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "streaming/rtsp/rtsp_assembler.h"
#include "streaming/rtsp/rtsp_parser.h"

namespace rtspload {

// What one track received since the window began.
struct TrackCounts {
  std::uint64_t packets = 0;
  std::uint64_t lost = 0;  // packets missing from the sequence
  std::uint64_t reordered = 0;  // came after a later one (in packets, not lost)
  // Arrival time minus RTP time (microseconds, from an arbitrary base):
  // their spread is how much later the latest packet came than the earliest.
  std::int64_t min_offset_us = 0;
  std::int64_t max_offset_us = 0;
};

class LoadViewer : public QWRTSP::CRTSPAssember {
 public:
  enum class Phase { kConnecting, kDescribe, kSetup, kPlay, kPlaying, kFailed };

  explicit LoadViewer(std::string url);

  // Media over UDP: SETUP asks for track i to be sent to rtp_ports[i] (its
  // RTCP to the next port); without ports, interleaved on the connection.
  void UseUdp(std::vector<int> rtp_ports) { udp_ports_ = std::move(rtp_ports); }
  // A datagram that arrived at now_us on track's RTP port.
  void ReceiveDatagram(std::size_t track, const std::uint8_t* data, int length, std::int64_t now_us);
  // Datagrams that one receive brought coalesced (UDP_GRO): every one
  // `segment` bytes long but the last; segment <= 0: a single datagram.
  void ReceiveDatagrams(std::size_t track, const std::uint8_t* data, int length, int segment, std::int64_t now_us);

  // The connection is up: the DESCRIBE goes out.
  void Start(std::int64_t now_us);
  // Bytes received at now_us; false when the viewer has failed (error()).
  bool Receive(const std::uint8_t* data, int length, std::int64_t now_us);
  // The connection closed or broke.
  void Closed(const std::string& why);
  // Keep-alive requests once the session is playing.
  void Tick(std::int64_t now_us);
  // Requests waiting to be sent (emptied by the call).
  std::string TakeOutput();

  // Counting restarts: what arrives from now on is the window's.
  void StartWindow(std::int64_t now_us);

  Phase phase() const { return phase_; }
  const std::string& error() const { return error_; }
  std::uint64_t window_bytes() const { return window_bytes_; }
  std::int64_t last_arrival_us() const { return last_arrival_us_; }
  std::uint64_t window_lost() const;
  std::uint64_t window_reordered() const;
  // The largest spread of arrival-minus-RTP-time over the tracks.
  std::int64_t window_spread_us() const;
  const std::vector<TrackCounts>& tracks() const { return counts_; }

 protected:
  bool OnRcvRtspHeader(const CString& head, int& content_length) override;
  bool OnRcvRtspcontent(const std::uint8_t* body, int length) override;
  bool OnRcvInterleaved(int channel, const std::uint8_t* payload, int length) override;

 private:
  struct Track {
    std::string url;
    int clock_rate = 0;
    bool seen = false;
    std::uint16_t next_seq = 0;
    std::uint64_t recent = 0;  // bit i: next_seq - 1 - i came
    std::uint32_t last_ts = 0;
    std::int64_t ext_ts = 0;  // timestamps unwrapped past 32 bits
    bool window_seen = false;
  };

  bool OnReply();
  bool OnDescribe();
  void SendSetup();
  void SendRequest(const char* method, const std::string& url, const std::string& extra);
  bool Fail(const std::string& why);
  void CountRtp(std::size_t track, const std::uint8_t* packet, int length);

  std::string url_;
  std::vector<int> udp_ports_;
  std::string base_;  // the aggregate URL: Content-Base, or the URL
  Phase phase_ = Phase::kConnecting;
  std::string error_;
  std::string output_;
  QWRTSP::CRtspResHeadParser reply_;
  int cseq_ = 0;
  std::string session_;
  std::int64_t keepalive_us_ = 30000000;  // half the session's time-out
  std::int64_t last_request_us_ = 0;
  std::int64_t now_us_ = 0;
  std::vector<Track> tracks_;
  std::vector<TrackCounts> counts_;
  std::size_t setup_next_ = 0;
  std::uint64_t window_bytes_ = 0;
  std::int64_t last_arrival_us_ = 0;
};

// The part of a session description the viewer needs: each media
// section's control and RTP clock rate (0 when it has none).
struct SdpTrack {
  std::string control;
  int clock_rate = 0;
};
std::vector<SdpTrack> ReadSdpTracks(const std::string& sdp);

// The URL of a track: its control when absolute, else joined to the base.
std::string TrackUrl(const std::string& base, const std::string& control);

}  // namespace rtspload
