// Counts the TCP connection attempts that reach one port of this host, also
// those that are refused because nothing listens there: a raw TCP socket
// whose filter passes only SYN segments (SYN set, ACK clear) to that port.
// Opening it needs CAP_NET_RAW: root, or a network namespace of one's own.
#pragma once

#include <arpa/inet.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

class SynCounter {
 public:
  explicit SynCounter(int port) : port_(port) {
    fd_ = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd_ < 0) return;
    // The filter sees each segment from its IPv4 head on.
    sock_filter code[] = {
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),                    // x = IPv4 head length
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),                     // destination port
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(port), 0, 4),
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 13),                    // flags
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x12),                 // SYN and ACK
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x02, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (setsockopt(fd_, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0) {
      close(fd_);
      fd_ = -1;
      return;
    }
    Count();  // segments queued before the filter was in place
  }
  ~SynCounter() {
    if (fd_ >= 0) close(fd_);
  }
  SynCounter(const SynCounter&) = delete;
  SynCounter& operator=(const SynCounter&) = delete;

  bool ok() const { return fd_ >= 0; }

  // The SYNs that arrived since the last call (each one reaches the socket
  // before the connecting side hears its answer).
  int Count() {
    int n = 0;
    unsigned char packet[256];
    for (;;) {
      const ssize_t got = recv(fd_, packet, sizeof packet, MSG_DONTWAIT);
      if (got <= 0) return n;
      // The filter chose already; the check here keeps a segment queued
      // before it was attached out of the count.
      const std::size_t head = (packet[0] & 0x0F) * 4u;
      if (static_cast<std::size_t>(got) < head + 14) continue;
      const int port = (packet[head + 2] << 8) | packet[head + 3];
      n += port == port_ && (packet[head + 13] & 0x12) == 0x02;
    }
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};
