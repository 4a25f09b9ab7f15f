#include "streaming/server/udp_transport.h"

#include <arpa/inet.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "streaming/net/overlapped_ctx.h"
#include "streaming/rtsp/rtp_packet.h"
#include "streaming/server/udp_send_ring.h"

namespace {

// What the transport's send and receive contexts carry in their tag word.
enum : DWORD { kUdpRtp = 0x55440001, kUdpRtcp = 0x55440002, kUdpRecv = 0x55440003 };

// Tries for an even port and its odd neighbour: another process may take
// the neighbour between the two binds.
constexpr int kBindAttempts = 64;

int OpenBound(const sockaddr_in& at) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Cleared for good when the system refuses a segmented send (a kernel or
// device without UDP segmentation): datagrams then go one by one.
std::atomic<bool> g_segmentation{true};

// Most datagrams and bytes of one segmented send (the kernel's limits).
constexpr int kMaxSegments = 64;
constexpr std::size_t kMaxSegmentedBytes = 60000;

// The runs of `count` packets as the segmentation switch stands now;
// `lengths` and `pad_room` have room for `count`.
int PacketRuns(netengine::tMemObj* const* packets, int count, std::uint32_t* lengths, std::uint8_t* pad_room,
               tSegmentRun* runs) {
  for (int i = 0; i < count; ++i) {
    lengths[i] = packets[i]->len;
    pad_room[i] = RtpPadRoom(reinterpret_cast<const std::uint8_t*>(packets[i]->data), packets[i]->len);
  }
  const bool segment = g_segmentation.load(std::memory_order_relaxed);
  return SplitSegmentRuns(lengths, pad_room, count, segment ? kMaxSegments : 1, kMaxSegmentedBytes, runs);
}

// What padding sends point at (the kernel only reads them): a first byte
// with the padding bit set for each first byte, zeros, and the counts.
struct tPadBytes {
  std::uint8_t with_padding_bit[256];
  std::uint8_t zeros[254];
  std::uint8_t counts[256];
  constexpr tPadBytes() : with_padding_bit(), zeros(), counts() {
    for (int i = 0; i < 256; ++i) {
      with_padding_bit[i] = static_cast<std::uint8_t>(i | 0x20);
      counts[i] = static_cast<std::uint8_t>(i);
    }
  }
};
constexpr tPadBytes kPad;

iovec Piece(const void* data, std::size_t length) { return iovec{const_cast<void*>(data), length}; }

// A run of several datagrams carries its segment size as the send's
// control message.
void SetSegmentSize(cmsghdr* c, int size) {
  c->cmsg_level = SOL_UDP;
  c->cmsg_type = UDP_SEGMENT;
  c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
  const auto value = static_cast<std::uint16_t>(size);
  std::memcpy(CMSG_DATA(c), &value, sizeof value);
}

}  // namespace

int SplitSegmentRuns(const std::uint32_t* lengths, const std::uint8_t* pad_room, int count, int max_segments,
                     std::size_t max_bytes, tSegmentRun* runs) {
  const auto room = [&](int i) -> std::uint32_t { return pad_room ? pad_room[i] : 0; };
  int n = 0;
  for (int i = 0; i < count;) {
    std::uint32_t size = lengths[i];
    // The longest every datagram of the run so far can be made.
    std::uint32_t reach = size + room(i);
    int k = 1;
    // The next one joins while every one before it can be made as long as
    // both (equal lengths, or padding): it is the run's last until another
    // joins, so it may be shorter.
    while (i + k < count && k < max_segments && size > 0) {
      const std::uint32_t next = lengths[i + k];
      const std::uint32_t joined = std::max(size, next);
      if (joined > reach || static_cast<std::size_t>(joined) * k + next > max_bytes) break;
      size = joined;
      reach = std::min(reach, next + room(i + k));
      ++k;
    }
    int padded = 0;
    for (int j = i; j < i + k - 1; ++j) padded += lengths[j] < size;
    runs[n++] = tSegmentRun{i, k, static_cast<int>(size), padded};
    i += k;
  }
  return n;
}

std::uint8_t RtpPadRoom(const std::uint8_t* data, std::size_t length) {
  if (length < static_cast<std::size_t>(QWRTSP::kRtpHeaderSize)) return 0;
  QWRTSP::tagRTPHeader header;
  header.word0 = QWRTSP::ReadBe32(data);
  return header.version() == 2 && !header.padding() ? 255 : 0;
}

void CUdpTransport::SetOwner(netengine::CIocpSocketCallback* port, DWORD owner_addr, DWORD owner_sid) {
  m_port = port;
  m_ownerAddr = owner_addr;
  m_ownerSid = owner_sid;
}

bool CUdpTransport::Any() const {
  for (const tTrack& t : m_tracks) {
    if (t.open) return true;
  }
  return false;
}

bool CUdpTransport::BindPair(const std::string& bind_ip, SOCKET* rtp, SOCKET* rtcp, int* port) const {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  if (bind_ip.empty() || inet_pton(AF_INET, bind_ip.c_str(), &at.sin_addr) != 1) at.sin_addr.s_addr = htonl(INADDR_ANY);
  for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
    at.sin_port = 0;
    const int a = OpenBound(at);
    if (a < 0) return false;
    sockaddr_in got{};
    socklen_t len = sizeof got;
    getsockname(a, reinterpret_cast<sockaddr*>(&got), &len);
    const int p = ntohs(got.sin_port);
    if (p % 2 != 0 || p >= 65534) {
      close(a);
      continue;
    }
    at.sin_port = htons(static_cast<std::uint16_t>(p + 1));
    const int b = OpenBound(at);
    if (b < 0) {
      close(a);
      continue;
    }
    *rtp = static_cast<SOCKET>(a);
    *rtcp = static_cast<SOCKET>(b);
    *port = p;
    return true;
  }
  return false;
}

