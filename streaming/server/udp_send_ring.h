// One system call for the datagram sends of many viewers. A session
// thread that sends to every viewer due at once (the live send delay)
// queues each viewer's messages here and submits them together through
// io_uring; the kernel runs them in order and the thread then reads each
// message's result. The messages of one socket form a chain: after one
// fails, the rest of its chain is cancelled, so nothing overtakes a
// datagram that did not go. Without io_uring (an old kernel, or one that
// refuses it) the ring is not ready and callers send one socket at a time.
// Built on any thread, then used by one: the first Submit binds the ring
// to its thread, and everything after (sockets' slots included) happens
// there.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <memory>
#include <vector>

class CUdpSendRing {
 public:
  CUdpSendRing();
  ~CUdpSendRing();
  CUdpSendRing(const CUdpSendRing&) = delete;
  CUdpSendRing& operator=(const CUdpSendRing&) = delete;

  bool Ready() const { return m_ring != nullptr; }

  // Room for a chain of `count` messages on socket `fd`, sent with
  // `flags`: returns the index of the first one's result; the caller then
  // gives each message its data (Iov) and control (Control) before the
  // next chain. A chain longer than kMaxChain is refused (-1). With a
  // `slot` of RegisterFile (not -1) the messages name the socket by its
  // slot, which spares the kernel a look-up of `fd` for each one.
  int AddChain(int fd, int count, int flags, int slot = -1);

  // A slot of the ring's own table of sockets for `fd`, or -1 (none left,
  // or the system has no such table). The slot holds the socket open: its
  // owner gives it back with ReleaseFile before closing `fd`, on the thread
  // that submits (from another one, as when a stopped server closes its
  // sessions, the kernel may refuse, and the socket then closes with the
  // ring), and the ring must outlive every slot it handed out.
  int RegisterFile(int fd);
  void ReleaseFile(int slot);
  // `count` data pieces of message `index`, to be filled by the caller.
  iovec* Iov(int index, std::size_t count);
  // Message `index`, for an address (msg_name) the caller sets.
  msghdr& Header(int index) { return m_messages[static_cast<std::size_t>(index)].header; }
  // Room for one control message of `length` bytes (at most 64) in
  // message `index`, to be filled by the caller.
  cmsghdr* Control(int index, std::size_t length);

  // Submits what is queued and waits until every message has its result.
  void Submit();
  // A message's result after Submit: bytes sent, or -errno (-ECANCELED
  // for one whose chain broke before it).
  int Result(int index) const { return m_results[static_cast<std::size_t>(index)]; }
  // Forgets every message; the indexes start again at 0.
  void Clear();

  static constexpr int kMaxChain = 256;

 private:
  // Pointers into the vectors below are taken only in Submit, when they
  // no longer grow. They keep their size between submissions (only the
  // counts start again): refilled, not zeroed, for every batch.
  struct tMessage {
    msghdr header{};
    std::size_t iov_first = 0;
    alignas(cmsghdr) unsigned char control[64];
  };
  struct tChain {
    int fd;  // or a slot of the table, with fixed set
    int first;
    int count;
    int flags;
    bool fixed;
  };
  struct tRing;
  // Waits for the results of the `pending` messages handed to the kernel.
  void Reap(int pending);
  // The ring was refused or broke: it is closed (its slots with it), the
  // messages without a result keep -ECANCELED and go by plain sends, and
  // so does every send from now on.
  void GiveUp();

  std::unique_ptr<tRing> m_ring;
  std::vector<tMessage> m_messages;
  std::vector<iovec> m_iovs;
  std::vector<tChain> m_chains;
  std::vector<int> m_results;
  std::size_t m_messageCount = 0;
  std::size_t m_iovCount = 0;
  bool m_enabled = false;  // the ring was enabled (bound to its thread)
  // The table of sockets: its size once made (0: not yet, -1: refused),
  // the slots given back, and the first slot never handed out.
  int m_fileSlots = 0;
  std::vector<int> m_freeSlots;
  int m_unusedSlot = 0;
};
