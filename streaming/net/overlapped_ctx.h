// Overlapped contexts: one send or receive of the network engine with its
// buffers, the memory objects it holds and the task address of its owner.
#pragma once

#include <cstddef>

#include "platform/net/winsock.h"
#include "streaming/net/mem_pool.h"

namespace netengine {

enum { kCtxRecv = 0, kCtxSend = 1 };
enum { kProtoTcp = 6, kProtoUdp = 17 };

struct tagOverlapedCtx {
  OVERLAPPED ol;  // first: a completion gives back the context
  int kind;       // kCtxRecv or kCtxSend
  int protocol;   // kProtoTcp or kProtoUdp
  volatile LONG ref_count;
  DWORD owner_addr;
  DWORD owner_sid;
  SOCKET sock;
  DWORD user_tag;
  sockaddr_in peer;
  int peer_len;
  DWORD error;
  DWORD bytes;
  DWORD flags;
  WSABUF bufs[6];
  tMemObj* mem[3];
  std::uint8_t headers[3][4];
  DWORD total;
  DWORD buf_count;
};
static_assert(offsetof(tagOverlapedCtx, ol) == 0, "a completion's OVERLAPPED is the context");

// The context pool: releasing a context releases the memory objects it holds.
class COLMan : public CMemObjPool<tagOverlapedCtx> {
 protected:
  void OnRelease(tagOverlapedCtx* ctx) override;
};
COLMan& OLMan();

inline tagOverlapedCtx* CtxFromOverlapped(OVERLAPPED* ov) { return reinterpret_cast<tagOverlapedCtx*>(ov); }

// A context of one buffer: over the memory object (its count is raised and
// the buffer covers its length), or, without one, over a new memory object's
// full 10240 bytes (a receive).
tagOverlapedCtx* MakeSendContext(tMemObj* mem, DWORD user_tag, DWORD owner_addr, DWORD owner_sid);
// Makes a finished receive context ready for the next receive into the
// same memory object, when its caller holds the only reference to both;
// otherwise (someone else still holds them) leaves it as it is and returns
// false. Spares the pools and the zeroing of a fresh buffer per receive.
bool RecycleReceiveContext(tagOverlapedCtx* ctx);
// A context that sends 1 to 3 memory objects, each behind its four-byte
// interleave header, in one gather. Takes over the caller's references.
tagOverlapedCtx* MakeInterleavedSendContext(DWORD user_tag, DWORD owner_addr, DWORD owner_sid, tMemObj** mems,
                                            const std::uint8_t (*headers)[4], int count);

// Overlapped sends and receives that the system refused at once.
LONG GetFailCount();
void CountFailure();

}  // namespace netengine
