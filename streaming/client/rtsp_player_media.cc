// The receiving half of the player: interleaved RTP into frame queues,
// RTCP reports and relay messages, the media descriptions, and the pulls
// and queries of the callers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/des.h"
#include "common/encoding.h"
#include "platform/core/clock.h"
#include "streaming/base/codec_config.h"
#include "streaming/base/h264_sps.h"
#include "streaming/client/rtsp_player.h"
#include "streaming/rtsp/rtcp_packet.h"
#include "streaming/rtsp/rtp_packet.h"
#include "streaming/rtsp/rtsp_text.h"

namespace {

// Turns the received half of a session into queued frames, receiver reports and statistics. The
// description answer fills the media records, codecs and cipher, and the SETUP answers then bind
// channel pairs to track kinds. After that an RTP packet is parsed, deciphered if needed, counted
// and depacketised, and the finished frame reaches OnFrame, which queues it under lock_ for
// GetSample. Watch the index: stats_, sender_ssrc_ and last_marker_ go by channel pair, but
// codec_, set_up_ and dump_ go by track kind, and pair_kind_ translates from one to the other.
constexpr double kUnitsPerSecond = 10000000.0;

// Copies at most capacity bytes of a text; the length says what was kept.
int CopyBounded(uint8_t* out, int capacity, const CString& text) {
  // A longer text is cut and no terminator is written, so readers must go by the returned length.
  const int n = std::min(capacity, text.GetLength());
  std::memcpy(out, text.GetString(), static_cast<std::size_t>(n));
  return n;
}

const QWRTSP::tMediaDesc* MediaNamed(const QWRTSP::CSDP& sdp, const char* name) {
  const int i = sdp.FindMediaByName(name);
  return i < 0 ? nullptr : &sdp.media_[i];
}

// The statistics record is read by callers without a lock while this
// thread, its only writer, updates it: each field is stored whole.
void Put(uint32_t& field, uint32_t value) { __atomic_store_n(&field, value, __ATOMIC_RELAXED); }
// The read and the store are separate steps, which is enough for one writer; a second one would
// lose counts. Sums wrap at 2^32.
void Add(uint32_t& field, uint32_t delta) { Put(field, field + delta); }

// The fmtp "object" value, else the object type inside the StreamMuxConfig
// of "config" (servers that give only the config), else AAC LC.
int LatmObjectType(const QWRTSP::tMediaDesc& m) {
  if (m.object > 0) return m.object;
  uint8_t mux[64];
  const int n = static_cast<int>(zelbase::hex_decode(m.config.str(), mux, sizeof mux));
  const int object = n > 0 ? AacObjectTypeOfStreamMuxConfig(mux, static_cast<std::size_t>(n)) : 0;
  return object > 0 ? object : 2;
}

}  // namespace

void CRtspPlayer::SetRtspStatus(int status) {
  last_status_ = status;
  // Status 1 keeps the date of the earlier answer. Otherwise the new text is cut to 127 characters
  // plus the terminator.
  if (status == 1) return;
  QWTHREAD::CZRDAutoLock lock(&lock_);
  std::snprintf(date_, sizeof date_, "%s", client_.Parser().date_.GetString());
}

