// Plain TCP socket helpers and the local address of a socket.
#pragma once

#include "platform/net/winsock.h"

namespace netengine {

class CTCPSocket {
 public:
  CTCPSocket() = default;
  virtual ~CTCPSocket();
  CTCPSocket(const CTCPSocket&) = delete;
  CTCPSocket& operator=(const CTCPSocket&) = delete;

  // Creates the TCP socket; 1 on success.
  int Create();
  // Binds to the IPv4 address (any for empty or null), port 0; on failure
  // the socket is closed and 0 returned.
  int Bind(const char* ip);
  // Host: dotted IPv4 or a name (first address). -2 with WSAEINVAL when the
  // name does not resolve; else the result of a blocking connect (0, -1).
  int Connect(int port, const char* host);
  // 0 listening, 1 bind failed, 2 listen failed (the socket is then closed).
  int BindAndListen(int port, const char* ip);
  // Send and receive time-outs in ms when nonzero; the system's buffer
  // sizes are kept. 0 when there is no socket or an option fails.
  int SetOptions(int send_timeout_ms, int recv_timeout_ms);
  void Close();
  // Hands the socket over; the object no longer owns it.
  SOCKET Detach();
  SOCKET Get() const { return m_hSocket; }

 private:
  SOCKET m_hSocket = INVALID_SOCKET;
};

// Local dotted address (16 bytes room) and port of a socket; 0 when the
// system cannot tell.
int GetLocalAddress(SOCKET s, char* address, int* port);

}  // namespace netengine
