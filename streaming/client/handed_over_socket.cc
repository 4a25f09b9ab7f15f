#include "streaming/client/handed_over_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace rtsp_client {

void DescribeHandedOverSocket(SOCKET duplicate, WSAPROTOCOL_INFOA* info) {
  std::memset(info, 0, sizeof *info);
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  info->iAddressFamily =
      getsockname(static_cast<int>(duplicate), reinterpret_cast<sockaddr*>(&local), &length) == 0 ? local.ss_family
                                                                                                  : AF_INET;
  info->iSocketType = SOCK_STREAM;
  info->iProtocol = IPPROTO_TCP;
  info->dwProviderReserved = static_cast<DWORD>(duplicate);
  std::strcpy(info->szProtocol, "TCP");
}

bool TakeHandedOverSocket(const WSAPROTOCOL_INFOA* info, tHandedOverSocket* out) {
  if (info == nullptr || out == nullptr || info->iSocketType != SOCK_STREAM) return false;
  const int fd = static_cast<int>(info->dwProviderReserved);
  if (fd < 0 || fcntl(fd, F_GETFD) < 0) return false;
  int type = 0;
  socklen_t type_length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_length) != 0 || type != SOCK_STREAM) return false;
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;  // not connected
  if (peer.ss_family != info->iAddressFamily) return false;
  char text[INET6_ADDRSTRLEN] = {};
  if (peer.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    out->peer_address = text;
    out->peer_port = ntohs(v4->sin_port);
  } else if (peer.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    out->peer_address = CString("[") + text + "]";
    out->peer_port = ntohs(v6->sin6_port);
  } else {
    return false;
  }
  out->socket = static_cast<SOCKET>(fd);
  return true;
}

}  // namespace rtsp_client
