// The destination list of a source-like session: the viewers that receive
// its SDP, RTP and RTCP, and the fan-out of events to them. Packets are
// shared by reference count; each viewer's event carries its own small
// batch record. Used only on the owning session's handler thread.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/cstring.h"
#include "streaming/net/mem_pool.h"
#include "streaming/rtsp/rtcp_packet.h"
#include "streaming/rtsp/sdp.h"
#include "streaming/server/session_id.h"
#include "streaming/server/viewer_queue.h"

// The data of events 13 and 14: up to three packets with their track
// index. Each holds one reference to its packets.
struct tPacketBatch {
  int count = 0;
  int track[3] = {0, 0, 0};
  netengine::tMemObj* packet[3] = {nullptr, nullptr, nullptr};
};
// The completion routine of a batch event: releases the packets and the
// batch record.
void ReleasePacketBatch(taskhandler::tEvent* ev);

// The data of event 12: the wake-up of a viewer whose RTP queue went from
// empty to not empty. The viewer takes everything queued by then; packets
// queued later bring the next wake-up. Shared, so that a queue still named
// by a wake-up after the viewer left the list stays alive until released.
struct tRtpWake {
  std::shared_ptr<CViewerQueue> queue;
};
void ReleaseRtpWake(taskhandler::tEvent* ev);

// The data of event 33: the wake-ups of one burst for all the viewers on
// one RTSP session thread, in one event rather than one each (the thread
// notes each viewer's hold and sends later anyway). The thread takes an
// entry by moving its queue out; an entry left when the event is released
// is a wake-up lost, and its queue asks again with its next packet.
struct tRtpWakes {
  struct tEntry {
    DWORD sid;
    std::shared_ptr<CViewerQueue> queue;
  };
  std::vector<tEntry> entries;
};
void ReleaseRtpWakes(taskhandler::tEvent* ev);

// Per-track traffic figures of a session (audio, video, metadata).
using tTrackStat = QWRTSP::tRtpStat;

class tDstList {
 public:
  // Most RTP packets queued for one viewer; beyond it the viewer's packets
  // are skipped until it catches up. The same figure as the default send
  // backlog (tcpdelay): seconds of media at any usual rate, while each
  // queued packet costs a viewer only its queue entry (the packets are
  // shared), so memory stays bounded however slow a viewer's thread is.
  static constexpr int kMaxQueuedRtp = 1000;
  // Most bytes of RTP queued for one viewer: the bound that holds where the
  // packets are large (8 s of a 2 Mb/s channel).
  static constexpr std::size_t kMaxQueuedBytes = 2 * 1024 * 1024;

  tDstList() = default;
  ~tDstList();
  tDstList(const tDstList&) = delete;
  tDstList& operator=(const tDstList&) = delete;

  void SetOwner(DWORD address, DWORD sid);
  void SetRelayTarget(DWORD address, DWORD sid);
  const srvid::tAddress& Owner() const { return m_owner; }

  // 0 with nothing changed for a viewer already in the list (input from
  // another session, refused rather than trusted) or before the owner is
  // set; 1 when added (with the SDP at once when it is known).
  int AddDst(const srvid::tAddress& viewer);
  int RemoveDst(const srvid::tAddress& viewer);
  // False for an empty SDP (nothing stored or sent).
  bool SetSdp(const std::string& sdp);
  const std::string& Sdp() const { return m_sdp; }
  void CloseAll();
  // data, when given with a release routine, is text copied per viewer.
  void PostToAll(int code, int param, const char* text);

  // Fan-out of one RTP packet: into every viewer's queue, with event 12 to
  // a viewer whose queue was idle (event 33 for those of a held burst on
  // RTSP session threads); false when the owner is not set. A
  // viewer whose queue is at a bound does not get this packet: it is
  // counted as dropped and reported with the viewer's next batch.
  bool SendRtpBatch(netengine::tMemObj* packet, int track);
  // Holds back the packets of SendRtpBatch until the matching
  // ReleaseWakes, which queues them for each viewer in one go (one lock of
  // its queue) and wakes it once for all the packets of one burst (the RTP
  // packets of one sample, of one read of a connection) rather than per
  // packet. Use through tWakeBatch.
  void HoldWakes() { ++m_holdWakes; }
  void ReleaseWakes();
  // RTCP: event 14 to the owner from the relay target when one is set,
  // else event 13 to every viewer.
  void SendRtcpBatch(netengine::tMemObj* packet, int track);
  // RTCP from one viewer: event 13 to every other viewer, then the owner.
  void ForwardRtcp(const srvid::tAddress& from, netengine::tMemObj* packet, int track);
  // Posts code 25, 26 or 32 with the parameter from `sender` to the owner
  // when this list relays for it.
  void ReportToLink(int code, int param, const srvid::tAddress& sender);

  int DstCount() const { return static_cast<int>(m_dsts.size()); }
  std::uint64_t SentTotal() const { return m_sentTotal; }
  // RTP packets skipped for full viewer queues, all viewers together.
  std::uint64_t DroppedTotal() const { return m_droppedTotal; }
  void DstListXml(CString& text) const;

 private:
  struct tDst {
    srvid::tAddress id;
    std::shared_ptr<CViewerQueue> queue;
  };

  int PostBatch(const srvid::tAddress& from, const srvid::tAddress& to, int code,
                netengine::tMemObj* packet, int track);
  // Queues packets for one viewer and wakes it when its queue was idle.
  void PostRtp(tDst& dst, const tQueuedPacket* packets, int count);
  void Wake(const tDst& dst);
  // A held burst's wake-ups of viewers on RTSP session threads are
  // gathered per thread and posted together when the burst ends.
  void GatherWake(const tDst& dst);
  void PostGathered();

  std::list<tDst> m_dsts;
  int m_holdWakes = 0;
  // The packets of the burst held, in order, each with one reference.
  std::vector<tQueuedPacket> m_held;
  // While a held burst is released: the wake-ups gathered, per thread
  // address (a handful of session threads).
  bool m_gathering = false;
  std::vector<std::pair<DWORD, tRtpWakes*>> m_gathered;
  srvid::tAddress m_owner{0, 0};
  srvid::tAddress m_relayTarget{0, 0};
  bool m_relay = false;
  std::string m_sdp;
  std::uint64_t m_sentTotal = 0;
  std::uint64_t m_droppedTotal = 0;
};

// Holds a list's wake-ups for the length of a scope (one burst of packets).
class tWakeBatch {
 public:
  explicit tWakeBatch(tDstList& list) : m_list(list) { m_list.HoldWakes(); }
  ~tWakeBatch() { m_list.ReleaseWakes(); }
  tWakeBatch(const tWakeBatch&) = delete;
  tWakeBatch& operator=(const tWakeBatch&) = delete;

 private:
  tDstList& m_list;
};

// "<rtp castmode='%s' tcpdelay='%d' a_v='%d'></rtp>" from the audio and
// video records, whose byte counters it clears. Returns the length added.
int RtpInfoXml(int cast_mode, CString& text, tTrackStat tracks[3], int tcpdelay);
const char* CastModeName(int cast_mode);
// The audio, video and metadata records take the clock rate of the SDP
// medium of that name (compared ignoring case); others keep theirs.
void SetTrackClocks(tTrackStat tracks[3], const QWRTSP::CSDP& sdp);
