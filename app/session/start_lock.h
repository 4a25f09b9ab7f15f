// The process-wide start lock: channel starts run one at a time, each
// holding the lock from its engine start until the engine answers. The
// waits are bounded, so one start that is never answered cannot hold the
// other slots back for ever.
#pragma once

#include "platform/core/win32_types.h"

// How long a start holds the lock waiting for the engine's answer.
constexpr DWORD kStartAnswerTimeoutMs = 20000;

// Takes the lock, or gives up when cancel is signalled first. Returns true
// when the caller holds the lock (and must call LeaveStartLock on the same
// thread). Waits on the layer's clock.
bool EnterStartLock(HANDLE cancel);
void LeaveStartLock();
