// Overlapped contexts: one send or receive of the network engine with its
// buffers, the memory objects it holds and the task address of its owner.
#pragma once

#include <cstddef>

#include "platform/net/winsock.h"
#include "streaming/net/mem_pool.h"

namespace netengine {

enum { kCtxRecv = 0, kCtxSend = 1 };

// Most frames of one gather send: what a live viewer's hold gathers at
// usual rates (a video frame with the audio around it, about 10 KB at
// 2 Mb/s). A send that waits for room in its socket holds its gather, so a
// gather is kept to a few kilobytes rather than sized for the rare long
// batch (a key frame), which simply takes several sends.
constexpr int kMaxGatherFrames = 48;

// The frames of one gather send: each memory object behind its four-byte
// interleave header, all written by one system call. Holds one reference
// per object; the last release of the gather releases them.
struct tSendGather {
  volatile LONG ref_count;
  int count;       // frames in use
  int rtp_frames;  // of which RTP (the rest RTCP)
  tMemObj* mem[kMaxGatherFrames];
  std::uint8_t headers[kMaxGatherFrames][4];
  WSABUF bufs[2 * kMaxGatherFrames];
};
// Only the count starts over: entries past it are never read.
template <>
struct tPoolReset<tSendGather> {
  static void Reset(tSendGather* g) {
    g->count = 0;
    g->rtp_frames = 0;
  }
};
class CGatherPool : public CMemObjPool<tSendGather> {
 protected:
  void OnRelease(tSendGather* g) override;
};
CGatherPool& GatherPool();
// Adds a frame (takes a reference to the object); false when it is full.
bool AddGatherFrame(tSendGather* g, tMemObj* mem, int channel, bool rtp);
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
  tSendGather* gather;  // a gather send's frames (bufs unused), or null
};
// The buffers a send writes: the gather's when it has one.
inline WSABUF* SendBuffers(tagOverlapedCtx* ctx) { return ctx->gather ? ctx->gather->bufs : ctx->bufs; }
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

// A send context over a gather's frames; takes over the caller's reference
// to the gather.
tagOverlapedCtx* MakeGatherSendContext(tSendGather* gather, DWORD user_tag, DWORD owner_addr, DWORD owner_sid);

// Overlapped sends and receives that the system refused at once.
LONG GetFailCount();
void CountFailure();

}  // namespace netengine
