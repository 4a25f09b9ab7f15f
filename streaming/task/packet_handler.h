// A poller whose socket completions become events: each completed context
// is posted as event 23 to the task that owns it, whose handler then sees
// it on its own thread.
#pragma once

#include "streaming/net/net_manager.h"
#include "streaming/task/event.h"

class CPacketHandler : public netengine::CNetManager {
 public:
  CPacketHandler();
  ~CPacketHandler() override;
  void ProcessPerSec() override {}
  int OnMsg(DWORD, ULONG_PTR, int) override { return 1; }
  void OnPacket(netengine::tagOverlapedCtx* ctx) override;
};

namespace taskhandler {
// The completion routine of event 23: releases the context it carries.
void ReleaseIoEventData(tEvent* ev);
}  // namespace taskhandler
