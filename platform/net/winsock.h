// Winsock 2 and I/O completion ports, as the streaming library uses them,
// over epoll + eventfd. A completion port is a kernel object of the layer
// (closed with CloseHandle) holding a locked queue of finished operations.
//
// Semantics kept from the original calls:
// - An overlapped send or receive on a socket associated with a port always
//   reports its result as a packet on that port, also when it finished at
//   once (the call then returns 0).
// - A send completes only when every byte of its buffer list was written;
//   partial writes are queued and resumed when the socket is writable, never
//   reported as errors. Sends on one socket complete in the order posted and
//   may be posted from any thread. Writes never raise SIGPIPE.
// - One receive may be pending per socket.
// - Closing a socket completes its pending operations with
//   WSA_OPERATION_ABORTED.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <functional>

#include "platform/core/win32_types.h"

// A socket is the file descriptor, pointer-sized; 0 is a valid socket.
using SOCKET = std::uintptr_t;
constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
constexpr int SOCKET_ERROR = -1;

using SOCKADDR = sockaddr;
using SOCKADDR_IN = sockaddr_in;

struct WSABUF {
  ULONG len;
  char* buf;
};
using LPWSABUF = WSABUF*;

// Internal holds the operation's Winsock error (0 on success), InternalHigh
// the bytes transferred, as the port fills them on completion.
struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;
using WSAOVERLAPPED = OVERLAPPED;
using LPWSAOVERLAPPED = OVERLAPPED*;
using LPWSAOVERLAPPED_COMPLETION_ROUTINE = void (*)(DWORD, DWORD, LPWSAOVERLAPPED, DWORD);

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
};
using LPWSADATA = WSADATA*;

inline constexpr WORD MAKEWORD(unsigned lo, unsigned hi) { return static_cast<WORD>((lo & 0xFF) | ((hi & 0xFF) << 8)); }

// Winsock error codes (values of the original), mapped from errno.
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSA_IO_PENDING = 997;
constexpr int WSA_OPERATION_ABORTED = 995;
constexpr int WSA_INVALID_HANDLE = 6;

constexpr DWORD ERROR_ABANDONED_WAIT_0 = 735;

// The partial-message receive flag of the original; datagrams are always
// delivered whole or cut to the buffer here.
constexpr DWORD MSG_PARTIAL = 0x8000;

int WSAStartup(WORD version, LPWSADATA data);  // no-op, 0
int WSACleanup();                              // no-op, 0
int WSAGetLastError();
void WSASetLastError(int error);
// The Winsock error for an errno value.
int wsa_error_from_errno(int err);

int closesocket(SOCKET s);

int WSASend(SOCKET s, LPWSABUF buffers, DWORD count, DWORD* sent, DWORD flags, LPWSAOVERLAPPED ov,
            LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);
int WSASendTo(SOCKET s, LPWSABUF buffers, DWORD count, DWORD* sent, DWORD flags, const sockaddr* to, int to_len,
              LPWSAOVERLAPPED ov, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);
int WSARecv(SOCKET s, LPWSABUF buffers, DWORD count, DWORD* received, DWORD* flags, LPWSAOVERLAPPED ov,
            LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);
int WSARecvFrom(SOCKET s, LPWSABUF buffers, DWORD count, DWORD* received, DWORD* flags, sockaddr* from,
                int* from_len, LPWSAOVERLAPPED ov, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);
// The result of a finished overlapped operation: TRUE with the byte count,
// or FALSE with WSAGetLastError() set to the operation's error.
BOOL WSAGetOverlappedResult(SOCKET s, LPWSAOVERLAPPED ov, DWORD* bytes, BOOL wait, DWORD* flags);

// file INVALID_HANDLE_VALUE with no existing port creates a port; otherwise
// file is a socket ((HANDLE)socket) to associate with the existing port,
// and the existing port is returned. A socket is associated once.
HANDLE CreateIoCompletionPort(HANDLE file, HANDLE existing_port, ULONG_PTR key, DWORD concurrency);
// Dequeues one packet, waiting up to ms on the layer's clock. TRUE for a
// successful operation or a posted packet; FALSE with *ov set for a failed
// operation (GetLastError() its error); FALSE with *ov null on time-out
// (WAIT_TIMEOUT) or a bad port.
BOOL GetQueuedCompletionStatus(HANDLE port, DWORD* bytes, ULONG_PTR* key, LPOVERLAPPED* ov, DWORD ms);
BOOL PostQueuedCompletionStatus(HANDLE port, DWORD bytes, ULONG_PTR key, LPOVERLAPPED ov);

// The Winsock protocol-information block (372 bytes) that describes a
// socket handed over by another module.
struct GUID_WSA {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
struct WSAPROTOCOLCHAIN {
  int ChainLen;
  DWORD ChainEntries[7];
};
struct WSAPROTOCOL_INFOA {
  DWORD dwServiceFlags1;
  DWORD dwServiceFlags2;
  DWORD dwServiceFlags3;
  DWORD dwServiceFlags4;
  DWORD dwProviderFlags;
  GUID_WSA ProviderId;
  DWORD dwCatalogEntryId;
  WSAPROTOCOLCHAIN ProtocolChain;
  int iVersion;
  int iAddressFamily;
  int iMaxSockAddr;
  int iMinSockAddr;
  int iSocketType;
  int iProtocol;
  int iProtocolMaxOffset;
  int iNetworkByteOrder;
  int iSecurityScheme;
  DWORD dwMessageSize;
  DWORD dwProviderReserved;
  char szProtocol[256];
};
static_assert(sizeof(WSAPROTOCOL_INFOA) == 372, "the protocol-information block is 372 bytes");

inline HANDLE socket_as_handle(SOCKET s) { return reinterpret_cast<HANDLE>(s); }

namespace platform::net {

// Ends a port's service before it is closed: every operation still pending
// on a socket associated with it completes with WSA_OPERATION_ABORTED, the
// sockets are detached from it (later overlapped calls on them fail), and
// every queued packet is handed to fn. Lets an owner release the contexts
// of its outstanding I/O when it stops.
void drain_port(HANDLE port, const std::function<void(DWORD bytes, ULONG_PTR key, LPOVERLAPPED ov)>& fn);

// Operations that are pending (queued in the layer, not yet finished) on
// sockets associated with the port; for tests and status.
std::size_t pending_operations(HANDLE port);

}  // namespace platform::net
