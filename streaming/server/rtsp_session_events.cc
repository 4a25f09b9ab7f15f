// CRtspSession: the events between a session and its source, media
// forwarding with the play generation filter, the deferred PLAY answer and
// the completions of the session's connection.
#include <arpa/inet.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/core/clock.h"
#include "streaming/net/net_manager.h"
#include "streaming/rtsp/rtsp_text.h"
#include "streaming/server/rtsp_session.h"
#include "streaming/server/server_events.h"
#include "streaming/server/session_id.h"
#include "streaming/task/task_router.h"

using taskhandler::tEvent;

void CRtspSession::End(int code) {
  if (m_ending) return;
  m_ending = true;
  m_log.Log(4, "[CRtspSession::OnEvent] Process Destroy(msg=%d)\r\n", code);
  OnRtspTeardown();
  PostSelf(taskhandler::evt_Destroy);
}

void CRtspSession::ReleasePending() {
  for (auto& [track, packet] : m_pending) netengine::MemPool().Release(packet);
  m_pending.clear();
}

void CRtspSession::OnGetRtpInfo() { m_log.Log(5, "[CRtspSession::OnGetRtpInfo] \r\n"); }

void CRtspSession::OnEvent(tEvent* ev) {
  HandleEvent(ev);
  // What the event gathered for the client goes out in one send.
  SendGathered(ev->code);
}

void CRtspSession::SendGathered(int code, const CUdpSendRing* ring) {
  if (m_ending) {
    ReleaseUdpBatch();
    return;
  }
  if (!FlushFrames()) {
    SetSysError(errno);
    SetErrorCode(105);
    m_log.Log(5, "[CRtspSession::SendRtp] Fail! SendRtpOnRTSP\r\n");
    End(code);
  } else if (!SendUdpBatch(ring)) {
    SetSysError(errno);
    SetErrorCode(105);
    m_log.Log(5, "[CRtspSession::SendRtp] Fail! SendRtp over UDP\r\n");
    End(code);
  } else if (m_udp.Outstanding() > m_cfg.tcpdelay) {
    // The same bound as on TCP: a viewer whose sends do not complete goes.
    SetErrorCode(104);
    m_log.Log(5, "[CRtspSession::SendRtp] delay:%d, rtpsnd:%d\r\n", m_cfg.tcpdelay, m_udp.Outstanding());
    End(code);
  }
}

bool CRtspSession::SendUdpBatch(const CUdpSendRing* ring) {
  bool ok = true;
  for (int t = 0; t < CUdpTransport::kTracks; ++t) {
    // A lost report is no reason to end.
    if (netengine::tMemObj* report = m_udpReport[t]) {
      if (ring && m_reportFirst[t] >= 0) m_udp.CompleteRtcp(t, report, *ring, m_reportFirst[t]);
      else m_udp.SendRtcp(t, report);
      netengine::MemPool().Release(report);
      m_udpReport[t] = nullptr;
    }
    m_reportFirst[t] = -1;
    std::vector<netengine::tMemObj*>& batch = m_udpBatch[t];
    const int first = m_ringFirst[t];
    m_ringFirst[t] = -1;
    if (batch.empty()) continue;
    const int count = static_cast<int>(batch.size());
    // What went on the ring has gone: it is accounted even after a refusal.
    if (ring && first >= 0) {
      if (m_udp.Complete(t, batch.data(), count, *ring, first) != count) ok = false;
    } else if (ok && m_udp.SendRtp(t, batch.data(), count) != count) {
      ok = false;
    }
    for (netengine::tMemObj* p : batch) netengine::MemPool().Release(p);
    batch.clear();
  }
  return ok;
}

void CRtspSession::ReleaseUdpBatch() {
  for (auto& batch : m_udpBatch) {
    for (netengine::tMemObj* p : batch) netengine::MemPool().Release(p);
    batch.clear();
  }
  for (int& first : m_ringFirst) first = -1;
  for (netengine::tMemObj*& report : m_udpReport) {
    if (report) netengine::MemPool().Release(report);
    report = nullptr;
  }
  for (int& first : m_reportFirst) first = -1;
  m_udp.DropQueued();
}

void CRtspSession::SendQueued(CViewerQueue& queue, DWORD now) {
  if (!m_ending) ForwardQueued(queue, now);
  SendGathered(srvevt::kRtpBatch);
}