// A kind is filled when its mask bit (1 audio, 2 video, 4 metadata) is set and the description
// names a control for it. The return value is the mask as configured, not reduced to the kinds
// found.
int CRtspPlayer::OnRtspDescribe() {
  const QWRTSP::CSDP& sdp = client_.Sdp();
  npt_start_ = sdp.npt_start_;
  npt_end_ = sdp.npt_end_;
  // Held at the int limit: a description's end may be any number.
  duration_ms_ = npt_end_ != 0 ? QWRTSP::RealToInt(npt_end_ * 1000) : 0;
  clock_end_ = sdp.clock_end_;
  const QWRTSP::tMediaDesc* audio = MediaNamed(sdp, "audio");
  if ((track_mask_ & 1) && audio && !audio->control.IsEmpty()) FillAudioInfo(*audio);
  const QWRTSP::tMediaDesc* video = MediaNamed(sdp, "video");
  if ((track_mask_ & 2) && video && !video->control.IsEmpty()) FillVideoInfo(*video);
  const QWRTSP::tMediaDesc* meta = MediaNamed(sdp, "metadata");
  if ((track_mask_ & 4) && meta && !meta->control.IsEmpty()) {
    meta_info_.codec_type = QWRTSP::kCodecMetadata;
    meta_info_.clock_rate = meta->clock_rate;
    // The media records are written without the lock, but the queues are shared with callers
    // pulling frames.
    QWTHREAD::CZRDAutoLock lock(&lock_);
    queues_.SetClockRate(QWRTSP::kTrackMetadata, meta->clock_rate);
  }
  SetUpCipher();
  return track_mask_;
}

void CRtspPlayer::FillAudioInfo(const QWRTSP::tMediaDesc& m) {
  codec_[0] = QWRTSP::CodecTypeOfEncoding(m.encoding_name);
  audio_info_.codec_type = codec_[0];
  audio_info_.clock_rate = m.clock_rate;
  audio_info_.channels = m.channels;
  audio_info_.bit_rate = m.bitrate;
  if (codec_[0] == QWRTSP::kCodecMp4aLatm) {
    // Goes in as the capacity of the config buffer and comes back as the number of bytes written.
    // A channel count of 0 is passed on as 1, while the record keeps the described value.
    int length = static_cast<int>(sizeof audio_info_.config);
    MakeAacConfig(audio_info_.config, LatmObjectType(m), m.clock_rate, m.channels > 0 ? m.channels : 1, &length);
    audio_info_.config_length = length;
  } else {
    audio_info_.config_length = CopyBounded(audio_info_.config, sizeof audio_info_.config, m.config);
  }
  // Speex frames last 20 ms, so a ptime of 60 means 3 frames in a packet.
  if (codec_[0] == QWRTSP::kCodecSpeex && m.ptime > 0) depacketizer_.SetSpeexFramesPerPacket(m.ptime / 20);
  QWTHREAD::CZRDAutoLock lock(&lock_);
  queues_.SetClockRate(QWRTSP::kTrackAudio, m.clock_rate);
}

void CRtspPlayer::FillVideoInfo(const QWRTSP::tMediaDesc& m) {
  codec_[1] = QWRTSP::CodecTypeOfEncoding(m.encoding_name);
  tVideoMediaInfo& v = video_info_;
  v.codec_type = codec_[1];
  v.width = m.width;
  v.height = m.height;
  v.rotation = m.rotation;
  v.frame_rate = m.frame_rate;
  v.clock_rate = m.clock_rate;
  if (codec_[1] == QWRTSP::kCodecMp4vEs) {
    uint8_t* out = v.config;
    int length = static_cast<int>(sizeof v.config);
    // The described rate is dropped for this codec. The field stays 0 unless the config decodes
    // and its VOL header parses, and then holds the header's time increment resolution.
    v.frame_rate = 0;
    if (!m.config.IsEmpty() && HexConfigToBytes(&out, m.config.GetString(), &length)) {
      v.config_length = length;
      tVolHeader vol{};
      if (ParseMpeg4VolHeader(v.config, static_cast<std::size_t>(length), &vol) == 0) {
        v.frame_rate = vol.vop_time_increment_resolution;
      }
    }
  } else if (codec_[1] == QWRTSP::kCodecH264) {
    // The first six hex digits are three bytes: "42e01f" gives profile 66, constraint flags 224
    // and level 31. Without an id all three stay 0.
    uint8_t level[3] = {0, 0, 0};
    zelbase::hex_decode(m.profile_level_id.Left(6).str(), level, sizeof level);
    v.profile_idc = level[0];
    v.constraint_flags = level[1];
    v.level_idc = level[2];
    // The record gets the base64 text with its commas, not the decoded sets; decoding below serves
    // only to find the picture size.
    v.config_length = CopyBounded(v.config, sizeof v.config, m.sprop_parameter_sets);
    const int comma = m.sprop_parameter_sets.Find(',');
    const CString first = comma < 0 ? m.sprop_parameter_sets : m.sprop_parameter_sets.Left(comma);
    uint8_t sps[512];
    const std::size_t n = zelbase::base64_decode(sizeof sps, first.str(), sps);
    // The first byte is the NAL header, which the parser does not take, so at least one byte must
    // follow it.
    if (n > 1) {
      auto context = std::make_unique<tSpsContext>();  // value-initialised: zeroed
      int width = 0, height = 0;
      uint8_t refs = 0;
      ParseH264SpsNal(context.get(), sps + 1, n - 1, &width, &height, &refs);
      // A size given in the description wins; the SPS fills in only what was left at 0.
      if (v.width == 0) v.width = width;
      if (v.height == 0) v.height = height;
    }
  }
  QWTHREAD::CZRDAutoLock lock(&lock_);
  queues_.SetClockRate(QWRTSP::kTrackVideo, m.clock_rate);
}

