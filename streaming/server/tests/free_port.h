// Loopback addresses for the tests: a socket bound to a port of the
// kernel's choice, and a TCP port for a server under test, free a moment
// ago (the kernel chose it for a socket that is closed again).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

inline int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in a = BindLoopback(s);
  close(s);
  return ntohs(a.sin_port);
}
