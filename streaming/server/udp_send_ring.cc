#include "streaming/server/udp_send_ring.h"

#include <liburing.h>

#include <cerrno>
#include <cstring>

namespace {
// Entries of the submission queue: a few flushes' worth of viewers each
// time; larger batches go in several submissions, chains never split.
constexpr unsigned kEntries = 1024;
}  // namespace

struct CUdpSendRing::tRing {
  io_uring ring{};
};

CUdpSendRing::CUdpSendRing() {
  auto ring = std::make_unique<tRing>();
  if (io_uring_queue_init(kEntries, &ring->ring, 0) == 0) m_ring = std::move(ring);
}

CUdpSendRing::~CUdpSendRing() {
  if (m_ring) io_uring_queue_exit(&m_ring->ring);
}

int CUdpSendRing::AddChain(int fd, int count, int flags) {
  if (count <= 0 || count > kMaxChain) return -1;
  const int first = static_cast<int>(m_messageCount);
  m_messageCount += static_cast<std::size_t>(count);
  if (m_messages.size() < m_messageCount) {
    m_messages.resize(m_messageCount);
    m_results.resize(m_messageCount);
  }
  for (std::size_t i = static_cast<std::size_t>(first); i < m_messageCount; ++i) {
    m_messages[i].header = msghdr{};
    m_results[i] = -ECANCELED;
  }
  m_chains.push_back(tChain{fd, first, count, flags});
  return first;
}

iovec* CUdpSendRing::Iov(int index, std::size_t count) {
  tMessage& m = m_messages[static_cast<std::size_t>(index)];
  m.iov_first = m_iovCount;
  m.header.msg_iovlen = count;
  m_iovCount += count;
  if (m_iovs.size() < m_iovCount) m_iovs.resize(m_iovCount);
  return &m_iovs[m.iov_first];
}

cmsghdr* CUdpSendRing::Control(int index, std::size_t length) {
  tMessage& m = m_messages[static_cast<std::size_t>(index)];
  if (length > sizeof m.control) return nullptr;
  std::memset(m.control, 0, length);
  m.header.msg_controllen = length;
  return reinterpret_cast<cmsghdr*>(m.control);
}

void CUdpSendRing::Submit() {
  if (!m_ring) return;
  io_uring* ring = &m_ring->ring;
  int pending = 0;
  for (const tChain& c : m_chains) {
    if (io_uring_sq_space_left(ring) < static_cast<unsigned>(c.count)) {
      Reap(pending);
      pending = 0;
      if (!m_ring) break;
    }
    for (int i = 0; i < c.count; ++i) {
      const std::size_t index = static_cast<std::size_t>(c.first + i);
      tMessage& m = m_messages[index];
      io_uring_sqe* sqe = io_uring_get_sqe(ring);  // room checked above
      if (m.header.msg_iovlen == 1 && m.header.msg_controllen == 0 && m.header.msg_name == nullptr) {
        // One piece of data to the socket's peer: a plain send, which the
        // kernel takes without copying in a message header and its list.
        const iovec& data = m_iovs[m.iov_first];
        io_uring_prep_send(sqe, c.fd, data.iov_base, data.iov_len, c.flags);
      } else {
        m.header.msg_iov = m.header.msg_iovlen > 0 ? &m_iovs[m.iov_first] : nullptr;
        m.header.msg_control = m.header.msg_controllen > 0 ? m.control : nullptr;
        io_uring_prep_sendmsg(sqe, c.fd, &m.header, static_cast<unsigned>(c.flags));
      }
      io_uring_sqe_set_data64(sqe, index);
      if (i + 1 < c.count) sqe->flags |= IOSQE_IO_LINK;
      ++pending;
    }
  }
  if (m_ring) Reap(pending);
  m_chains.clear();
}

void CUdpSendRing::Reap(int pending) {
  io_uring* ring = &m_ring->ring;
  while (pending > 0) {
    // Submits what is still queued and waits for a result.
    const int r = io_uring_submit_and_wait(ring, 1);
    if (r < 0 && r != -EINTR && r != -EAGAIN && r != -EBUSY) {
      // The ring is broken: its messages keep -ECANCELED and go by plain
      // sends; from now on every send does.
      io_uring_queue_exit(ring);
      m_ring.reset();
      return;
    }
    io_uring_cqe* cqe = nullptr;
    unsigned head = 0, seen = 0;
    io_uring_for_each_cqe(ring, head, cqe) {
      const std::size_t index = static_cast<std::size_t>(io_uring_cqe_get_data64(cqe));
      if (index < m_messageCount) m_results[index] = cqe->res;
      ++seen;
    }
    io_uring_cq_advance(ring, seen);
    pending -= static_cast<int>(seen);
  }
}

void CUdpSendRing::Clear() {
  m_messageCount = 0;
  m_iovCount = 0;
  m_chains.clear();
}