bool CRtspSession::QueueQueued(CViewerQueue& queue, CUdpSendRing& ring, DWORD now) {
  if (!m_ending) ForwardQueued(queue, now);
  // Queued once per submission: what comes again joins the batch and goes
  // after the queued part when the ring completes.
  if (RingQueued()) return false;
  if (!m_ending) {
    for (int t = 0; t < CUdpTransport::kTracks; ++t) {
      if (m_udpReport[t]) m_reportFirst[t] = m_udp.QueueRtcp(t, m_udpReport[t], ring);
      std::vector<netengine::tMemObj*>& batch = m_udpBatch[t];
      if (batch.empty()) continue;
      m_ringFirst[t] = m_udp.Queue(t, batch.data(), static_cast<int>(batch.size()), ring);
    }
  }
  if (RingQueued()) return true;
  SendGathered(srvevt::kRtpBatch);
  return false;
}

void CRtspSession::FinishQueued(const CUdpSendRing& ring) {
  SendGathered(srvevt::kRtpBatch, &ring);
  // A session that failed before completing its UDP sends drops them.
  if (RingQueued()) ReleaseUdpBatch();
}

void CRtspSession::ForwardQueued(CViewerQueue& queue, DWORD now) {
  m_sendTick = now;
  const int dropped = queue.Take(&m_taken);
  if (dropped > 0) {
    // The source skipped packets while this session's queue was full:
    // the client sees the gap in the sequence numbers.
    m_droppedRtp += static_cast<std::uint64_t>(dropped);
    m_log.Log(4, "[CRtspSession::OnEvent] %d RTP packets dropped, queue full (total %llu)\r\n", dropped,
              static_cast<unsigned long long>(m_droppedRtp));
  }
  for (tQueuedPacket& q : m_taken) {
    if (m_ending) break;
    // The UDP batch takes the entry's reference over rather than adding
    // one of its own (the entry is then null).
    m_lent = &q.packet;
    const bool ok = ForwardRtp(q.track, q.packet);
    m_lent = nullptr;
    if (!ok) End(srvevt::kRtpBatch);
  }
  ReleaseTaken(&m_taken);
}

