/*
 * Gives event records their shared pool, whose last release runs the event's own completion
 * routine, along with address comparison, code names and the text copies that events carry.
 */
#include "streaming/task/event.h"

#include <cstring>
#include <new>

#include "platform/core/fatal.h"
#include "streaming/net/overlapped_ctx.h"

namespace taskhandler {

bool IsSameAddress(const tAddress& a, const tAddress& b) { return a.address == b.address && a.sid == b.sid; }

const char* EventName(int code) {
  static const char* const kNames[] = {
      "evt_dummy",     "evt_InvalidSession", "evt_Create",      "evt_Created",     "evt_Connect",
      "evt_Connected", "evt_SrcJoin",        "evt_SrcOpened",   "evt_SrcClose",    "evt_SrcClosed",
      "evt_Destroy",   "evt_Rtp",            "evt_Rtp_info",    "evt_Control",     "evt_ctrl_Pos",
      "evt_ctrl_Pos_noinfo", "evt_ctrl_play", "evt_ctrl_pause", "evt_Packet",      "evt_Report",
      "evt_Session",   "evt_Timeout",        "evt_CheckSession"};
  // The table covers codes 0 to 22, so evt_IoCompletion, 23, falls outside it just as a negative
  // code does.
  if (code < 0 || code >= static_cast<int>(sizeof kNames / sizeof kNames[0])) return "";
  return kNames[code];
}

void CEventObjPool::OnRelease(tEvent* ev) {
  if (ev->completion) ev->completion(ev);
}

CEventObjPool& EventPool() {
  // Built after the network engine's pools, so destroyed before them.
  netengine::OLMan();
  static CEventObjPool pool;
  return pool;
}

char* DupEventText(const char* text) {
  if (!text) text = "";
  // The length leaves out the terminator: "ab" gives n = 2, a block of three bytes, and the copy
  // below takes all three.
  const std::size_t n = std::strlen(text);
  char* copy = new (std::nothrow) char[n + 1];
  if (!copy) platform::fatal_invariant("DupEventText: allocation failed");
  std::memcpy(copy, text, n + 1);
  return copy;
}

}  // namespace taskhandler