bool CUdpTransport::OpenTrack(int track, const std::string& bind_ip, const sockaddr_in& peer, int client_rtp,
                              int client_rtcp) {
  if (track < 0 || track >= kTracks || !m_port) return false;
  if (client_rtp <= 0 || client_rtp > 65535 || client_rtcp <= 0 || client_rtcp > 65535) return false;
  tTrack& t = m_tracks[track];
  // Media goes to the RTSP peer's own address, never to another one.
  t.rtpTo = peer;
  t.rtpTo.sin_family = AF_INET;
  t.rtpTo.sin_port = htons(static_cast<std::uint16_t>(client_rtp));
  t.rtcpTo = t.rtpTo;
  t.rtcpTo.sin_port = htons(static_cast<std::uint16_t>(client_rtcp));
  if (t.open) {
    Connect(t);
    return true;
  }
  ReleaseSlot(t);
  SOCKET rtp = INVALID_SOCKET, rtcp = INVALID_SOCKET;
  if (!BindPair(bind_ip, &rtp, &rtcp, &t.port)) return false;
  if (!t.rtp.Attach(m_port, rtp, 0)) {
    closesocket(rtp);
    closesocket(rtcp);
    return false;
  }
  if (!t.rtcp.Attach(m_port, rtcp, 0)) {
    t.rtp.Close();
    closesocket(rtcp);
    return false;
  }
  t.open = true;
  Connect(t);
  if (!PostReceive(&t.rtp) || !PostReceive(&t.rtcp)) {
    t.rtp.Close();
    t.rtcp.Close();
    t.open = false;
    return false;
  }
  return true;
}

void CUdpTransport::Connect(tTrack& t) {
  // Not connected, sends carry the address and the kernel routes each one.
  t.connected = connect(static_cast<int>(t.rtp.GetSocket()), reinterpret_cast<const sockaddr*>(&t.rtpTo),
                        sizeof t.rtpTo) == 0;
}

bool CUdpTransport::PostReceive(netengine::CIocpSocketObject* socket) {
  netengine::tagOverlapedCtx* ctx = netengine::MakeSendContext(nullptr, kUdpRecv, m_ownerAddr, m_ownerSid);
  if (socket->IocpRecv(ctx) != 0) {
    netengine::OLMan().Release(ctx);
    return false;
  }
  return true;
}

bool CUdpTransport::Post(netengine::CIocpSocketObject* socket, const sockaddr_in& to, netengine::tMemObj* packet,
                         DWORD tag) {
  netengine::tagOverlapedCtx* ctx = netengine::MakeSendContext(packet, tag, m_ownerAddr, m_ownerSid);
  ctx->peer = to;
  ctx->peer_len = sizeof to;
  return socket->IocpSend(ctx) != 0;
}

