// A task's socket on a completion port: posts overlapped sends and
// receives whose completions arrive on the port of its owner.
#pragma once

#include <cstdint>

#include "streaming/net/overlapped_ctx.h"

namespace netengine {

class CIocpSocketCallback {
 public:
  virtual ~CIocpSocketCallback() = default;
  // Associates the socket with the owner's completion port; 1 on success.
  virtual int AttachToIocp(SOCKET s) = 0;
};

class CIocpSocketObject {
 public:
  CIocpSocketObject() = default;
  virtual ~CIocpSocketObject();
  CIocpSocketObject(const CIocpSocketObject&) = delete;
  CIocpSocketObject& operator=(const CIocpSocketObject&) = delete;

  // Takes over the socket (the caller's copy becomes INVALID_SOCKET) once
  // the owner associated it with its port; 0 when the owner refused.
  int Attach(CIocpSocketCallback* owner, SOCKET& s, DWORD user_value);
  // 1 when the send was posted (its completion follows on the owner's
  // port); otherwise the context is released and 0 returned.
  int IocpSend(tagOverlapedCtx* ctx);
  // 0 when the send finished or is pending, -1 when refused at once.
  int PostWSASend(tagOverlapedCtx* ctx);
  // 0 when the receive finished or is pending, -1 when refused at once
  // (the caller keeps the context).
  int IocpRecv(tagOverlapedCtx* ctx);
  // Closes the socket; pending operations complete with an error.
  void Close();
  // Closes a stream socket in order: ends the sending (what was sent goes
  // out ahead of the FIN), then reads and drops what still comes in, until
  // the peer's end or `wait_ms`, and closes. A close while input is unread
  // resets the connection instead, and the reset drops on both sides what
  // the last messages were (a message written just before is lost).
  void CloseInOrder(int wait_ms);

  SOCKET GetSocket() const { return m_hSocket; }
  int GetProtocol() const { return m_nProtocol; }
  std::uint64_t GetBytesSent() const { return m_nBytesSent; }
  DWORD GetUserValue() const { return m_dwUser; }

 private:
  std::uint64_t m_nBytesSent = 0;
  DWORD m_dwUser = 0;
  SOCKET m_hSocket = INVALID_SOCKET;
  int m_nProtocol = kProtoTcp;
  CIocpSocketCallback* m_pOwner = nullptr;
};

}  // namespace netengine