void CRtspPlayer::SetUpCipher() {
  const QWRTSP::CSDP& sdp = client_.Sdp();
  cipher_id_ = sdp.cipher_;
  // Without a cipher id, a key and an IV, decrypt_ is not switched on and payloads go to the
  // depacketiser as they came.
  if (cipher_id_ == 0 || key_text_.IsEmpty() || sdp.iv_.IsEmpty()) return;
  decrypt_ = 1;
  std::memset(key_, 0, sizeof key_);
  std::memset(iv_, 0, sizeof iv_);
  // Decoded as bytes, so a key with a zero byte keeps all of its bytes.
  zelbase::hex_decode(key_text_.str(), key_, sizeof key_);
  zelbase::hex_decode(sdp.iv_.str(), iv_, sizeof iv_);
  // OnRtp copies whole payloads here with no size check of its own, so this size must not fall
  // below the longest payload.
  decrypt_scratch_.assign(netengine::kMemObjSize, 0);
}

void CRtspPlayer::OnRtspSetup() {
  // The counter, less one, is taken as the track kind: 1 is audio, 2 video, 3 metadata. An answer
  // without an SSRC leaves 0, and OnRtp then learns the sender from the first packet.
  const int kind = client_.SetupCounter() - 1;
  if (kind < 0 || kind > 2) return;
  set_up_[kind] = true;
  uint32_t ssrc = 0;
  client_.Parser().GetTransportSsrc(ssrc);
  setup_ssrc_[kind] = ssrc;
}

void CRtspPlayer::OnRtspSetupComplete() {
  const QWRTSP::CSDP& sdp = client_.Sdp();
  const int channels[3] = {sdp.GetAudioChannel(), sdp.GetVideoChannel(), sdp.GetMetadataChannel()};
  for (int kind = 0; kind < 3; ++kind) {
    // Three pairs are kept, so channels 0 to 5 fit; channel 6 would be pair 3 and is skipped, as
    // is a kind that was not set up.
    if (!set_up_[kind] || channels[kind] < 0 || channels[kind] / 2 > 2) continue;
    const int pair = channels[kind] / 2;
    // If two kinds name the same pair, the lower kind keeps it.
    if (pair_kind_[pair] < 0) pair_kind_[pair] = kind;
    if (setup_ssrc_[kind] != 0) sender_ssrc_[pair] = setup_ssrc_[kind];
    const int rate = kind == 0 ? audio_info_.clock_rate : kind == 1 ? video_info_.clock_rate : meta_info_.clock_rate;
    if (rate > 0) stats_[pair].SetClockRate(rate);
  }
  // Stored last: a caller that polls the atomic state and sees kReady also sees the media records
  // written before it.
  state_ = kReady;
}

