/*
 * Passes a source's SDP, RTP and RTCP on to its viewers as events. RTP goes through a bounded
 * queue per viewer, and an event is posted only when the queue asks for a wake-up, while RTCP
 * travels in one event per receiver. Between HoldWakes and ReleaseWakes the RTP packets collect in
 * m_held; they are then queued in one go, with the wake-ups for RTSP threads gathered per thread.
 * SetOwner has to come first: without an owner, viewers are refused and nothing is sent.
 */
#include "streaming/server/dst_list.h"

#include <strings.h>

#include <algorithm>
#include <new>

#include "platform/core/fatal.h"
#include "streaming/server/server_events.h"
#include "streaming/task/event_data.h"
#include "streaming/task/task_router.h"

using srvid::tAddress;
using taskhandler::tEvent;

void ReleasePacketBatch(tEvent* ev) {
  auto* batch = static_cast<tPacketBatch*>(ev->data);
  if (!batch) return;
  for (int i = 0; i < batch->count; ++i) netengine::MemPool().Release(batch->packet[i]);
  delete batch;
  ev->data = nullptr;
}

// Unlike ReleaseRtpWakes this tells the queue nothing: Wake calls WakeLost itself when its post is
// refused.
void ReleaseRtpWake(tEvent* ev) {
  delete static_cast<tRtpWake*>(ev->data);
  ev->data = nullptr;
}

void ReleaseRtpWakes(tEvent* ev) {
  auto* wakes = static_cast<tRtpWakes*>(ev->data);
  if (!wakes) return;
  // An entry the thread has taken has a null queue, its pointer having been moved out; only the
  // others lost their wake-up.
  for (tRtpWakes::tEntry& e : wakes->entries)
    if (e.queue) e.queue->WakeLost();
  delete wakes;
  ev->data = nullptr;
}

tDstList::~tDstList() { ReleaseTaken(&m_held); }

void tDstList::SetOwner(DWORD address, DWORD sid) { m_owner = tAddress{address, sid}; }

// Makes the list a relay: SendRtcpBatch now goes to the owner instead of the viewers, and
// ReportToLink begins to post. No method turns this back.
void tDstList::SetRelayTarget(DWORD address, DWORD sid) {
  m_relayTarget = tAddress{address, sid};
  m_relay = true;
}

int tDstList::AddDst(const tAddress& viewer) {
  if (srvid::IsNone(m_owner)) return 0;
  for (const auto& d : m_dsts) {
    if (taskhandler::IsSameAddress(d.id, viewer)) return 0;
  }
  m_dsts.push_back(tDst{viewer, std::make_shared<CViewerQueue>(kMaxQueuedRtp, kMaxQueuedBytes)});
  // A viewer that joins before the SDP is known gets it later, from SetSdp.
  if (!m_sdp.empty()) {
    taskhandler::PostEvent(m_owner.address, m_owner.sid, viewer.address, viewer.sid, taskhandler::evt_SrcOpened,
                           0, taskhandler::DupEventText(m_sdp.c_str()), &taskhandler::ReleaseEventData);
  }
  return 1;
}

int tDstList::RemoveDst(const tAddress& viewer) {
  auto it = std::find_if(m_dsts.begin(), m_dsts.end(),
                         [&](const tDst& d) { return taskhandler::IsSameAddress(d.id, viewer); });
  if (it == m_dsts.end()) return 0;
  m_dsts.erase(it);
  return 1;
}

bool tDstList::SetSdp(const std::string& sdp) {
  if (sdp.empty() || srvid::IsNone(m_owner)) return false;
  m_sdp = sdp;
  PostToAll(taskhandler::evt_SrcOpened, 0, m_sdp.c_str());
  return true;
}

// Only tells the viewers; they stay in the list until RemoveDst takes them out.
void tDstList::CloseAll() { PostToAll(taskhandler::evt_SrcClosed, 0, nullptr); }

