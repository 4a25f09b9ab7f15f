// UDP delivery of one RTSP session. Each track that a client set up with
// client ports gets a pair of UDP sockets of its own (RTP on an even port,
// RTCP on the next one), bound on the server and owned by the session:
// media goes from them to the client's ports at the address of the RTSP
// peer, and what the client sends back (receiver reports, a publisher's
// RTP) arrives on them. The RTP socket is connected to the client's RTP
// port: the kernel keeps the route instead of looking it up for every
// send, and the socket hears only that port (where the client's RTP and
// firewall openers come from). The RTCP socket hears any port of the
// peer's address. Sends and receives complete on the session
// handler's port like those of the RTSP connection, so everything here
// runs on the session's handler thread. The sockets close with Close()
// (teardown, time-out, lost connection) or with the object.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "streaming/net/iocp_socket.h"

class CUdpSendRing;

// A run of datagrams that one segmented send (UDP_SEGMENT) carries: all
// `size` bytes long but the last, which may be shorter. The kernel cuts it
// into the same datagrams, which the client receives as if sent one by one,
// and the send path runs once per run instead of once per datagram. An RTP
// packet shorter than `size` that is not the last joins the run with RTP
// padding up to `size` (the padding bit set, the count in the last byte),
// which receivers strip: the audio frames of a step, of slightly different
// lengths, then go in one send instead of one each.
struct tSegmentRun {
  int first;   // index of the first datagram
  int count;   // datagrams in the run (1: a plain datagram)
  int size;    // the segment size: the length of every datagram but the last
  int padded;  // datagrams the run pads
  // The data pieces of the run's message (a padded datagram takes four).
  int Pieces() const { return count + 3 * padded; }
};
// Cuts `count` datagram lengths, in order, into runs of at most
// `max_segments` datagrams and `max_bytes` bytes (padding included).
// `pad_room` (or null: none) gives the padding each datagram may take, at
// most 255 bytes (0 for one that is not RTP or is padded already). Returns
// the number of runs written to `runs` (room for `count`).
int SplitSegmentRuns(const std::uint32_t* lengths, const std::uint8_t* pad_room, int count, int max_segments,
                     std::size_t max_bytes, tSegmentRun* runs);
// The padding a datagram may take: 255 for an RTP version 2 packet
// without padding, 0 for anything else.
std::uint8_t RtpPadRoom(const std::uint8_t* data, std::size_t length);

class CUdpTransport {
 public:
  static constexpr int kTracks = 3;

  // What a completion of one of the transport's sockets brought.
  struct tCompletion {
    bool ours = false;      // false: the context belongs to another socket
    bool failed = false;    // a send failed: the viewer must go
    bool received = false;  // a datagram arrived (data, length, track, rtcp)
    int track = -1;
    bool rtcp = false;
    const std::uint8_t* data = nullptr;
    int length = 0;
  };

  CUdpTransport() = default;
  ~CUdpTransport() { Close(); }
  CUdpTransport(const CUdpTransport&) = delete;
  CUdpTransport& operator=(const CUdpTransport&) = delete;

  // The port and task address that completions are reported to.
  void SetOwner(netengine::CIocpSocketCallback* port, DWORD owner_addr, DWORD owner_sid);
  // Opens the track's socket pair on `bind_ip` (any address when empty)
  // and aims it at the client's two ports on `peer`'s address. A track
  // set up again keeps its sockets and takes the new client ports.
  bool OpenTrack(int track, const std::string& bind_ip, const sockaddr_in& peer, int client_rtp, int client_rtcp);
  bool HasTrack(int track) const { return track >= 0 && track < kTracks && m_tracks[track].open; }
  bool Any() const;
  // The server's RTP port of the track (its RTCP port is the next one).
  int ServerPort(int track) const { return HasTrack(track) ? m_tracks[track].port : 0; }