// Even channels carry RTP and the odd one above carries its RTCP, so channels 2 and 3 both belong
// to pair 1.
void CRtspPlayer::OnInterleaved(int channel, const uint8_t* data, int length) {
  if ((channel & 1) == 0) OnRtp(data, channel / 2, length);
  else OnRtcp(channel, data, length);
}

void CRtspPlayer::CountPacket(int t, const QWRTSP::tagRTPHeader& h, int length) {
  tTrackNetStat& s = net_stat_.track[t];
  const uint16_t seq = h.sequence();
  // The cast makes the expected number wrap with the 16-bit sequence: after 65535 comes 0, not
  // 65536. A jump from 10 to 15 counts as one gap, not four lost packets, and a late or repeated
  // packet counts as a gap too.
  if (have_seq_[t] && seq != static_cast<uint16_t>(s.last_seq + 1)) {
    Add(s.gaps, 1);
    Add(net_stat_.total_gaps, 1);
  }
  have_seq_[t] = true;
  Add(net_stat_.total_packets, 1);
  Add(net_stat_.packets_this_second, 1);
  Add(s.packets, 1);
  Add(s.bytes, static_cast<uint32_t>(length));
  Add(s.bytes_this_second, static_cast<uint32_t>(length));
  Put(s.last_seq, seq);
  const int kind = pair_kind_[t];
  const int rate = kind == 0 ? audio_info_.clock_rate : kind == 1 ? video_info_.clock_rate : meta_info_.clock_rate;
  if (rate > 0) {
    // Timestamp to 100 ns units, then to milliseconds: 180000 at 90000 Hz is 20000000 units, or
    // 2000 ms.
    const auto units = static_cast<int64_t>(static_cast<double>(h.timestamp) * kUnitsPerSecond / rate);
    const auto ms = static_cast<uint32_t>(units / 10000);
    // Zero doubles as "not set yet", so a first packet at 0 ms leaves the start to the next one.
    if (s.first_time_ms == 0) Put(s.first_time_ms, ms);
    Put(s.span_ms, ms - s.first_time_ms);
  }
}

void CRtspPlayer::OnRtp(const uint8_t* packet, int t, int length) {
  if (t < 0 || t > 2) return;
  QWRTSP::tRtpPacketView view;
  if (QWRTSP::ParseRtpPacket(packet, length, view) != QWRTSP::kRtpOk) return;
  // A set marker on the previous packet means this one starts a frame; last_marker_ begins at 1 so
  // that the first packet of a session qualifies. Deciphering happens in a copy, so Dump still
  // writes the packet as received.
  if (last_marker_[t] == 1 && decrypt_ && cipher_id_ == 1 && view.payload_length >= 8) {
    // Only the first 8 bytes of a frame's first packet are enciphered.
    std::memcpy(decrypt_scratch_.data(), view.payload, static_cast<std::size_t>(view.payload_length));
    zelbase::des3_decrypt_in_place(decrypt_scratch_.data(), 8, key_, iv_);
    view.payload = decrypt_scratch_.data();
  }
  const uint64_t now = platform::now_ms();
  CountPacket(t, view.header, length);
  stats_[t].OnRtp(view.header.sequence(), view.header.timestamp, now);
  // ProcessPerSec goes by the clock, so calling it for each packet closes a statistics window only
  // when one is due.
  ProcessPerSec();
  // With media switched off, packets are still counted and reported on, but not dumped or
  // depacketised.
  if (receive_media_) {
    const int kind = pair_kind_[t];
    if (kind >= 0) {
      Dump(kind, packet, length);
      depacketizer_.Depacketize(codec_[kind], view.header, view.payload, view.payload_length);
    }
  }
  // Updated after use, because the cipher test above needs the marker of the packet before.
  last_marker_[t] = view.header.marker();
  if (sender_ssrc_[t] == 0) sender_ssrc_[t] = view.header.ssrc;
}

