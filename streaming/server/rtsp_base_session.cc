#include "streaming/server/rtsp_base_session.h"

#include <algorithm>
#include <cstring>

#include "platform/core/clock.h"
#include "platform/core/fatal.h"

namespace {

std::uint32_t Word(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

netengine::tMemObj* CopyPacket(const std::uint8_t* data, int length, DWORD tag) {
  if (length < 0 || length > netengine::kMemObjSize) platform::fatal_invariant("CopyPacket: frame too long");
  netengine::tMemObj* p = netengine::MemPool().Alloc();
  std::memcpy(p->data, data, static_cast<std::size_t>(length));
  p->len = static_cast<std::uint32_t>(length);
  p->user = static_cast<std::int32_t>(tag);
  return p;
}

// A read into a buffer the session owns: the context holds no memory
// object. The session closes its connection before the buffer goes, and
// closing ends the read, so nothing is written into it after.
netengine::tagOverlapedCtx* OwnBufferReceiveContext(std::uint8_t* data, int size, DWORD owner_addr, DWORD owner_sid) {
  netengine::tagOverlapedCtx* ctx = netengine::OLMan().Alloc();
  ctx->owner_addr = owner_addr;
  ctx->owner_sid = owner_sid;
  ctx->sock = INVALID_SOCKET;
  ctx->bufs[0].buf = reinterpret_cast<char*>(data);
  ctx->bufs[0].len = static_cast<ULONG>(size);
  ctx->total = static_cast<DWORD>(size);
  ctx->buf_count = 1;
  return ctx;
}

}  // namespace

CRtspBaseSession::CRtspBaseSession(int server_kind)
    : taskhandler::CTask(server_kind),
      m_startTime(std::time(nullptr)),
      m_startTick(GetTickCount()),
      m_playTick(GetTickCount()) {
  for (std::int8_t& t : m_channelTrack) t = -1;
}

void CRtspBaseSession::SetChannelTrack(int channel, int track) {
  if (channel < 0 || channel >= 64) return;
  // A byte per channel: tracks are 0 to 2; any other stays a track that
  // carries nothing.
  m_channelTrack[channel] = static_cast<std::int8_t>(track >= -1 && track <= 2 ? track : 3);
}

int CRtspBaseSession::TrackOfChannel(int channel) const {
  if (channel < 0 || channel >= 64) return -1;
  return m_channelTrack[channel] >= 0 ? m_channelTrack[channel] : channel / 2;
}

CRtspBaseSession::~CRtspBaseSession() {
  if (m_gather) netengine::GatherPool().Release(m_gather);
  m_conn.Close();
}


int CRtspBaseSession::PostReceive() {
  if (m_conn.GetSocket() == INVALID_SOCKET) return 0;
  netengine::tagOverlapedCtx* ctx =
      m_ownReceiveBuffer ? OwnBufferReceiveContext(m_recv.Prepare(), m_recv.Size(), GetAddress(), GetSid())
                         : netengine::MakeSendContext(nullptr, 0, GetAddress(), GetSid());
  if (m_conn.IocpRecv(ctx) != 0) {
    netengine::OLMan().Release(ctx);
    return 0;
  }
  return 1;
}

const std::uint8_t* CRtspBaseSession::Received(const netengine::tagOverlapedCtx* ctx) {
  if (ctx->mem[0]) return ctx->mem[0]->data;
  m_recv.OnRead(static_cast<int>(ctx->bytes));
  return m_recv.Data();
}

int CRtspBaseSession::Send(const CString& text) {
  m_log.Log(5, "[CRtspBaseSession::Send] \r\n");
  // Media gathered before the text goes before it, in order.
  if (!FlushFrames()) {
    m_log.Log(5, "[CRtspBaseSession::Send] Fail! IocpSend \r\n");
    return 0;
  }
  const int total = text.GetLength();
  for (int at = 0; at < total || (total == 0 && at == 0); at += netengine::kMemObjSize) {
    const int n = std::min(netengine::kMemObjSize, total - at);
    const bool last = at + n >= total;
    netengine::tMemObj* mem = CopyPacket(reinterpret_cast<const std::uint8_t*>(text.GetString()) + at, n, 0);
    netengine::tagOverlapedCtx* ctx =
        netengine::MakeSendContext(mem, last ? kTagReply : kTagReplyPart, GetAddress(), GetSid());
    netengine::MemPool().Release(mem);
    if (!m_conn.IocpSend(ctx)) {
      m_log.Log(5, "[CRtspBaseSession::Send] Fail! IocpSend \r\n");
      return 0;
    }
    m_sentBytes = m_conn.GetBytesSent();
    if (total == 0) break;
  }
  m_log.Log(5, "[CRtspBaseSession::Send] Success IocpSend \r\n");
  return 1;
}

void CRtspBaseSession::LogPacket(const char* what, int channel, const std::uint8_t* data, int length) {
  if (length < 12) return;
  const std::uint32_t w0 = Word(data);
  m_log.Log(5, "%s index=%u, len=%4u, ssrc=%u, pt=%3u, seq=%8u, ts=%8u\r\n", what, static_cast<unsigned>(channel),
            static_cast<unsigned>(length), Word(data + 8), (w0 >> 16) & 0x7F, w0 & 0xFFFF, Word(data + 4));
}

void CRtspBaseSession::OnReceiveInterleaved(int channel, const std::uint8_t* data, int length, bool log, DWORD tag) {
  const int t = TrackOfChannel(channel);
  if (t < 0 || t > 2) return;  // no track of the data model
  OnReceiveTrack(t, channel % 2 == 1, data, length, log, tag);
}

void CRtspBaseSession::OnReceiveTrack(int t, bool rtcp, const std::uint8_t* data, int length, bool log, DWORD tag) {
  if (t < 0 || t > 2) return;
  const int channel = 2 * t + (rtcp ? 1 : 0);
  if (rtcp) {
    // An application packet needs its 12-byte head; anything shorter is dropped.
    if (length >= QWRTSP::kRtcpAppHeaderSize && data[1] == QWRTSP::kRtcpAPP) {
      netengine::tMemObj* p = CopyPacket(data, length, tag);
      if (log) LogPacket("Rcv RTCP", channel, data, length);
      m_dst.SendRtcpBatch(p, t);
      netengine::MemPool().Release(p);
    } else if (length >= 2 && data[1] == QWRTSP::kRtcpSR) {
      SendReceiverReport(data, length);
    }
  } else if (length >= 12) {
    netengine::tMemObj* p = CopyPacket(data, length, tag);
    QWRTSP::UpdateRtpRecvStat(m_tracks[t], data, length, tag, true);
    if (!m_firstPacket) {
      bool all = true;
      for (const auto& track : m_tracks) all = all && (track.clock_rate == 0 || track.last_seq != 0);
      if (all) {
        m_firstPacket = true;
        OnGetRtpInfo();
      }
    }
    if (log) LogPacket("Rcv RTP", channel, data, length);
    m_dst.SendRtpBatch(p, t);
    netengine::MemPool().Release(p);
  }
  m_sentBytes = m_conn.GetBytesSent();
}

void CRtspBaseSession::SendReceiverReport(const std::uint8_t* data, int length) {
  QWRTSP::tRtcpPacket sr;
  int consumed = 0;
  if (!QWRTSP::ParseRtcpPacket(data, length, sr, consumed) || sr.type != QWRTSP::kRtcpSR) return;
  for (int i = 0; i < 3; ++i) {
    if (sr.ssrc != m_tracks[i].ssrc) continue;
    QWRTSP::tRtcpReportBlock block;
    block.ssrc = m_tracks[i].ssrc;
    block.extended_highest_seq = m_tracks[i].last_seq;
    block.lsr = sr.ntp_seconds == 0 ? 0 : (sr.ntp_seconds << 16) | (sr.ntp_fraction >> 16);
    netengine::tMemObj* rr = netengine::MemPool().Alloc();
    const int n = QWRTSP::BuildRtcpReceiverReport(rr->data, netengine::kMemObjSize, m_tracks[i].ssrc + 100, block);
    rr->len = static_cast<std::uint32_t>(n > 0 ? n : 0);
    if (n > 0) SendReport(rr, i);
    netengine::MemPool().Release(rr);
  }
}

int CRtspBaseSession::GatherInterleaved(netengine::tMemObj* packet, int channel, bool rtp) {
  if (m_gather && m_gather->count >= netengine::kMaxGatherFrames && !FlushFrames()) return 0;
  if (!m_gather) m_gather = netengine::GatherPool().Alloc();
  netengine::AddGatherFrame(m_gather, packet, channel, rtp);
  if (rtp) ++m_outstandingRtp;
  else ++m_rtcpSends;
  return 1;
}

int CRtspBaseSession::FlushFrames() {
  if (!m_gather) return 1;
  netengine::tagOverlapedCtx* ctx = netengine::MakeGatherSendContext(m_gather, kTagRtp, GetAddress(), GetSid());
  m_gather = nullptr;
  if (!m_conn.IocpSend(ctx)) return 0;
  m_sentBytes = m_conn.GetBytesSent();
  return 1;
}

int CRtspBaseSession::SendInterleaved(netengine::tMemObj* packet, int channel, bool rtp) {
  // Frames gathered before go first.
  if (!FlushFrames()) return 0;
  netengine::MemPool().AddRef(packet);
  const std::uint8_t header[1][4] = {{'$', static_cast<std::uint8_t>(channel),
                                      static_cast<std::uint8_t>(packet->len >> 8),
                                      static_cast<std::uint8_t>(packet->len & 0xFF)}};
  netengine::tagOverlapedCtx* ctx =
      netengine::MakeInterleavedSendContext(rtp ? kTagRtp : kTagRtcp, GetAddress(), GetSid(), &packet, header, 1);
  if (!m_conn.IocpSend(ctx)) return 0;
  m_sentBytes = m_conn.GetBytesSent();
  if (rtp) ++m_outstandingRtp;
  else ++m_rtcpSends;
  return 1;
}