  // The entry point of delivery: sends `count` RTP packets of one track to
  // the viewer. Returns the number posted; fewer than `count` when a send
  // was refused (the viewer must go).
  int SendRtp(int track, netengine::tMemObj* const* packets, int count);
  // An RTCP packet of the track (a report, a BYE) to the client's RTCP
  // port. It leaves after every RTP packet of the track sent before it:
  // while RTP still waits on the track's socket, the packet waits too
  // (with a reference of its own) and goes when that RTP has gone. A BYE
  // that left first would end a player's stream before its last packets.
  bool SendRtcp(int track, netengine::tMemObj* packet);
  // The same in two steps, for a thread that sends to many viewers in one
  // submission: Queue puts the packets' datagrams on `ring` (the same runs
  // as a send at once) when nothing waits on the socket, and returns the
  // index of the first message's result, or -1 when they must go by
  // SendRtp. After the ring's Submit, Complete accounts what went and sends
  // or posts the rest as SendRtp does; it returns what SendRtp would. The
  // packets stay the caller's, unchanged, between the two.
  int Queue(int track, netengine::tMemObj* const* packets, int count, CUdpSendRing& ring);
  int Complete(int track, netengine::tMemObj* const* packets, int count, const CUdpSendRing& ring, int first);
  // A report of the track (RTCP) on `ring`, to the client's RTCP port:
  // the index of its result, or -1 when it must go by SendRtcp. After the
  // ring's Submit, CompleteRtcp accounts it, or sends it by SendRtcp when
  // the ring did not. The packet stays the caller's between the two.
  int QueueRtcp(int track, netengine::tMemObj* packet, CUdpSendRing& ring);
  void CompleteRtcp(int track, netengine::tMemObj* packet, const CUdpSendRing& ring, int index);
  // Forgets what Queue put on a ring that will not be completed.
  void DropQueued() {
    for (tQueued& q : m_queued) q.count = 0;
  }

  // Sorts a completion of the session's port. A receive delivers its
  // datagram through the result and the next receive is posted when the
  // caller calls Rearm(track, rtcp) after reading it.
  tCompletion OnCompletion(const netengine::tagOverlapedCtx* ctx);
  void Rearm(int track, bool rtcp);

  // RTP sends posted and not yet completed (the queue of this viewer).
  int Outstanding() const { return m_outstanding; }
  std::uint64_t BytesSent() const { return m_sent; }
  std::uint64_t BytesReceived() const { return m_received; }
  void Close();

 private:
  struct tTrack {
    netengine::CIocpSocketObject rtp;
    netengine::CIocpSocketObject rtcp;
    bool open = false;
    bool connected = false;  // rtp is connected to rtpTo
    int port = 0;
    sockaddr_in rtpTo{};
    sockaddr_in rtcpTo{};
    // The RTP socket's slot on m_slotRing (-1: none), for the socket that
    // had descriptor slotFd then: a socket closed since, or another one
    // in its place, never sends through it.
    int slot = -1;
    int slotFd = -1;
    // Overlapped RTP sends posted and completed on the RTP socket (they
    // complete in the order posted), and the RTCP packets that wait for
    // the RTP posted before them: `after` is the posted count then.
    std::uint64_t rtpPosted = 0;
    std::uint64_t rtpDone = 0;
    struct tHeldRtcp {
      std::uint64_t after;
      netengine::tMemObj* packet;
    };
    std::deque<tHeldRtcp> heldRtcp;
  };
  // Most RTCP packets a track holds behind its RTP; the oldest report
  // gives way (a lost report is no reason to end).
  static constexpr std::size_t kMaxHeldRtcp = 32;
  bool PostRtcp(tTrack& t, netengine::tMemObj* packet);
  // Posts the held RTCP packets whose RTP has gone, in order.
  void SendHeldRtcp(tTrack& t);
  void ReleaseHeldRtcp(tTrack& t);
  bool BindPair(const std::string& bind_ip, SOCKET* rtp, SOCKET* rtcp, int* port) const;
  bool PostReceive(netengine::CIocpSocketObject* socket);
  // Connects the track's RTP socket to rtpTo (sends then name no address).
  static void Connect(tTrack& t);
  // One run's message: its datagrams' data (and padding) in `iov` (room
  // for run.Pieces()) and, unless the socket is connected, the client's
  // address in `h`.
  static void FillRun(const tTrack& t, const tSegmentRun& run, netengine::tMemObj* const* packets, iovec* iov,
                      msghdr& h);
  bool Post(netengine::CIocpSocketObject* socket, const sockaddr_in& to, netengine::tMemObj* packet, DWORD tag);
  // Sends datagrams at once (sendmmsg) while the socket has room; returns
  // how many went.
  int SendNow(tTrack& t, netengine::tMemObj* const* packets, int count);
  // The track's slot on `ring` for its RTP socket as it is now (-1: none).
  int RingSlot(tTrack& t, CUdpSendRing& ring);
  // Gives the track's slot back (before its socket closes).
  void ReleaseSlot(tTrack& t);

  netengine::CIocpSocketCallback* m_port = nullptr;
  DWORD m_ownerAddr = 0;
  DWORD m_ownerSid = 0;
  tTrack m_tracks[kTracks];
  // The runs on a ring, per track: the first `count` of `runs`, which
  // keeps its size between batches.
  struct tQueued {
    std::vector<tSegmentRun> runs;
    int count = 0;
  };
  tQueued m_queued[kTracks];
  // The ring whose table holds the tracks' slots: the session handler's,
  // which outlives its sessions.
  CUdpSendRing* m_slotRing = nullptr;
  int m_outstanding = 0;
  std::uint64_t m_sent = 0;
  std::uint64_t m_received = 0;
};