void CRtspPlayer::Dump(int kind, const uint8_t* packet, int length) {
  CRtpDumpFile& file = dump_[kind];
  if (!file.Enabled()) return;
  static constexpr long kMaxDumpBytes = 1000000000;
  // Past 1000000000 bytes the number at the end of the name goes up, for example from _0 to _1.
  if (file.Size() > kMaxDumpBytes) ++dump_index_[kind];
  static const char* const kPrefix[3] = {"audio", "video", "meta"};
  const QWRTSP::CSDP& sdp = client_.Sdp();
  const CString control =
      kind == 0 ? sdp.GetAudioControl() : kind == 1 ? sdp.GetVideoControl() : sdp.GetMetadataControl();
  char name[CRtpDumpFile::kMaxName * 2];
  std::snprintf(name, sizeof name, "%s_%s_%u", kPrefix[kind], control.GetString(), dump_index_[kind]);
  file.SetName(name);
  file.Write(packet, length);
}

void CRtspPlayer::OnRtcp(int channel, const uint8_t* data, int length) {
  // The packet type is in the second byte. Only the first packet of a compound one is looked at.
  if (length < 2) return;
  if (data[1] == QWRTSP::kRtcpAPP) return OnAppMessage(data, length);
  if (data[1] != QWRTSP::kRtcpSR) return;
  QWRTSP::tRtcpPacket sr;
  int consumed = 0;
  if (!QWRTSP::ParseRtcpPacket(data, length, sr, consumed)) return;
  const int t = channel / 2;
  // A report from a source other than the pair's known sender is ignored.
  if (t > 2 || sender_ssrc_[t] != sr.ssrc) return;
  // Recorded before the answer is built, so that the receiver report can refer to this sender
  // report.
  stats_[t].OnSenderReport(sr.ntp_seconds, sr.ntp_fraction, platform::now_ms());
  SendReceiverReport(t);
}

void CRtspPlayer::OnAppMessage(const uint8_t* data, int length) {
  if (message_callback_ == nullptr || length < QWRTSP::kRtcpAppHeaderSize) return;
  const uint8_t* payload = data + QWRTSP::kRtcpAppHeaderSize;
  const int n = length - QWRTSP::kRtcpAppHeaderSize;
  // The length is that of the whole packet, header included. While the flag is set, further start
  // messages do not move the stored time; a payload beginning with 23 clears the flag.
  if (!mix_start_flag_ && n > 0 && (payload[0] == '%' || payload[0] == '&') && length == 88) {
    {
      QWTHREAD::CZRDAutoLock lock(&lock_);
      mix_start_ts_ = queues_.Track(QWRTSP::kTrackAudio).last_media_time;
    }
    // Set after the time, so that GetMixStartTS, which tests the flag first, does not read a time
    // not yet stored.
    mix_start_flag_ = 1;
  } else if (mix_start_flag_ && n > 0 && payload[0] == 23) {
    mix_start_flag_ = 0;
  }
  // Called without lock_ held. The payload points into the received packet, so a callback that
  // wants to keep it must copy it.
  message_callback_(user_data_, user_value_, n, payload);
}

void CRtspPlayer::SendReceiverReport(int t) {
  // Derived once from the sender's SSRC, so the two differ and ours stays the same over later
  // reports.
  if (own_ssrc_[t] == 0) own_ssrc_[t] = sender_ssrc_[t] + 10;
  const QWRTSP::tRtcpReportBlock block = stats_[t].MakeReportBlock(sender_ssrc_[t], platform::now_ms());
  uint8_t report[QWRTSP::kRtcpReceiverReportSize];
  const int n = QWRTSP::BuildRtcpReceiverReport(report, sizeof report, own_ssrc_[t], block);
  uint8_t frame[QWRTSP::kInterleavedHeaderSize + QWRTSP::kRtcpReceiverReportSize];
  // Sent on the pair's RTCP channel: pair 1 reports on channel 3.
  const int total = QWRTSP::WrapInterleaved(frame, sizeof frame, 2 * t + 1, report, n);
  if (total > 0) SendBytes(frame, total, 0);
}

