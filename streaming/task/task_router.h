// Posting events: the process-wide routing table by server kind and the
// event-target interface of the servers' managers and event workers.
#pragma once

#include "streaming/task/event.h"

namespace taskhandler {

constexpr int kMaxServerKind = 100;

// Server kinds of the streaming server.
enum ServerKind {
  kRtspServer = 1,
  kRtspRelayClientManager = 2,
  kHttpServer = 3,
  kVodManager = 4,
  kSourceServer = 5,
  kManagementService = 6,
};

class CTHMInterface {
 public:
  virtual ~CTHMInterface() = default;
  // 1 when the target took the event; 0 refuses it (the poster releases it).
  virtual bool PostEvent(tEvent* ev) = 0;
  // The index of the handler that should take a new task.
  virtual int SelectHandler() = 0;
};

// Fills the kind's entry when it is still empty; false otherwise (the
// first object of a kind keeps it).
bool RegisterServer(int kind, CTHMInterface* target);
// Empties the kind's entry when it holds this target, for a server that
// goes away (and for tests).
void UnregisterServer(int kind, CTHMInterface* target);

// 1 when the event was accepted; 0 when refused, after the event was
// released (its completion routine freed the data). A destination kind of
// 100 or more is a broken invariant and ends the process.
int PostEvent(DWORD src_addr, DWORD src_sid, DWORD dst_addr, DWORD dst_sid, int code, int param, void* data,
              EventCompletion completion);

}  // namespace taskhandler