int CUdpTransport::SendRtp(int track, netengine::tMemObj* const* packets, int count) {
  if (!HasTrack(track)) return count;  // not set up over UDP: nothing to send
  tTrack& t = m_tracks[track];
  // While nothing waits on the socket, the datagrams go out at once, a batch
  // per system call; what the socket has no room for (and all behind it,
  // to keep the order) waits as overlapped sends, counted as outstanding.
  int sent = m_outstanding == 0 ? SendNow(t, packets, count) : 0;
  for (int posted = sent; posted < count; ++posted) {
    if (!Post(&t.rtp, t.rtpTo, packets[posted], kUdpRtp)) return posted;
    m_sent += packets[posted]->len;
    ++m_outstanding;
    ++t.rtpPosted;
  }
  return count;
}

void CUdpTransport::FillRun(const tTrack& t, const tSegmentRun& run, netengine::tMemObj* const* packets, iovec* iov,
                            msghdr& h) {
  int v = 0;
  for (int i = 0; i < run.count; ++i) {
    const netengine::tMemObj* p = packets[run.first + i];
    const auto* data = reinterpret_cast<const std::uint8_t*>(p->data);
    const std::size_t pad = i + 1 < run.count ? static_cast<std::size_t>(run.size) - p->len : 0;
    if (pad == 0) {
      iov[v++] = Piece(data, p->len);
      continue;
    }
    // The packet as it is but for the padding bit, then the padding: zeros
    // and its own length in the last byte.
    iov[v++] = Piece(&kPad.with_padding_bit[data[0]], 1);
    iov[v++] = Piece(data + 1, p->len - 1);
    iov[v++] = Piece(kPad.zeros, pad - 1);
    iov[v++] = Piece(&kPad.counts[pad], 1);
  }
  // A connected socket sends to its peer; otherwise the send names it.
  if (!t.connected) {
    h.msg_name = const_cast<sockaddr_in*>(&t.rtpTo);
    h.msg_namelen = sizeof t.rtpTo;
  }
}