void CRtspPlayer::SendTimedReports(uint64_t now) {
  for (int t = 0; t < 3; ++t) {
    if (pair_kind_[t] >= 0 && sender_ssrc_[t] != 0 && stats_[t].Started()) SendReceiverReport(t);
  }
  // Counted from now, not from the missed due time, so a late pass does not set off a burst of
  // reports.
  next_report_tick_ = now + kReportIntervalMs;
}

void CRtspPlayer::CheckAnswerTimeout(uint64_t now) {
  const int state = state_;
  // These states are exempt: closed, not yet connected, or waiting for the caller to hand in
  // credentials.
  if (state == kClosed || state == kCreated || state == kNeedAuth) return;
  // A receive time-out of 0 is none: the caller waits as long as it likes.
  const int limit = receive_timeout_ms_.load();
  if (limit <= 0) return;
  if (!client_.AnswerOverdue(now, static_cast<uint64_t>(limit))) return;
  log_.Log(5, "[CRtspPlayer::ProcessPerSec] no answer within %d ms\r\n", limit);
  last_error_ = kErrNoAnswer;
  NotifyClosed();
}

void CRtspPlayer::ProcessPerSec() {
  const uint64_t now = platform::now_ms();
  CheckAnswerTimeout(now);
  // Read again because the time-out check may just have closed the session.
  if (state_ == kClosed) return;
  if (auto_play_ == 1 && state_ == kReady) {
    // Cleared before the command goes out, so that the next pass does not ask to play again.
    auto_play_ = 0;
    Command(0, 0);
  }
  if (state_ == kPlaying) {
    const uint64_t report = next_report_tick_;
    // A tick of 0 means that no timed report is scheduled.
    if (report != 0 && now >= report) SendTimedReports(now);
    client_.OnTimer(now);
  }
  const uint64_t elapsed = now - window_tick_;
  // Also keeps the divisor below at 1000 or more.
  if (elapsed < kStatsWindowMs) return;
  uint64_t window_bytes = 0, total_bytes = 0;
  for (tTrackNetStat& s : net_stat_.track) {
    // Bytes times 8000 over milliseconds gives bits per second: 125000 bytes in 1250 ms are
    // 800000. The 64-bit product matters, since 32 bits would overflow above 536870 bytes.
    Put(s.bit_rate, static_cast<uint32_t>(uint64_t{s.bytes_this_second} * 8000 / elapsed));
    window_bytes += s.bytes_this_second;
    total_bytes += s.bytes;
    Put(s.bytes_this_second, 0);
  }
  Put(net_stat_.bit_rate, static_cast<uint32_t>(window_bytes * 8000 / elapsed));
  const uint64_t since_start = now - start_tick_;
  if (since_start > 0) Put(net_stat_.average_bit_rate, static_cast<uint32_t>(total_bytes * 8000 / since_start));
  Put(net_stat_.packets_last_second, net_stat_.packets_this_second);
  Put(net_stat_.packets_this_second, 0);
  window_tick_ = now;
  if (state_ != kPlaying) return;
  // A silent stream is reported once; the session stays open.
  if (net_stat_.bit_rate != 0) {
    idle_seconds_ = 0;
  } else if (++idle_seconds_ == receive_timeout_s_) {
    log_.Log(5, "[CRtspPlayer::ProcessPerSec] ONPLAYER_RCV_TIMEOUT\r\n");
    if (state_callback_) state_callback_(user_data_, user_value_, 2, 0, 0);
  }
}

