// The common base of the server's RTSP sessions: one TCP connection on a
// handler's completion port, the session log, three track records and the
// destination list that hands received media to other sessions. It
// receives interleaved RTP and RTCP, answers sender reports, sends RTSP
// text in chunks and interleaved frames with a count of outstanding sends.
// Used by its handler thread only.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/core/cstring.h"
#include "streaming/base/qwlog.h"
#include "streaming/net/iocp_socket.h"
#include "streaming/rtsp/rtcp_packet.h"
#include "streaming/server/dst_list.h"
#include "streaming/server/receive_buffer.h"
#include "streaming/task/task_table.h"

// What a send context carries in its tag word, so its completion can be
// told apart.
enum SendTag : DWORD {
  kTagReplyPart = 1,  // a chunk of a reply before its last
  kTagReply = 2,      // the last chunk of a reply
  kTagRtp = 3,
  kTagRtcp = 4,
};

class CRtspBaseSession : public taskhandler::CTask {
 public:
  explicit CRtspBaseSession(int server_kind);
  ~CRtspBaseSession() override;

  // Called once when every track with a clock has had a packet.
  virtual void OnGetRtpInfo() = 0;

  // Posts the connection's next read: into the session's own receive buffer
  // once UseOwnReceiveBuffer was called, else into a pooled memory object.
  int PostReceive();
  // The bytes a finished read of the connection brought.
  const std::uint8_t* Received(const netengine::tagOverlapedCtx* ctx);
  // Chunks of at most 10240 bytes, the last tagged as the reply's end.
  int Send(const CString& text);
  void OnReceiveInterleaved(int channel, const std::uint8_t* data, int length, bool log, DWORD tag);
  // One RTP or RTCP packet of a track from the client, however it came.
  void OnReceiveTrack(int track, bool rtcp, const std::uint8_t* data, int length, bool log, DWORD tag);
  // One RTP (rtp) or RTCP packet on the connection at once, after the
  // frames gathered before; 0 when the send failed.
  int SendInterleaved(netengine::tMemObj* packet, int channel, bool rtp);
  // Media for the client in batches: frames are gathered (the packet shared
  // by reference, behind its interleave header) and go out in one send per
  // FlushFrames, or when the gather is full. A gathered RTP frame counts as
  // outstanding from here on. 0 when a full gather could not be sent.
  int GatherInterleaved(netengine::tMemObj* packet, int channel, bool rtp);
  // One gather send of the frames gathered so far; 1 when there were none.
  int FlushFrames();

  srvid::tAddress Self() const { return srvid::tAddress{GetAddress(), GetSid()}; }
  int OutstandingRtp() const { return m_outstandingRtp; }

 protected:
  // Reads go into a buffer sized to the traffic (small for a viewer)
  // instead of a full memory object held for as long as a read is posted.
  void UseOwnReceiveBuffer() { m_ownReceiveBuffer = true; }
  // The track a SETUP gave an interleaved channel (both of its pair).
  void SetChannelTrack(int channel, int track);
  int TrackOfChannel(int channel) const;
  void LogPacket(const char* what, int channel, const std::uint8_t* data, int length);
  void SendReceiverReport(const std::uint8_t* data, int length);
  // Sends a receiver report of a track back to the client: interleaved
  // here; a session with other transports picks its own.
  virtual void SendReport(netengine::tMemObj* report, int track) { SendInterleaved(report, 2 * track + 1, false); }

  // Declared before the connection: the connection closes (and so ends a
  // posted read) before the buffer goes.
  CReceiveBuffer m_recv;
  bool m_ownReceiveBuffer = false;
  netengine::CIocpSocketObject m_conn;
  QWRTSP::tRtpStat m_tracks[3];
  tDstList m_dst;
  CServerSessionLog m_log;
  std::time_t m_startTime;
  DWORD m_startTick;
  DWORD m_playTick;
  // Frames gathered for the next send (null: none).
  netengine::tSendGather* m_gather = nullptr;
  int m_outstandingRtp = 0;
  int m_rtcpSends = 0;
  bool m_firstPacket = false;
  std::uint64_t m_sentBytes = 0;
  // Clients number their channels in SETUP order, not by media kind: a
  // channel pair belongs to the track it was set up for (-1: not set up).
  std::int8_t m_channelTrack[64];
};