void CRtspSession::HandleEvent(tEvent* ev) {
  const srvid::tAddress from{ev->src_addr, ev->src_sid};
  switch (ev->code) {
    case taskhandler::evt_InvalidSession:
      if (taskhandler::IsSameAddress(from, m_source)) {
        m_log.Log(5, "[CRtspSession::OnEvent] Evnet(evt_InvalidSession)\r\n");
        End(ev->code);
      }
      break;
    case taskhandler::evt_Created:
      m_log.Log(5, "[CRtspSession::OnEvent] Evnet(evt_Created)\r\n");
      if (!PostReceive()) {
        m_log.Log(5, "[CRtspSession::OnEvent] Fail to rcv\r\n");
        End(ev->code);
      }
      break;
    case taskhandler::evt_SrcJoin:
      m_log.Log(5, "[CRtspSession::OnEvent] Evnet(evt_SrcJoin) dest=%d\r\n", m_dst.DstCount());
      if (m_announce) m_dst.AddDst(from);
      break;
    case taskhandler::evt_SrcOpened:
      m_log.Log(5, "[CRtspSession::OnEvent] Evnet(evt_SrcOpened)\r\n");
      if (!OnSrcOpened(ev)) End(ev->code);
      break;
    case taskhandler::evt_SrcClose:
      m_log.Log(5, "[CRtspSession::OnEvent] Evnet(evt_SrcClose) dest=%d ua=%s\r\n", m_dst.DstCount(),
                m_member.UserAgent().GetString());
      if (m_dst.RemoveDst(from)) m_log.Log(5, "[CRtspSession::OnEvent] Remove dst sid count=%d\r\n", m_dst.DstCount());
      if (m_announce && m_member.RelayModel() == 3) {
        m_log.Log(5, "[CRtspSession::OnEvent] Disconnect This\r\n");
        PostSelf(taskhandler::evt_SrcClosed);
      }
      break;
    case taskhandler::evt_SrcClosed:
      m_log.Log(5, "[CRtspSession::OnEvent] Evnet(evt_SrcClosed)\r\n");
      if (!OnSrcClose()) End(ev->code);
      break;
    case taskhandler::evt_Rtp:
      m_sendTick = GetTickCount();
      if (ev->data && !ForwardRtp(ev->param, static_cast<netengine::tMemObj*>(ev->data))) End(ev->code);
      break;
    case srvevt::kRtpBatch:
      if (auto* wake = static_cast<tRtpWake*>(ev->data); wake && wake->queue) ForwardQueued(*wake->queue, GetTickCount());
      break;
    case srvevt::kRtcpBatch: {
      auto* batch = static_cast<tPacketBatch*>(ev->data);
      for (int i = 0; batch && i < batch->count && i < 3; ++i) {
        const netengine::tMemObj* packet = batch->packet[i];
        m_log.Log(5, "[CRtspSession::OnEvent] Relay RTCP(%ld:%d): %s to %s\r\n",
                  static_cast<long>(packet ? packet->len : 0), m_sending ? 1 : 0,
                  srvid::SessionIdText(from).c_str(), srvid::SessionIdText(Self()).c_str());
        if (!ForwardRtcp(batch->track[i], batch->packet[i])) {
          End(ev->code);
          break;
        }
      }
      break;
    }
    case srvevt::kViewerRtcp: {
      auto* batch = static_cast<tPacketBatch*>(ev->data);
      for (int i = 0; batch && i < batch->count && i < 3; ++i) m_dst.ForwardRtcp(from, batch->packet[i], batch->track[i]);
      break;
    }
    case srvevt::kRtpInfo:
      m_log.Log(5, "[CRtspSession::OnEvent] Evnet(evt_Rtp_info)\r\n");
      if (!OnRtpInfo(ev)) End(ev->code);
      break;
    case srvevt::kCtrlPos:
      m_member.Sdp().npt_start_ = ev->param / 1000.0;
      m_member.Sdp().npt_end_ = static_cast<double>(m_endPos) / 1000.0;
      m_log.Log(5, "[CRtspSession::OnEvent] Evnet(evt_ctrl_Pos: %f-%f)\r\n", m_member.Sdp().npt_start_,
                m_member.Sdp().npt_end_);
      break;
    case srvevt::kCtrlPosClock:
      if (const char* text = static_cast<const char*>(ev->data)) {
        const std::string range = text;
        const std::size_t dash = range.find('-');
        if (dash != std::string::npos) {
          m_member.Sdp().clock_start_ = range.substr(0, dash).c_str();
          m_member.Sdp().clock_end_ = range.substr(dash + 1).c_str();
        }
      }
      m_log.Log(5, "[CRtspSession::OnEvent] Evnet(evt_ctrl_pos_clock: %s-%s)\r\n",
                m_member.Sdp().clock_start_.GetString(), m_member.Sdp().clock_end_.GetString());
      break;
    case srvevt::kCtrlScale:
      m_scale = ev->param / 100.0;
      m_log.Log(5, "[CRtspSession::OnEvent] Evnet(evt_ctrl_scale: %f)\r\n", m_scale);
      break;
    case srvevt::kSession:
      m_log.Log(5, "[CRtspSession::OnEvent] Evnet(evt_Session)\r\n");
      if (!OnSession()) End(ev->code);
      break;
    default:
      break;
  }
}

bool CRtspSession::OnSrcOpened(tEvent* ev) {
  m_source = srvid::tAddress{ev->src_addr, ev->src_sid};
  m_dst.SetOwner(ev->src_addr, ev->src_sid);
  CString sdp = static_cast<const char*>(ev->data) ? static_cast<const char*>(ev->data) : "";
  if (m_announce) {
    // A publishing session answers its ANNOUNCE from the request's own SDP
    // and is its own source: nothing to leave at teardown.
    m_source = srvid::tAddress{0, 0};
  } else {
    QWRTSP::CSDP parsed;
    if (parsed.Parse(sdp)) {
      if (parsed.clock_start_.IsEmpty() && parsed.npt_start_ == 0 && parsed.npt_end_ == 0) {
        parsed.clock_range_ = 0;
        sdp = parsed.MakeSdp();
      }
      if (m_mode != kModeFile && m_mode != kModeRecList) {
        m_ranged = !parsed.clock_start_.IsEmpty() || parsed.npt_end_ > 0;
      }
      // Option bit 16: the answer carries no range; the end position is
      // taken from it before it goes.
      if ((m_member.Options() & 0x10) && parsed.clock_start_.IsEmpty()) {
        m_endPos = QWRTSP::RealToInt64(parsed.npt_end_ * 1000);
        parsed.clock_range_ = 0;
        parsed.npt_start_ = parsed.npt_end_ = 0;
        sdp = parsed.MakeSdp();
      }
    }
  }
  char peer[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &m_client.sin_addr, peer, sizeof peer);
  // The address UDP media leaves from: the configured one, else the one
  // the client reached.
  char local[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &m_local.sin_addr, local, sizeof local);
  const CString source = !m_cfg.rtpBindIp.empty() ? CString(m_cfg.rtpBindIp.c_str()) : CString(local);
  if (!m_member.StartSession(sdp, peer, source, m_cfg.rtpPort)) {
    m_log.Log(4, "[CRtspSession::OnSrcOpened] Fail to Send Describe Msg.\r\n");
    return false;
  }
  if (m_announce) m_dst.SetSdp(m_member.Sdp().MakeSdp().GetString());
  if (!(m_member.Options() & 0x10) && m_member.Sdp().clock_start_.IsEmpty()) {
    m_endPos = QWRTSP::RealToInt64(m_member.Sdp().npt_end_ * 1000);
  }
  SetTrackClocks(m_tracks, m_member.Sdp());
  return true;
}