void CRtspPlayer::OnFrame(int track, uint32_t rtp_timestamp, const uint8_t* data, int length) {
  // Frames completed outside the playing state, such as during a pause or seek, are dropped.
  if (state_ != kPlaying) return;
  FrameCallback callback = nullptr;
  void* user = nullptr;
  {
    QWTHREAD::CZRDAutoLock lock(&lock_);
    if (!queues_.AddSample(track, rtp_timestamp, data, length, platform::now_ms())) return;
    // Copied under the lock and called after its release, so the callback can pull the frame with
    // GetSample straight away.
    callback = frame_callback_;
    user = frame_user_;
  }
  if (callback != nullptr) callback(user, track);
}

// OnFrame may already have copied the old pair, so one more call to the old callback can follow
// this; its user object must outlive that call.
void CRtspPlayer::SetFrameCallback(FrameCallback callback, void* user) {
  QWTHREAD::CZRDAutoLock lock(&lock_);
  frame_callback_ = callback;
  frame_user_ = user;
}

int CRtspPlayer::GetSample(int track, void* buffer, int* length, int64_t* media_time, unsigned int* rtp_time,
                           int* flag) {
  if (length == nullptr || media_time == nullptr || rtp_time == nullptr) return 0;
  QWTHREAD::CZRDAutoLock lock(&lock_);
  int n = *length;
  int64_t time = 0;
  uint32_t rtp = 0;
  int taken_flag = 0;
  // n goes in as the buffer's capacity and comes back as the frame's size. When nothing is queued
  // the caller's outputs stay untouched.
  const int r = queues_.GetSample(track, static_cast<uint8_t*>(buffer), n, time, rtp, taken_flag);
  if (r == QWRTSP::kSampleNone) return 0;
  if (track == 0 && flag != nullptr) *flag = 1;
  if (r == QWRTSP::kSampleTooLarge) {
    // The frame is gone; the caller must not take its buffer for it.
    *length = 0;
    return QWRTSP::kSampleTooLarge;
  }
  *length = n;
  *media_time = time;
  *rtp_time = rtp;
  return 1;
}

void CRtspPlayer::FlushQueues() {
  QWTHREAD::CZRDAutoLock lock(&lock_);
  queues_.FlushQueues();
}

int CRtspPlayer::GetOption(int id) {
  switch (id) {
    // Buffered video in milliseconds, from oldest to newest frame: media times 20000000 and
    // 20400000 give 40. A single frame gives 0, like an empty queue; -1 means the clock rate is
    // not known.
    case 0: {
      QWTHREAD::CZRDAutoLock lock(&lock_);
      const QWRTSP::tTrackState& v = queues_.Track(QWRTSP::kTrackVideo);
      if (v.clock_rate == 0) return -1;
      if (v.queue.empty()) return 0;
      return static_cast<int>((v.queue.back()->media_time - v.queue.front()->media_time) / 10000);
    }
    case 1: return receive_media_;
    case 2: return duration_ms_;
    case 3: return state_;
    case 4: return receive_timeout_s_;
    case 5: return play_npt_start_ms_;
    // RTP times above 2147483647 come out negative; casting back to unsigned restores them.
    case 6: return static_cast<int>(play_rtptime_video_.load());
    case 7: return static_cast<int>(play_rtptime_audio_.load());
    case 8: return last_status_;
    default: return 0;
  }
}

// The pointers lead to the player's own records, so they must not be used after the player is
// gone.
const void* CRtspPlayer::GetMediaInfo(int track) const {
  switch (track) {
    case 0: return &audio_info_;
    case 1: return &video_info_;
    case 2: return &meta_info_;
    default: return nullptr;
  }
}

int CRtspPlayer::GetMixStartTS(int64_t* time) const {
  if (!mix_start_flag_ || time == nullptr) return 0;
  *time = mix_start_ts_;
  return 1;
}

int CRtspPlayer::GetDataTransmission(int64_t* posted, int64_t* completed) const {
  // Either pointer may be null when the caller wants just one of the counts.
  if (posted) *posted = static_cast<int64_t>(io_socket_.GetBytesSent());
  if (completed) *completed = bytes_completed_;
  return 1;
}
