#include "streaming/server/udp_send_ring.h"

#include <liburing.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
// Entries of the submission queue: a few flushes' worth of viewers each
// time; larger batches go in several submissions, chains never split.
constexpr unsigned kEntries = 1024;
// Most slots of the ring's table of sockets (8 bytes of the kernel's each).
constexpr rlim_t kMaxFileSlots = 32768;
}  // namespace

struct CUdpSendRing::tRing {
  io_uring ring{};
};

CUdpSendRing::CUdpSendRing() {
  auto ring = std::make_unique<tRing>();
  // One thread submits and reaps: the kernel may then skip the locks and
  // the signalled task work of a shared ring (the sends after the first
  // of a chain run in the reaping call). The ring is created disabled and
  // enabled by its first submission, which binds it to the thread that
  // uses it rather than to the one that built it. A kernel without these
  // modes gets a plain ring.
  if (io_uring_queue_init(kEntries, &ring->ring,
                          IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN | IORING_SETUP_R_DISABLED) == 0) {
    m_ring = std::move(ring);
  } else if (io_uring_queue_init(kEntries, &ring->ring, 0) == 0) {
    m_ring = std::move(ring);
    m_enabled = true;
  }
}

CUdpSendRing::~CUdpSendRing() {
  if (m_ring) io_uring_queue_exit(&m_ring->ring);
}

int CUdpSendRing::RegisterFile(int fd) {
  if (!m_ring || fd < 0 || m_fileSlots < 0) return -1;
  if (m_fileSlots == 0) {
    // A sparse table as large as the process may have descriptors (up to a
    // bound): every viewer's RTP socket of this thread can have a slot.
    rlimit limit{};
    const rlim_t want = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::min<rlim_t>(limit.rlim_cur, kMaxFileSlots) : 0;
    if (want == 0 || io_uring_register_files_sparse(&m_ring->ring, static_cast<unsigned>(want)) != 0) {
      m_fileSlots = -1;
      return -1;
    }
    m_fileSlots = static_cast<int>(want);
  }
  // A slot given back first, else one never used.
  const bool reused = !m_freeSlots.empty();
  const int slot = reused ? m_freeSlots.back() : m_unusedSlot;
  if (slot >= m_fileSlots) return -1;
  if (io_uring_register_files_update(&m_ring->ring, static_cast<unsigned>(slot), &fd, 1) != 1) return -1;
  if (reused) m_freeSlots.pop_back();
  else ++m_unusedSlot;
  return slot;
}

void CUdpSendRing::ReleaseFile(int slot) {
  if (!m_ring || slot < 0 || slot >= m_fileSlots) return;
  int none = -1;
  // A slot the kernel did not empty is not handed out again.
  if (io_uring_register_files_update(&m_ring->ring, static_cast<unsigned>(slot), &none, 1) == 1)
    m_freeSlots.push_back(slot);
}

int CUdpSendRing::AddChain(int fd, int count, int flags, int slot) {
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
  if (slot >= 0) m_chains.push_back(tChain{slot, first, count, flags, true});
  else m_chains.push_back(tChain{fd, first, count, flags, false});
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
  if (!m_enabled) {
    if (syscall(__NR_io_uring_register, ring->ring_fd, IORING_REGISTER_ENABLE_RINGS, nullptr, 0) < 0) {
      GiveUp();
      m_chains.clear();
      return;
    }
    m_enabled = true;
  }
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
      if (c.fixed) sqe->flags |= IOSQE_FIXED_FILE;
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
      GiveUp();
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

void CUdpSendRing::GiveUp() {
  io_uring_queue_exit(&m_ring->ring);
  m_ring.reset();
}

void CUdpSendRing::Clear() {
  m_messageCount = 0;
  m_iovCount = 0;
  m_chains.clear();
}
