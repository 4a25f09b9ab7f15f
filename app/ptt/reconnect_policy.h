// What the PTT window does after a session error: schedule a reconnect with
// a delay that grows with the attempts, give the channel up, or report a
// disconnect. A pure decision over the window's reconnect state, so the
// ladder and its give-up points can be checked without a session.
#pragma once

#include "platform/core/cstring.h"

struct ReconnectState {
  int attempts = 0;           // errors since the last successful start
  bool startedOnce = false;   // the session started since the last give-up
  bool serverClosed = false;  // an "E0040" was seen on this connection
  bool duplicatedLogin = false;
};

enum class ErrorOutcome {
  kReconnect,        // a reconnect after delaySteps
  kGiveUp,           // ON_CHANNEL_CONNECT_FAIL, tile 109
  kServerClosed,     // noted; nothing is shown or scheduled
  kDisconnect,       // ON_CHANNEL_DISCONNECT, tile 113
  kDuplicatedLogin,  // ON_CHANNEL_CONNECT_FAIL, tile 109 and 112
};

struct ErrorDecision {
  ErrorOutcome outcome = ErrorOutcome::kReconnect;
  int delaySteps = 0;  // in steps of 100 ms, for kReconnect
};

// The delay before the next reconnect, in steps of 100 ms, for the number of
// earlier attempts: 1, 2, 4 ... 128 s, then 5 minutes.
int ReconnectDelaySteps(int attempts);

// Applies one error (its code and text) to the state and says what to do.
ErrorDecision DecideOnError(ReconnectState& state, const CString& code, const CString& text);

// The session started on a new connection: the counter and the server-closed
// mark of the old connection no longer apply.
void NoteSessionStarted(ReconnectState& state);
