/*
 * Turns a task identity into 16 hexadecimal digits and back. Both directions use the same four
 * groups of four digits, so a change to the order or width of one must be made in the other.
 */
#include "streaming/server/session_id.h"

#include <cstdio>

#include "streaming/task/task_router.h"
#include "streaming/task/task_table.h"

namespace srvid {

namespace {

constexpr int kMaxHandlerIndex = 128;  // the most handler threads of any server

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string SessionIdText(const tAddress& id) {
  // Four groups of four digits and the closing zero.
  char text[17];
  std::snprintf(text, sizeof text, "%04X%04X%04X%04X", taskhandler::ServerKindOf(id.address),
                taskhandler::HandlerIndexOf(id.address), taskhandler::SlotOf(id.sid),
                taskhandler::GenerationOf(id.sid));
  return text;
}

bool ParseSessionId(const std::string& text, tAddress* out) {
  *out = tAddress{0, 0};
  if (text.size() != 16) return false;
  int part[4] = {};
  for (int i = 0; i < 16; ++i) {
    const int d = HexDigit(text[static_cast<std::size_t>(i)]);
    if (d < 0) return false;
    // Every four digits fill one part: "0001000200030004" gives kind 1, handler 2, slot 3 and
    // generation 4. A part cannot exceed 65535, so the int does not overflow.
    part[i / 4] = part[i / 4] * 16 + d;
  }
  const int kind = part[0], handler = part[1], slot = part[2], generation = part[3];
  if (kind < taskhandler::kRtspServer || kind > taskhandler::kManagementService) return false;
  if (handler >= kMaxHandlerIndex) return false;
  if (slot < 1 || slot > taskhandler::kMaxTasks || generation == 0) return false;
  *out = tAddress{taskhandler::MakeAddress(handler, kind), taskhandler::MakeSid(generation, slot)};
  return true;
}

}  // namespace srvid