bool CRtspSession::OnSrcClose() {
  if (m_member.LastMethod().CompareNoCase("DESCRIBE") == 0) {
    // One answer per request: a second report of the same failure (the
    // relay and its manager both tell) finds the 404 already on its way.
    if (m_member.CloseAfterSend()) return true;
    if (!m_member.SendResError(404)) {
      m_log.Log(4, "[CRtspSession::OnSrcClose] Fail to Send Error Msg.\r\n");
      return false;
    }
    m_source = srvid::tAddress{0, 0};  // nothing joined
    return true;
  }
  return false;
}

void CRtspSession::UpdateTrack(int track, const netengine::tMemObj* packet) {
  if (track < 0 || track > 2) return;
  QWRTSP::UpdateRtpRecvStat(m_tracks[track], packet->data, static_cast<int>(packet->len),
                            static_cast<std::uint32_t>(packet->user), m_sending);
}

bool CRtspSession::HasFirstPacket(std::int64_t* first_ms) const {
  for (const auto& t : m_tracks) {
    if (t.clock_rate != 0 && t.packets > 0) {
      *first_ms = static_cast<std::int64_t>(t.last_timestamp_ms);
      return true;
    }
  }
  return false;
}

bool CRtspSession::ForwardRtp(int track, netengine::tMemObj* packet) {
  if (track < 0 || track > 2) return true;
  const auto tag = static_cast<std::uint32_t>(packet->user);
  if ((m_mode == kModeFile || m_mode == kModeRecList) && tag != m_playGeneration) {
    return true;  // from an earlier PLAY
  }
  // A relay's stream is shared: what another viewer's later seek brought is
  // the stream now; only what came before this viewer's own seek is old.
  if (m_mode == kModeRelay && tag < m_playGeneration) return true;
  UpdateTrack(track, packet);
  if (m_playPending == 1) {
    std::int64_t first = 0;
    if (!HasFirstPacket(&first)) {
      // Held until a track with a clock has a packet; bounded, oldest first out.
      if (m_pending.size() >= kMaxPendingPackets) {
        netengine::MemPool().Release(m_pending.front().second);
        m_pending.erase(m_pending.begin());
      }
      netengine::MemPool().AddRef(packet);
      m_pending.emplace_back(track, packet);
      return true;
    }
    m_playPending = 0;
    if (m_endPos > 0) {
      m_member.Sdp().npt_start_ = static_cast<double>(first) / 1000.0;
      m_member.Sdp().npt_end_ = static_cast<double>(m_endPos) / 1000.0;
    }
    if (!m_member.SendResPlay(false, m_scale)) return false;
    m_sending = true;
    auto pending = std::move(m_pending);
    m_pending.clear();
    bool ok = true;
    for (auto& [t, p] : pending) {
      if (ok) ok = SendRtp(p, t);
      netengine::MemPool().Release(p);
    }
    if (!ok) return false;
  }
  return m_sending ? SendRtp(packet, track) : true;
}

bool CRtspSession::ForwardRtcp(int track, netengine::tMemObj* packet) {
  // A file's reports and BYEs name the play they belong to.
  if ((m_mode == kModeFile || m_mode == kModeRecList) && static_cast<std::uint32_t>(packet->user) != m_playGeneration) {
    return true;
  }
  return m_sending ? SendRtcp(packet, track) : true;
}

