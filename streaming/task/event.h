// Events of the task framework: small records addressed by (address, sid)
// pairs, taken from a pool and released after handling; the last release
// runs the event's completion routine, which frees its data.
#pragma once

#include <cstdint>

#include "platform/core/win32_types.h"
#include "streaming/net/mem_pool.h"

namespace taskhandler {

// address = handler index << 16 | server kind; sid = generation << 16 | slot.
inline DWORD MakeAddress(int handler_index, int server_kind) {
  return (static_cast<DWORD>(handler_index) << 16) | (static_cast<DWORD>(server_kind) & 0xFFFF);
}
inline DWORD MakeSid(int generation, int slot) {
  return (static_cast<DWORD>(generation) << 16) | (static_cast<DWORD>(slot) & 0xFFFF);
}
inline int ServerKindOf(DWORD address) { return static_cast<int>(address & 0xFFFF); }
inline int HandlerIndexOf(DWORD address) { return static_cast<int>(address >> 16); }
inline int SlotOf(DWORD sid) { return static_cast<int>(sid & 0xFFFF); }
inline int GenerationOf(DWORD sid) { return static_cast<int>(sid >> 16); }

struct tAddress {
  DWORD address;
  DWORD sid;
};
bool IsSameAddress(const tAddress& a, const tAddress& b);

enum EventCode {
  evt_dummy = 0,
  evt_InvalidSession = 1,
  evt_Create = 2,
  evt_Created = 3,
  evt_Connect = 4,
  evt_Connected = 5,
  evt_SrcJoin = 6,
  evt_SrcOpened = 7,
  evt_SrcClose = 8,
  evt_SrcClosed = 9,
  evt_Destroy = 10,
  evt_Rtp = 11,
  evt_Rtp_info = 12,
  evt_Control = 13,
  evt_ctrl_Pos = 14,
  evt_ctrl_Pos_noinfo = 15,
  evt_ctrl_play = 16,
  evt_ctrl_pause = 17,
  evt_Packet = 18,
  evt_Report = 19,
  evt_Session = 20,
  evt_Timeout = 21,
  evt_CheckSession = 22,
  // A socket completion posted by CPacketHandler; the data is the context.
  evt_IoCompletion = 23,
};
// The name of a code of the table ("evt_..."), "" for other codes.
const char* EventName(int code);

struct tEvent;
using EventCompletion = void (*)(tEvent*);

struct tEvent {
  volatile LONG ref_count;
  DWORD src_addr;
  DWORD src_sid;
  DWORD dst_addr;
  DWORD dst_sid;
  int code;
  int param;
  void* data;
  DWORD tick;
  DWORD serial;
  EventCompletion completion;
};

// The event pool: the last release calls the event's completion routine.
class CEventObjPool : public netengine::CMemObjPool<tEvent> {
 protected:
  void OnRelease(tEvent* ev) override;
};
CEventObjPool& EventPool();

inline void ReleaseEvent(tEvent* ev) { EventPool().Release(ev); }
inline void AddRefEvent(tEvent* ev) { InterlockedIncrement(&ev->ref_count); }

// A new zero-terminated copy for an event's data; the receiver's
// completion routine deletes it (delete[]).
char* DupEventText(const char* text);

}  // namespace taskhandler