void tDstList::PostToAll(int code, int param, const char* text) {
  if (srvid::IsNone(m_owner)) return;
  // Each event gets its own copy of the text, because each one releases its data separately.
  for (const auto& d : m_dsts) {
    taskhandler::PostEvent(m_owner.address, m_owner.sid, d.id.address, d.id.sid, code, param,
                           text ? taskhandler::DupEventText(text) : nullptr,
                           text ? &taskhandler::ReleaseEventData : nullptr);
  }
}

int tDstList::PostBatch(const tAddress& from, const tAddress& to, int code, netengine::tMemObj* packet, int track) {
  auto* batch = new (std::nothrow) tPacketBatch{};
  if (!batch) return 0;
  batch->count = 1;
  batch->track[0] = track;
  batch->packet[0] = packet;
  // Taken before the post, since the receiver may handle and release the event before PostEvent
  // returns.
  netengine::MemPool().AddRef(packet);
  // A refused post releases the batch (and so the reference) at once.
  return taskhandler::PostEvent(from.address, from.sid, to.address, to.sid, code, 0, batch, &ReleasePacketBatch);
}

void tDstList::PostRtp(tDst& dst, const tQueuedPacket* packets, int count) {
  int skipped = 0;
  const CViewerQueue::PushResult r = dst.queue->PushMany(packets, count, &skipped, &m_sentTotal);
  m_droppedTotal += static_cast<std::uint64_t>(skipped);
  if (r != CViewerQueue::kQueuedWake) return;
  // Wake-ups are gathered only while a held burst is released, and only for RTSP session threads;
  // other viewers get an event each.
  if (m_gathering && taskhandler::ServerKindOf(dst.id.address) == taskhandler::kRtspServer) GatherWake(dst);
  else Wake(dst);
}

// Three viewers on one thread share one record with three entries. When no record can be
// allocated, the viewer is woken by an event of its own.
void tDstList::GatherWake(const tDst& dst) {
  tRtpWakes* wakes = nullptr;
  for (auto& [address, gathered] : m_gathered)
    if (address == dst.id.address) wakes = gathered;
  if (!wakes) {
    wakes = new (std::nothrow) tRtpWakes;
    if (!wakes) {
      Wake(dst);
      return;
    }
    m_gathered.emplace_back(dst.id.address, wakes);
  }
  wakes->entries.push_back(tRtpWakes::tEntry{dst.id.sid, dst.queue});
}

void tDstList::PostGathered() {
  for (auto& [address, wakes] : m_gathered) {
    // Addressed to the thread; the entries name the viewers. A refused
    // post releases the event, which gives each queue its wake-up back.
    taskhandler::PostEvent(m_owner.address, m_owner.sid, address, 0, srvevt::kRtpWakes, 0, wakes, &ReleaseRtpWakes);
  }
  // Each record now belongs to its event, so the pointers are dropped, not deleted.
  m_gathered.clear();
}

void tDstList::Wake(const tDst& dst) {
  auto* wake = new (std::nothrow) tRtpWake{dst.queue};
  // A refused post releases the wake-up at once; the queue then asks again
  // with its next packet.
  if (!wake || !taskhandler::PostEvent(m_owner.address, m_owner.sid, dst.id.address, dst.id.sid, srvevt::kRtpBatch, 0,
                                       wake, &ReleaseRtpWake)) {
    dst.queue->WakeLost();
  }
}

void tDstList::ReleaseWakes() {
  // Only the outermost release goes on: two nested holds count 2, 1, 0, and the packets are queued
  // at 0. A release without a hold does nothing.
  if (m_holdWakes <= 0 || --m_holdWakes > 0) return;
  if (m_held.empty()) return;
  // If the owner is not set, the held packets reach nobody, but their references are still given
  // back below.
  if (!srvid::IsNone(m_owner)) {
    m_gathering = true;
    for (auto& d : m_dsts) PostRtp(d, m_held.data(), static_cast<int>(m_held.size()));
    m_gathering = false;
    PostGathered();
  }
  // Keeps the capacity for the next burst.
  ReleaseTaken(&m_held);
}