bool CRtspSession::OnRtpInfo(tEvent* ev) {
  if (ev->param == 0) return false;
  if (const auto* info = static_cast<const QWRTSP::tPlayInfo*>(ev->data)) {
    for (int t = 0; t < 3; ++t) {
      m_tracks[t].last_seq = static_cast<std::uint16_t>(info->entries[t].seq);
      m_tracks[t].ssrc = info->entries[t].ssrc;
      m_tracks[t].last_timestamp = info->entries[t].rtptime;
    }
    if (ev->param != 1) {
      m_member.Sdp().npt_start_ = info->npt_start;
      m_member.Sdp().npt_end_ = info->npt_end;
      m_member.Sdp().clock_start_ = info->clock_start;
      m_member.Sdp().clock_end_ = info->clock_end;
    }
  }
  if (ev->param != 1) {
    m_playPending = 0;
    if (!m_member.SendResPlay(false, m_scale)) return false;
  }
  return true;
}

bool CRtspSession::SendRtp(netengine::tMemObj* packet, int track) {
  if (m_udp.HasTrack(track)) return SendUdpRtp(packet, track);
  // Over TCP a vanished client breaks the connection; over UDP only what
  // the client sends back shows it is there.
  m_lastActivity = GetTickCount();
  const int channel = track >= 0 && track <= 2 ? m_channels[track] : -1;
  if (channel < 0) return true;  // the client did not set this track up
  if (!GatherInterleaved(packet, channel, true)) {
    SetSysError(errno);
    SetErrorCode(105);
    m_log.Log(5, "[CRtspSession::SendRtp] Fail! SendRtpOnRTSP\r\n");
    return false;
  }
  if (m_outstandingRtp > m_cfg.tcpdelay) {
    SetErrorCode(104);
    m_log.Log(5, "[CRtspSession::SendRtp] delay:%d, rtpsnd:%d\r\n", m_cfg.tcpdelay, m_outstandingRtp);
    return false;
  }
  if (m_cfg.rtplogOpt) LogPacket("Send RTP", channel, packet->data, static_cast<int>(packet->len));
  return true;
}

bool CRtspSession::SendRtcp(netengine::tMemObj* packet, int track) {
  if (m_udp.HasTrack(track)) {
    m_udp.SendRtcp(track, packet);  // a lost report is no reason to end
    return true;
  }
  m_lastActivity = GetTickCount();
  // RTCP goes on the odd channel of the track's pair.
  const int channel = track >= 0 && track <= 2 && m_channels[track] >= 0 ? (m_channels[track] | 1) : -1;
  if (channel < 0) return true;
  if (!GatherInterleaved(packet, channel, false)) {
    SetSysError(errno);
    SetErrorCode(105);
    m_log.Log(5, "[CRtspSession::SendRtcp] Fail! SendRtcpOnRTSP\r\n");
    return false;
  }
  if (m_outstandingRtp > m_cfg.tcpdelay) {
    SetErrorCode(104);
    m_log.Log(5, "[CRtspSession::SendRtcp] delay:%d, rtpsnd:%d\r\n", m_cfg.tcpdelay, m_outstandingRtp);
    return false;
  }
  return true;
}

