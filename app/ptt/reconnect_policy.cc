/*
 * Chooses the step after a session error from the counters in ReconnectState. DecideOnError tests
 * its rules in a fixed order and takes the wait from ReconnectDelaySteps, and NoteSessionStarted
 * clears the count once a session runs.
 */
#include "app/ptt/reconnect_policy.h"

#include <cstring>

namespace {

bool Starts(const CString& text, const char* prefix) {
  return std::strncmp(text.GetString(), prefix, std::strlen(prefix)) == 0;
}

// A give-up by rules a, c and d starts the next connection afresh.
void Reset(ReconnectState& s) {
  s.attempts = 0;
  s.startedOnce = false;
  s.duplicatedLogin = false;
}

}  // namespace

int ReconnectDelaySteps(int attempts) {
  if (attempts < 0) attempts = 0;
  if (attempts >= 8) return 3000;
  return 10 << attempts;
}

ErrorDecision DecideOnError(ReconnectState& s, const CString& code, const CString& text) {
  // Zeroed before the rules below, so such an error, if it gets as far as the ladder, waits 10
  // steps and counts as the first.
  if (Starts(text, "[1009]")) s.attempts = 0;
  if (Starts(code, "E0032")) {
    Reset(s);
    return {ErrorOutcome::kGiveUp, 0};
  }
  if (Starts(code, "E0040")) {
    s.serverClosed = true;
    return {ErrorOutcome::kServerClosed, 0};
  }
  if (Starts(code, "E0002") && s.serverClosed) {
    Reset(s);
    return {ErrorOutcome::kDisconnect, 0};
  }
  if (s.duplicatedLogin) {
    Reset(s);
    return {ErrorOutcome::kDuplicatedLogin, 0};
  }
  const int delay = ReconnectDelaySteps(s.attempts);
  ++s.attempts;
  // The count already includes this error: with no session started yet, five reconnects (10 to 160
  // steps) are granted and the sixth error gives up; otherwise the fourteenth does.
  if (s.attempts > 13 || (!s.startedOnce && s.attempts > 5)) {
    s.attempts = 0;
    s.startedOnce = false;
    return {ErrorOutcome::kGiveUp, 0};
  }
  return {ErrorOutcome::kReconnect, delay};
}

void NoteSessionStarted(ReconnectState& s) {
  s.attempts = 0;
  s.startedOnce = true;
  s.serverClosed = false;
}
