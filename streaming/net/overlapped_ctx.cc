/*
 * Builds the contexts that overlapped sends and receives carry, and settles who holds the pooled
 * buffers they point to. A context keeps its buffers referenced until its own last release, which
 * hands them back through OnRelease. Frames go out either singly, interleaved up to three at a
 * time, or collected in a gather that becomes one context.
 */
#include "streaming/net/overlapped_ctx.h"

#include <cstring>

namespace netengine {

namespace {
volatile LONG g_fail_count = 0;
}

CMemObjPool<tMemObj>& MemPool() {
  static CMemObjPool<tMemObj> pool;
  return pool;
}

void COLMan::OnRelease(tagOverlapedCtx* ctx) {
  // Iterating by reference lets the loop null the context's own slots, not copies of them.
  for (tMemObj*& mem : ctx->mem) {
    if (mem) MemPool().Release(mem);
    mem = nullptr;
  }
  if (ctx->gather) GatherPool().Release(ctx->gather);
  ctx->gather = nullptr;
}

void CGatherPool::OnRelease(tSendGather* g) {
  for (int i = 0; i < g->count; ++i) MemPool().Release(g->mem[i]);
  g->count = 0;
  g->rtp_frames = 0;
}

CGatherPool& GatherPool() {
  // Constructs the memory pool first, so it outlives this one, whose OnRelease gives frames back
  // to it.
  MemPool();
  static CGatherPool pool;
  return pool;
}

COLMan& OLMan() {
  // Built after the memory and gather pools, so it is destroyed before them.
  GatherPool();
  static COLMan pool;
  return pool;
}

// Takes its own reference on the frame; a full gather returns false with nothing changed, so the
// caller may retry with another. The header holds the length in 16 bits, high byte first: 1400
// bytes give 0x05, 0x78.
bool AddGatherFrame(tSendGather* g, tMemObj* mem, int channel, bool rtp) {
  if (!mem || mem->len > 0xFFFF) platform::fatal_invariant("AddGatherFrame: missing or oversized frame");
  if (g->count >= kMaxGatherFrames) return false;
  const int i = g->count++;
  CMemObjPool<tMemObj>::AddRef(mem);
  g->mem[i] = mem;
  std::uint8_t* h = g->headers[i];
  h[0] = '$';
  h[1] = static_cast<std::uint8_t>(channel);
  h[2] = static_cast<std::uint8_t>(mem->len >> 8);
  h[3] = static_cast<std::uint8_t>(mem->len & 0xFF);
  g->bufs[2 * i].buf = reinterpret_cast<char*>(h);
  g->bufs[2 * i].len = 4;
  g->bufs[2 * i + 1].buf = reinterpret_cast<char*>(mem->data);
  g->bufs[2 * i + 1].len = mem->len;
  if (rtp) ++g->rtp_frames;
  return true;
}

// Takes over the caller's gather reference without adding one. Frames of 100 and 200 bytes give
// four buffers and a total of 308.
tagOverlapedCtx* MakeGatherSendContext(tSendGather* gather, DWORD user_tag, DWORD owner_addr, DWORD owner_sid) {
  if (!gather || gather->count < 1) platform::fatal_invariant("MakeGatherSendContext: empty gather");
  tagOverlapedCtx* ctx = OLMan().Alloc();
  ctx->user_tag = user_tag;
  ctx->owner_addr = owner_addr;
  ctx->owner_sid = owner_sid;
  ctx->sock = INVALID_SOCKET;
  ctx->gather = gather;
  ctx->buf_count = static_cast<DWORD>(2 * gather->count);
  for (DWORD i = 0; i < ctx->buf_count; ++i) ctx->total += gather->bufs[i].len;
  return ctx;
}

LONG GetFailCount() { return __atomic_load_n(&g_fail_count, __ATOMIC_SEQ_CST); }
void CountFailure() { InterlockedIncrement(&g_fail_count); }

// A given object gains a reference, so the caller still releases its own. With null, a new buffer
// is offered at its full 10240 bytes, ready to be received into.
tagOverlapedCtx* MakeSendContext(tMemObj* mem, DWORD user_tag, DWORD owner_addr, DWORD owner_sid) {
  tagOverlapedCtx* ctx = OLMan().Alloc();
  ctx->user_tag = user_tag;
  ctx->owner_addr = owner_addr;
  ctx->owner_sid = owner_sid;
  ctx->sock = INVALID_SOCKET;
  if (mem) {
    CMemObjPool<tMemObj>::AddRef(mem);
    ctx->bufs[0].len = mem->len;
  } else {
    mem = MemPool().Alloc();
    ctx->bufs[0].len = kMemObjSize;
  }
  ctx->mem[0] = mem;
  ctx->bufs[0].buf = reinterpret_cast<char*>(mem->data);
  ctx->total = ctx->bufs[0].len;
  ctx->buf_count = 1;
  return ctx;
}

// Refuses, changing nothing, when anyone else holds the context or its buffer, since reuse would
// overwrite bytes they may still read. On success the same buffer returns to the state
// MakeSendContext gives for null.
bool RecycleReceiveContext(tagOverlapedCtx* ctx) {
  tMemObj* mem = ctx->mem[0];
  if (ctx->ref_count != 1 || !mem || mem->ref_count != 1 || ctx->mem[1] || ctx->mem[2] || ctx->gather) return false;
  const DWORD owner_addr = ctx->owner_addr, owner_sid = ctx->owner_sid, user_tag = ctx->user_tag;
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
  ctx->ref_count = 1;
  ctx->owner_addr = owner_addr;
  ctx->owner_sid = owner_sid;
  ctx->user_tag = user_tag;
  ctx->sock = INVALID_SOCKET;
  mem->len = 0;
  mem->user = 0;
  ctx->mem[0] = mem;
  ctx->bufs[0].buf = reinterpret_cast<char*>(mem->data);
  ctx->bufs[0].len = kMemObjSize;
  ctx->total = kMemObjSize;
  ctx->buf_count = 1;
  return true;
}

// Unlike MakeSendContext, it takes over the caller's references. Headers are copied into the
// context because the buffers must point at memory that lasts as long as the send.
tagOverlapedCtx* MakeInterleavedSendContext(DWORD user_tag, DWORD owner_addr, DWORD owner_sid, tMemObj** mems,
                                            const std::uint8_t (*headers)[4], int count) {
  if (count < 1 || count > 3 || !mems || !headers) platform::fatal_invariant("MakeInterleavedSendContext: count");
  for (int i = 0; i < count; ++i) {
    if (!mems[i]) platform::fatal_invariant("MakeInterleavedSendContext: missing object");
  }
  tagOverlapedCtx* ctx = OLMan().Alloc();
  ctx->user_tag = user_tag;
  ctx->owner_addr = owner_addr;
  ctx->owner_sid = owner_sid;
  ctx->sock = INVALID_SOCKET;
  for (int i = 0; i < count; ++i) {
    std::memcpy(ctx->headers[i], headers[i], 4);
    ctx->mem[i] = mems[i];
    ctx->bufs[2 * i].len = 4;
    ctx->bufs[2 * i].buf = reinterpret_cast<char*>(ctx->headers[i]);
    ctx->bufs[2 * i + 1].len = mems[i]->len;
    ctx->bufs[2 * i + 1].buf = reinterpret_cast<char*>(mems[i]->data);
    ctx->total += 4 + mems[i]->len;
  }
  ctx->buf_count = static_cast<DWORD>(2 * count);
  return ctx;
}

}  // namespace netengine