bool CRtspSession::SendUdpRtp(netengine::tMemObj* packet, int track) {
  QWRTSP::tRtpStat& t = m_tracks[track];
  const DWORD now = m_sendTick;
  // A file on demand sends its own reports, of its play's time line (they
  // come as RTCP from the source); a live stream's report goes with a
  // packet that leaves now, and names its timestamp.
  const bool own_reports = m_mode == kModeFile || m_mode == kModeRecList;
  if (!own_reports &&
      (t.last_sr_tick == 0 || now - static_cast<DWORD>(t.last_sr_tick) >= static_cast<DWORD>(m_cfg.rtcpinterval))) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const std::uint64_t ntp = ((static_cast<std::uint64_t>(ts.tv_sec) + 2208988800ull) << 32) |
                              ((static_cast<std::uint64_t>(ts.tv_nsec) << 32) / 1000000000ull);
    netengine::tMemObj* sr = netengine::MemPool().Alloc();
    const int n = QWRTSP::BuildRtcpSenderReport(sr->data, netengine::kMemObjSize, t, ntp, now ? now : 1);
    sr->len = static_cast<std::uint32_t>(n > 0 ? n : 0);
    if (n > 0) {
      // The report goes with the batch (SendUdpBatch): on the handler's
      // ring when the batch goes there, without a send of its own. One
      // still waiting (its interval shorter than a step) goes first, now,
      // unless it is on the ring already.
      netengine::tMemObj*& waiting = m_udpReport[track];
      if (waiting && m_reportFirst[track] < 0) {
        m_udp.SendRtcp(track, waiting);
        netengine::MemPool().Release(waiting);
        waiting = nullptr;
      }
      if (!waiting) {
        waiting = sr;
        sr = nullptr;
      } else {
        m_udp.SendRtcp(track, sr);
      }
      if (m_cfg.rtplogOpt) {
        m_log.Log(5, "Send RTCP.SR index=%u, len=%4u, ts=%u, psent=%u, osent=%u\r\n", static_cast<unsigned>(2 * track + 1),
                  static_cast<unsigned>(n), t.last_timestamp, t.packets, static_cast<unsigned>(t.bytes64));
      }
    }
    if (sr) netengine::MemPool().Release(sr);
  }
  // Goes out with the rest of the event's packets (SendGathered), in order.
  if (m_lent && *m_lent == packet) *m_lent = nullptr;  // the queue entry's reference, taken over
  else netengine::MemPool().AddRef(packet);
  m_udpBatch[track].push_back(packet);
  // The same bound as on TCP: a viewer whose sends do not complete goes.
  if (m_udp.Outstanding() > m_cfg.tcpdelay) {
    SetErrorCode(104);
    m_log.Log(5, "[CRtspSession::SendRtp] delay:%d, rtpsnd:%d\r\n", m_cfg.tcpdelay, m_udp.Outstanding());
    return false;
  }
  if (m_cfg.rtplogOpt) LogPacket("Send RTP", 2 * track, packet->data, static_cast<int>(packet->len));
  return true;
}

void CRtspSession::SendReport(netengine::tMemObj* report, int track) {
  if (m_udp.HasTrack(track)) m_udp.SendRtcp(track, report);
  else if (track >= 0 && track <= 2 && m_channels[track] >= 0) SendInterleaved(report, m_channels[track] | 1, false);
}

void CRtspSession::OnUdpCompletion(const netengine::tagOverlapedCtx* ctx) {
  const CUdpTransport::tCompletion c = m_udp.OnCompletion(ctx);
  if (!c.ours || c.track < 0) return;
  if (c.received) {
    // Receiver reports and a publisher's media: the client is there.
    m_lastActivity = GetTickCount();
    // A viewer's datagrams to the RTP port (firewall openers) carry no media.
    if (c.rtcp || m_announce) OnReceiveTrack(c.track, c.rtcp, c.data, c.length, m_cfg.rtplogOpt != 0, 0);
  }
  if (!m_ending && ctx->kind == netengine::kCtxRecv) m_udp.Rearm(c.track, c.rtcp);
}

void CRtspSession::OnPacket(netengine::tagOverlapedCtx* ctx) {
  if (ctx->protocol == netengine::kProtoUdp) {
    OnUdpCompletion(ctx);
    return;
  }
  bool ok;
  if (ctx->kind == netengine::kCtxRecv) {
    if (ctx->error != 0) ok = m_member.OnReceiveError(static_cast<int>(ctx->error));
    else {
      // The frames of one read reach each viewer with one wake-up.
      tWakeBatch batch(m_dst);
      ok = m_member.OnReceive(Received(ctx), static_cast<int>(ctx->bytes));
    }
    if (ok && !m_ending && !PostReceive()) {
      m_log.Log(4, "[CRtspSession::OnPacket] Fail to rcv\r\n");
      ok = false;
    }
  } else {
    // A gather send carries several RTP frames, a single send one.
    const int frames = ctx->gather ? ctx->gather->rtp_frames : (ctx->user_tag == kTagRtp ? 1 : 0);
    m_outstandingRtp = std::max(0, m_outstandingRtp - frames);
    ok = m_member.OnSendComplete(ctx->error == 0, static_cast<int>(ctx->bytes), static_cast<int>(ctx->total),
                                 static_cast<int>(ctx->error), ctx->user_tag == kTagReply);
  }
  if (!ok) {
    m_log.Log(4, "[CRtspSession::OnPacket] Fail to run io process[%d][%d][%d]\r\n", ctx->kind, m_errorCode,
              m_sysError);
    End(srvevt::kIoCompletion);
  }
}