int CUdpTransport::SendNow(tTrack& t, netengine::tMemObj* const* packets, int count) {
  constexpr int kBatch = 64;
  mmsghdr msgs[kBatch];
  iovec iov[kBatch * 4];  // a padded datagram takes four pieces
  std::uint32_t lengths[kBatch];
  std::uint8_t pad_room[kBatch];
  tSegmentRun runs[kBatch];
  alignas(cmsghdr) char control[kBatch][CMSG_SPACE(sizeof(std::uint16_t))];
  const int fd = static_cast<int>(t.rtp.GetSocket());
  int done = 0;
  while (done < count) {
    const int m = PacketRuns(packets + done, std::min(kBatch, count - done), lengths, pad_room, runs);
    for (int j = 0, pieces = 0; j < m; pieces += runs[j].Pieces(), ++j) {
      msgs[j] = mmsghdr{};
      msghdr& h = msgs[j].msg_hdr;
      FillRun(t, runs[j], packets + done, &iov[pieces], h);
      h.msg_iov = &iov[pieces];
      h.msg_iovlen = static_cast<std::size_t>(runs[j].Pieces());
      if (runs[j].count > 1) {
        h.msg_control = control[j];
        h.msg_controllen = sizeof control[j];
        SetSegmentSize(CMSG_FIRSTHDR(&h), runs[j].size);
      }
    }
    const int r = sendmmsg(fd, msgs, static_cast<unsigned>(m), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (r < 0 && runs[0].count > 1 && (errno == EIO || errno == EINVAL || errno == ENOPROTOOPT)) {
      g_segmentation.store(false, std::memory_order_relaxed);
      continue;  // the same packets again, one datagram each
    }
    if (r < 0 && errno == ECONNREFUSED) {
      // The client's port refused an earlier datagram (a connected socket
      // hears of it) and this send reported it instead of sending: the
      // run is lost like the refused one, the viewer stays.
      done += runs[0].count;
      continue;
    }
    // No room, or an error the overlapped send reports in its own way.
    if (r <= 0) break;
    int went = 0;
    for (int j = 0; j < r; ++j) {
      went += runs[j].count;
      m_sent += msgs[j].msg_len;  // the bytes sent, padding included, as on the ring
    }
    done += went;
    if (r < m) break;
  }
  return done;
}

int CUdpTransport::Queue(int track, netengine::tMemObj* const* packets, int count, CUdpSendRing& ring) {
  if (!HasTrack(track) || count <= 0 || m_outstanding != 0 || m_queued[track].count != 0) return -1;
  tTrack& t = m_tracks[track];
  // Scratch, kept between calls.
  thread_local std::vector<std::uint32_t> lengths;
  thread_local std::vector<std::uint8_t> pad_room;
  if (lengths.size() < static_cast<std::size_t>(count)) {
    lengths.resize(static_cast<std::size_t>(count));
    pad_room.resize(static_cast<std::size_t>(count));
  }
  std::vector<tSegmentRun>& runs = m_queued[track].runs;
  if (runs.size() < static_cast<std::size_t>(count)) runs.resize(static_cast<std::size_t>(count));
  const int m = PacketRuns(packets, count, lengths.data(), pad_room.data(), runs.data());
  const int first =
      ring.AddChain(static_cast<int>(t.rtp.GetSocket()), m, MSG_DONTWAIT | MSG_NOSIGNAL, RingSlot(t, ring));
  if (first < 0) return -1;
  m_queued[track].count = m;
  for (int j = 0; j < m; ++j) {
    const tSegmentRun& run = runs[static_cast<std::size_t>(j)];
    FillRun(t, run, packets, ring.Iov(first + j, static_cast<std::size_t>(run.Pieces())), ring.Header(first + j));
    if (run.count > 1) SetSegmentSize(ring.Control(first + j, CMSG_SPACE(sizeof(std::uint16_t))), run.size);
  }
  return first;
}

int CUdpTransport::Complete(int track, netengine::tMemObj* const* packets, int count, const CUdpSendRing& ring,
                            int first) {
  tQueued* queued = HasTrack(track) ? &m_queued[track] : nullptr;
  if (first < 0 || !queued || queued->count == 0) return SendRtp(track, packets, count);
  // The chain stops at the first message that did not go (the rest were
  // cancelled): what went before it is sent, in order. A message's result
  // is the bytes it carried.
  int done = 0;
  for (int j = 0; j < queued->count; ++j) {
    const int result = ring.Result(first + j);
    if (result < 0) break;
    done += queued->runs[static_cast<std::size_t>(j)].count;
    m_sent += static_cast<std::uint64_t>(result);
  }
  queued->count = 0;
  done = std::min(done, count);
  if (done == count) return count;
  return done + SendRtp(track, packets + done, count - done);
}

int CUdpTransport::RingSlot(tTrack& t, CUdpSendRing& ring) {
  const int fd = static_cast<int>(t.rtp.GetSocket());
  if (t.slot >= 0 && t.slotFd == fd) return t.slot;
  ReleaseSlot(t);  // the socket it was for is gone
  // Slots on one ring only: the one this session's thread submits on.
  if (fd < 0 || (m_slotRing && m_slotRing != &ring)) return -1;
  t.slot = ring.RegisterFile(fd);
  if (t.slot < 0) return -1;
  t.slotFd = fd;
  m_slotRing = &ring;
  return t.slot;
}

void CUdpTransport::ReleaseSlot(tTrack& t) {
  if (t.slot >= 0 && m_slotRing) m_slotRing->ReleaseFile(t.slot);
  t.slot = -1;
  t.slotFd = -1;
}

int CUdpTransport::QueueRtcp(int track, netengine::tMemObj* packet, CUdpSendRing& ring) {
  if (!HasTrack(track)) return -1;
  tTrack& t = m_tracks[track];
  // Behind RTP that still waits: SendRtcp holds it.
  if (t.rtpDone < t.rtpPosted || !t.heldRtcp.empty()) return -1;
  const int first = ring.AddChain(static_cast<int>(t.rtcp.GetSocket()), 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (first < 0) return -1;
  *ring.Iov(first, 1) = iovec{packet->data, packet->len};
  // The RTCP socket hears any port of the peer: each send names the port.
  msghdr& h = ring.Header(first);
  h.msg_name = &t.rtcpTo;
  h.msg_namelen = sizeof t.rtcpTo;
  return first;
}

void CUdpTransport::CompleteRtcp(int track, netengine::tMemObj* packet, const CUdpSendRing& ring, int index) {
  const int result = index >= 0 ? ring.Result(index) : -ECANCELED;
  if (result >= 0) m_sent += static_cast<std::uint64_t>(result);
  else SendRtcp(track, packet);  // not sent by the ring (no room, or no ring): the overlapped way
}

bool CUdpTransport::SendRtcp(int track, netengine::tMemObj* packet) {
  if (!HasTrack(track)) return true;
  tTrack& t = m_tracks[track];
  // The RTCP socket is another socket: posted now, the packet would leave
  // before the RTP that waits on the RTP socket.
  if (t.rtpDone < t.rtpPosted || !t.heldRtcp.empty()) {
    if (t.heldRtcp.size() >= kMaxHeldRtcp) {
      netengine::MemPool().Release(t.heldRtcp.front().packet);
      t.heldRtcp.pop_front();
    }
    netengine::MemPool().AddRef(packet);
    t.heldRtcp.push_back({t.rtpPosted, packet});
    return true;
  }
  return PostRtcp(t, packet);
}

bool CUdpTransport::PostRtcp(tTrack& t, netengine::tMemObj* packet) {
  if (!Post(&t.rtcp, t.rtcpTo, packet, kUdpRtcp)) return false;
  m_sent += packet->len;
  return true;
}

void CUdpTransport::SendHeldRtcp(tTrack& t) {
  while (!t.heldRtcp.empty() && t.heldRtcp.front().after <= t.rtpDone) {
    netengine::tMemObj* packet = t.heldRtcp.front().packet;
    t.heldRtcp.pop_front();
    PostRtcp(t, packet);  // a lost report is no reason to end
    netengine::MemPool().Release(packet);
  }
}

void CUdpTransport::ReleaseHeldRtcp(tTrack& t) {
  for (const tTrack::tHeldRtcp& h : t.heldRtcp) netengine::MemPool().Release(h.packet);
  t.heldRtcp.clear();
  t.rtpPosted = t.rtpDone = 0;
}

CUdpTransport::tCompletion CUdpTransport::OnCompletion(const netengine::tagOverlapedCtx* ctx) {
  tCompletion c;
  if (ctx->protocol != netengine::kProtoUdp) return c;
  if (ctx->kind == netengine::kCtxSend) {
    if (ctx->user_tag != kUdpRtp && ctx->user_tag != kUdpRtcp) return c;
    c.ours = true;
    if (ctx->user_tag == kUdpRtp && m_outstanding > 0) --m_outstanding;
    if (ctx->user_tag == kUdpRtp) {
      for (tTrack& t : m_tracks) {
        if (!t.open || ctx->sock != t.rtp.GetSocket() || t.rtpDone >= t.rtpPosted) continue;
        ++t.rtpDone;
        SendHeldRtcp(t);
        break;
      }
    }
    // A datagram the network refused (the client's port closed, no route)
    // is a lost packet, not a broken session: the client leaves by its
    // TEARDOWN, its connection or the time-out.
    return c;
  }
  if (ctx->user_tag != kUdpRecv) return c;
  for (int i = 0; i < kTracks; ++i) {
    tTrack& t = m_tracks[i];
    if (!t.open) continue;
    const bool rtp = ctx->sock == t.rtp.GetSocket();
    const bool rtcp = ctx->sock == t.rtcp.GetSocket();
    if (!rtp && !rtcp) continue;
    c.ours = true;
    c.track = i;
    c.rtcp = rtcp;
    // Only datagrams from the RTSP peer's address count; an error (an ICMP
    // answer to an earlier send) just re-arms the receive.
    const bool from_peer = ctx->peer.sin_addr.s_addr == t.rtpTo.sin_addr.s_addr;
    if (ctx->error == 0 && from_peer && ctx->mem[0] && ctx->bytes > 0 && !(ctx->flags & MSG_PARTIAL)) {
      c.received = true;
      c.data = ctx->mem[0]->data;
      c.length = static_cast<int>(ctx->bytes);
      m_received += ctx->bytes;
    }
    return c;
  }
  c.ours = true;  // a socket closed since: nothing to do
  return c;
}

void CUdpTransport::Rearm(int track, bool rtcp) {
  if (!HasTrack(track)) return;
  tTrack& t = m_tracks[track];
  if (!PostReceive(rtcp ? &t.rtcp : &t.rtp)) (rtcp ? t.rtcp : t.rtp).Close();
}

void CUdpTransport::Close() {
  for (tTrack& t : m_tracks) {
    ReleaseSlot(t);
    ReleaseHeldRtcp(t);
    t.rtp.Close();
    t.rtcp.Close();
    t.open = false;
    t.port = 0;
  }
  DropQueued();
}
