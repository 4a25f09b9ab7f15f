// Loopback addresses for the tests: a socket bound to a port of the
// kernel's choice, and a TCP port for a server under test, free a moment
// ago.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>

// Binds socket `s` to a port of the kernel's choice on 127.0.0.1; returns
// the address it got.
inline sockaddr_in BindLoopback(int s) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  return a;
}

// A port below the kernel's range for outgoing connections, so that no
// connection of any process on the machine is given it while a test stops
// and starts its server on it again and again (a port of the kernel's
// choice comes from that range); picked at random and bindable a moment ago.
inline int FreePort() {
  int low = 32768;
  if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(f, "%d", &low) != 1) low = 32768;
    std::fclose(f);
  }
  constexpr int kFirst = 10000;
  if (low <= kFirst + 1000) low = 32768;
  thread_local std::mt19937 pick{std::random_device{}()};
  std::uniform_int_distribution<int> in_range(kFirst, low - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int port = in_range(pick);
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (free) return port;
  }
  // None of those: one of the kernel's choice.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in a = BindLoopback(s);
  close(s);
  return ntohs(a.sin_port);
}