bool tDstList::SendRtpBatch(netengine::tMemObj* packet, int track) {
  if (srvid::IsNone(m_owner)) return false;
  // A held packet outlasts this call, so it needs a reference of its own. True means held here,
  // not yet queued for a viewer.
  if (m_holdWakes > 0) {
    netengine::MemPool().AddRef(packet);
    m_held.push_back(tQueuedPacket{track, packet});
    return true;
  }
  const tQueuedPacket one{track, packet};
  for (auto& d : m_dsts) PostRtp(d, &one, 1);
  return true;
}

void tDstList::SendRtcpBatch(netengine::tMemObj* packet, int track) {
  // On a relay the viewers in the list get nothing from this call, and m_sentTotal stays as it is.
  if (m_relay) {
    if (!srvid::IsNone(m_owner)) PostBatch(m_relayTarget, m_owner, srvevt::kViewerRtcp, packet, track);
    return;
  }
  if (srvid::IsNone(m_owner)) return;
  for (const auto& d : m_dsts) {
    PostBatch(m_owner, d.id, srvevt::kRtcpBatch, packet, track);
    // Counted once per viewer: a packet of 100 bytes to three viewers adds 300.
    m_sentTotal += packet->len;
  }
}

// The viewer the packet came from is skipped, so its own RTCP does not come back to it.
void tDstList::ForwardRtcp(const tAddress& from, netengine::tMemObj* packet, int track) {
  if (srvid::IsNone(m_owner)) return;
  for (const auto& d : m_dsts) {
    if (!taskhandler::IsSameAddress(d.id, from)) PostBatch(m_owner, d.id, srvevt::kRtcpBatch, packet, track);
  }
  PostBatch(m_owner, m_owner, srvevt::kRtcpBatch, packet, track);
}

void tDstList::ReportToLink(int code, int param, const tAddress& sender) {
  if (!m_relay || srvid::IsNone(m_owner)) return;
  taskhandler::PostEvent(sender.address, sender.sid, m_owner.address, m_owner.sid, code, param, nullptr, nullptr);
}

void tDstList::DstListXml(CString& text) const {
  for (const auto& d : m_dsts) text.AppendFormat("<Sid value='%s'/>", srvid::SessionIdText(d.id).c_str());
}

// A mode outside 0 to 3 gives "UnknownCast", the same as 0.
const char* CastModeName(int cast_mode) {
  static const char* const kNames[] = {"UnknownCast", "Unicast", "RTPonRTSP", "Multicast"};
  return cast_mode >= 0 && cast_mode <= 3 ? kNames[cast_mode] : kNames[0];
}

int RtpInfoXml(int cast_mode, CString& text, tTrackStat tracks[3], int tcpdelay) {
  const int before = text.GetLength();
  // Widened to signed 64 bits so that audio behind video comes out negative: audio at 1000 and
  // video at 1040 give -40.
  const int a_v = static_cast<int>(static_cast<std::int64_t>(tracks[0].last_timestamp_ms) -
                                   static_cast<std::int64_t>(tracks[1].last_timestamp_ms));
  text.AppendFormat("<rtp castmode='%s' tcpdelay='%d' a_v='%d'></rtp>", CastModeName(cast_mode), tcpdelay, a_v);
  // The counts start again with each call, so a second reader would see only the bytes since the
  // first; the metadata record keeps its count.
  tracks[0].bytes32 = 0;
  tracks[1].bytes32 = 0;
  return text.GetLength() - before;
}

// When the SDP has two media of one name, the first sets the clock, because the inner loop ends at
// the first match.
void SetTrackClocks(tTrackStat tracks[3], const QWRTSP::CSDP& sdp) {
  static const char* const kNames[] = {"audio", "video", "metadata"};
  for (int t = 0; t < 3; ++t) {
    for (int m = 0; m < sdp.MediaCount() && m < QWRTSP::CSDP::kMaxMedia; ++m) {
      if (strcasecmp(sdp.media_[m].name.GetString(), kNames[t]) == 0) {
        tracks[t].clock_rate = sdp.media_[m].clock_rate;
        break;
      }
    }
  }
}
