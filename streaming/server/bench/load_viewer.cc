/*
 * Plays the client side of one RTSP session without a socket or clock of its own: the caller
 * passes in bytes and times and sends what TakeOutput returns. Start queues DESCRIBE, and each
 * good reply queues the next request, one SETUP per track and then PLAY, after which Tick sends
 * keep-alives. Interleaved frames and UDP datagrams both end in CountRtp, which tracks loss, order
 * and timing. Tracks and their counts share one index, from which the interleaved channel pair is
 * also derived. After a failure Receive refuses further bytes.
 */
#include "streaming/server/bench/load_viewer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "streaming/rtsp/sdp.h"

namespace rtspload {

// A description that does not parse gives an empty list, which OnDescribe turns into a failure. A
// clock rate of 0 means that CountRtp counts packets but works out no timing.
std::vector<SdpTrack> ReadSdpTracks(const std::string& sdp) {
  QWRTSP::CSDP parsed;
  std::vector<SdpTrack> tracks;
  if (!parsed.Parse(CString(sdp))) return tracks;
  for (int i = 0; i < parsed.MediaCount(); ++i) {
    const QWRTSP::tMediaDesc& m = parsed.media_[i];
    tracks.push_back(SdpTrack{m.control.GetString(), m.clock_rate > 0 ? m.clock_rate : 0});
  }
  return tracks;
}

// A base ending in "live" or in "live/" gives "live/trackID=1" for the control "trackID=1". An
// absolute control replaces the base, and an empty one or "*" means the base itself.
std::string TrackUrl(const std::string& base, const std::string& control) {
  if (control.rfind("rtsp://", 0) == 0) return control;
  if (control.empty() || control == "*") return base;
  if (!base.empty() && base.back() == '/') return base + control;
  return base + "/" + control;
}

LoadViewer::LoadViewer(std::string url) : url_(std::move(url)), base_(url_) {}

// Appends to output_, so requests not yet taken stay in order. Each line in extra must bring its
// own CRLF, because the one added last forms the blank line that ends the head.
void LoadViewer::SendRequest(const char* method, const std::string& url, const std::string& extra) {
  char head[64];
  std::snprintf(head, sizeof head, "\r\nCSeq: %d\r\n", ++cseq_);
  output_ += std::string(method) + " " + url + " RTSP/1.0" + head + "User-Agent: rtsp_load\r\n";
  if (!session_.empty()) output_ += "Session: " + session_ + "\r\n";
  output_ += extra + "\r\n";
  last_request_us_ = now_us_;
}

// Keeps the first reason only, and returns false so that a callback can fail and return in one
// statement.
bool LoadViewer::Fail(const std::string& why) {
  if (phase_ != Phase::kFailed) error_ = why;
  phase_ = Phase::kFailed;
  return false;
}

void LoadViewer::Start(std::int64_t now_us) {
  now_us_ = now_us;
  phase_ = Phase::kDescribe;
  SendRequest("DESCRIBE", url_, "Accept: application/sdp\r\n");
}

bool LoadViewer::Receive(const std::uint8_t* data, int length, std::int64_t now_us) {
  if (phase_ == Phase::kFailed) return false;
  // Set before parsing, because the callbacks stamp requests and packet arrivals with it.
  now_us_ = now_us;
  if (OnReceive(data, length, true)) return true;
  return Fail(std::string("stream: ") + QWRTSP::AssemblerErrorText(LastError()));
}

void LoadViewer::Closed(const std::string& why) { Fail(why); }

void LoadViewer::Tick(std::int64_t now_us) {
  now_us_ = now_us;
  // Any request restarts this interval, as SendRequest notes its time.
  if (phase_ == Phase::kPlaying && now_us - last_request_us_ >= keepalive_us_) {
    SendRequest("GET_PARAMETER", base_, "");
  }
}

std::string LoadViewer::TakeOutput() { return std::exchange(output_, std::string()); }

// Sequence and time stamp state carries over, so a gap that spans the boundary counts as loss in
// the new window.
void LoadViewer::StartWindow(std::int64_t now_us) {
  window_bytes_ = 0;
  last_arrival_us_ = now_us;
  for (auto& c : counts_) c = TrackCounts();
  for (auto& t : tracks_) t.window_seen = false;
}

std::uint64_t LoadViewer::window_lost() const {
  std::uint64_t lost = 0;
  for (const auto& c : counts_) lost += c.lost;
  return lost;
}

std::uint64_t LoadViewer::window_reordered() const {
  std::uint64_t reordered = 0;
  for (const auto& c : counts_) reordered += c.reordered;
  return reordered;
}

// The offset between the server's RTP clock and ours is unknown but constant, so it cancels out:
// offsets from 5000 to 42000 us give a spread of 37000. Tracks are measured separately because
// their RTP times start at unrelated values.
std::int64_t LoadViewer::window_spread_us() const {
  std::int64_t spread = 0;
  for (const auto& c : counts_) {
    if (c.packets > 0) spread = std::max(spread, c.max_offset_us - c.min_offset_us);
  }
  return spread;
}

bool LoadViewer::OnRcvRtspHeader(const CString& head, int& content_length) {
  content_length = 0;
  switch (reply_.ParseHead(head)) {
    case QWRTSP::kHeadNoBody:
      return OnReply();
    case QWRTSP::kHeadWithBody:
      if (reply_.content_length_ > kMaxBody) return Fail("reply body too large");
      // The reply is acted on only once its body is in, by OnRcvRtspcontent; one without a body is
      // handled at once.
      content_length = reply_.content_length_;
      return true;
    default:
      return Fail("bad reply head");
  }
}

bool LoadViewer::OnRcvRtspcontent(const std::uint8_t* body, int length) {
  if (phase_ == Phase::kDescribe) {
    const std::vector<SdpTrack> tracks = ReadSdpTracks(std::string(reinterpret_cast<const char*>(body), length));
    // Runs before OnReply, which goes on to OnDescribe and needs the tracks. The url field holds
    // the bare control until OnDescribe resolves it.
    for (const SdpTrack& t : tracks) tracks_.push_back(Track{t.control, t.clock_rate});
  }
  return OnReply();
}

// A reply to the request in flight moves the conversation on; replies to
// keep-alives only need to be well formed.
bool LoadViewer::OnReply() {
  if (!reply_.ParseResponse()) return Fail("bad reply line");
  if (phase_ == Phase::kPlaying) return true;
  if (reply_.status_code_ != 200) {
    return Fail("status " + std::to_string(reply_.status_code_) + " in phase " +
                std::to_string(static_cast<int>(phase_)));
  }
  switch (phase_) {
    case Phase::kDescribe:
      return OnDescribe();
    case Phase::kSetup: {
      CString session;
      if (session_.empty() && reply_.GetHeader("\nSession:", session)) {
        std::string value = session.GetString();
        const std::size_t semi = value.find(';');
        // Without a semicolon the search starts at the end and finds nothing. "abc;timeout=60"
        // gives the session "abc" and a keep-alive every 30 s; a time-out of 1 or less, or no
        // number, leaves the interval as it was.
        const std::size_t timeout = value.find("timeout=", semi == std::string::npos ? value.size() : semi);
        if (timeout != std::string::npos) {
          // Half the server's time-out; one past what a microsecond count
          // holds (strtol gives LONG_MAX for any longer number) is taken
          // as the longest that it holds.
          constexpr long long kHalfSecondUs = 500000;
          constexpr long long kMaxSeconds = std::numeric_limits<std::int64_t>::max() / kHalfSecondUs;
          const long long seconds = std::strtoll(value.c_str() + timeout + 8, nullptr, 10);
          if (seconds > 1) keepalive_us_ = std::min(seconds, kMaxSeconds) * kHalfSecondUs;
        }
        session_ = value.substr(0, semi);
      }
      if (session_.empty()) return Fail("SETUP reply without a session");
      if (setup_next_ < tracks_.size()) {
        SendSetup();
      } else {
        phase_ = Phase::kPlay;
        SendRequest("PLAY", base_, "");  // no Range: a shared media is not sought
      }
      return true;
    }
    case Phase::kPlay:
      phase_ = Phase::kPlaying;
      return true;
    default:
      return true;
  }
}

bool LoadViewer::OnDescribe() {
  if (tracks_.empty()) return Fail("DESCRIBE reply without media");
  CString base;
  if (reply_.GetHeader("\nContent-Base:", base)) base_ = base.GetString();
  for (Track& t : tracks_) t.url = TrackUrl(base_, t.url);
  counts_.assign(tracks_.size(), TrackCounts());
  phase_ = Phase::kSetup;
  SendSetup();
  return true;
}

// The index moves on as the request is queued, so the reply finds the next track in setup_next_.
// Tracks without a UDP port use channels 2i and 2i+1, which OnRcvInterleaved maps back by halving.
void LoadViewer::SendSetup() {
  const std::size_t i = setup_next_++;
  char transport[96];
  if (i < udp_ports_.size()) {
    std::snprintf(transport, sizeof transport, "Transport: RTP/AVP;unicast;client_port=%d-%d\r\n", udp_ports_[i],
                  udp_ports_[i] + 1);
  } else {
    std::snprintf(transport, sizeof transport, "Transport: RTP/AVP/TCP;unicast;interleaved=%zu-%zu\r\n", 2 * i,
                  2 * i + 1);
  }
  SendRequest("SETUP", tracks_[i].url, transport);
}

bool LoadViewer::OnRcvInterleaved(int channel, const std::uint8_t* payload, int length) {
  // The 4 bytes are the interleaved frame header. Odd channels add to the bytes but are not
  // counted as RTP.
  window_bytes_ += static_cast<std::uint64_t>(length) + 4;
  last_arrival_us_ = now_us_;
  const std::size_t track = static_cast<std::size_t>(channel) / 2;
  if (channel % 2 == 0 && track < tracks_.size()) CountRtp(track, payload, length);
  return true;
}

void LoadViewer::ReceiveDatagram(std::size_t track, const std::uint8_t* data, int length, std::int64_t now_us) {
  // Media may overtake the PLAY reply, so datagrams count from the moment PLAY is sent.
  if (phase_ != Phase::kPlaying && phase_ != Phase::kPlay) return;
  now_us_ = now_us;
  window_bytes_ += static_cast<std::uint64_t>(length);
  last_arrival_us_ = now_us;
  if (track < tracks_.size()) CountRtp(track, data, length);
}

void LoadViewer::ReceiveDatagrams(std::size_t track, const std::uint8_t* data, int length, int segment,
                                  std::int64_t now_us) {
  // The buffer may hold several datagrams end to end, the last one shorter: 3000 bytes with a
  // segment of 1400 are read as 1400, 1400 and 200.
  if (segment <= 0) segment = length;
  for (int at = 0; at < length; at += segment) {
    ReceiveDatagram(track, data + at, std::min(segment, length - at), now_us);
  }
}

void LoadViewer::CountRtp(std::size_t track, const std::uint8_t* p, int length) {
  if (length < 12 || (p[0] >> 6) != 2) return;
  Track& t = tracks_[track];
  TrackCounts& c = counts_[track];
  const std::uint16_t seq = static_cast<std::uint16_t>(p[2] << 8 | p[3]);
  const std::uint32_t ts = static_cast<std::uint32_t>(p[4]) << 24 | p[5] << 16 | p[6] << 8 | p[7];
  // The first packet sets its own baseline, so nothing before it counts as lost.
  if (!t.seen) {
    t.seen = true;
    t.next_seq = seq;
    t.last_ts = ts;
  }
  // Modulo 2^16, so a wrap needs no special case: expecting 65534 and getting 1 gives 3 missing
  // packets.
  const std::uint16_t ahead = static_cast<std::uint16_t>(seq - t.next_seq);
  if (ahead >= 0x8000) {
    // Behind the sequence: a packet counted missing that came after a later
    // one is reordered, not lost; a repeat, or one older than the last 64,
    // is not counted again.
    const unsigned behind = static_cast<std::uint16_t>(t.next_seq - 1 - seq);
    // Bit 0 of recent stands for the newest packet. If 13 follows 10, two are lost and bits 0 and
    // 3 are set; a late 12 is then 1 behind, finds its bit clear and takes one loss back.
    if (behind >= 64 || (t.recent >> behind & 1) != 0) return;
    t.recent |= std::uint64_t{1} << behind;
    // The loss may have been counted before StartWindow cleared the counts, so this can already be
    // 0.
    if (c.lost > 0) --c.lost;
    ++c.reordered;
    ++c.packets;
    return;
  }
  c.lost += ahead;
  // A shift by 64 or more is undefined, so a jump that long starts the history afresh.
  t.recent = ahead >= 63 ? 1 : (t.recent << (ahead + 1)) | 1;
  t.next_seq = static_cast<std::uint16_t>(seq + 1);
  ++c.packets;
  // The signed difference carries time across the 2^32 wrap and allows small backward steps:
  // 4294967000 to 704 adds 1000.
  t.ext_ts += static_cast<std::int32_t>(ts - t.last_ts);
  t.last_ts = ts;
  if (t.clock_rate <= 0) return;
  // Worked out in long double: RTP times that a server ran (or jumped) past
  // what a microsecond count holds cannot overflow. The offset is held
  // within +-2^61 us, so that the spread of two offsets holds too.
  constexpr long double kLimit = static_cast<long double>(std::int64_t{1} << 61);
  const long double rtp_us = static_cast<long double>(t.ext_ts) * 1000000 / t.clock_rate;
  const std::int64_t offset =
      static_cast<std::int64_t>(std::clamp(static_cast<long double>(now_us_) - rtp_us, -kLimit, kLimit));
  // The first timed packet of a window sets both bounds, whatever they held.
  if (!t.window_seen || offset < c.min_offset_us) c.min_offset_us = offset;
  if (!t.window_seen || offset > c.max_offset_us) c.max_offset_us = offset;
  t.window_seen = true;
}

}  // namespace rtspload
