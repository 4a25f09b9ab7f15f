/*
 * Merges two held flags into one floor request: key down gives kLock, button down and key up give
 * kNone, button up gives kUnlock.
 */
#include "app/ptt/talk_key.h"

TalkAction TalkHold::Change(bool& source, bool down) {
  const bool was_held = Held();
  source = down;
  const bool held = Held();
  if (held && !was_held) return TalkAction::kLock;
  if (!held && was_held) return TalkAction::kUnlock;
  return TalkAction::kNone;
}

TalkAction TalkHold::KeyDown(bool repeat) { return repeat ? TalkAction::kNone : Change(key_, true); }
TalkAction TalkHold::KeyUp() { return Change(key_, false); }
TalkAction TalkHold::ButtonDown() { return Change(button_, true); }
TalkAction TalkHold::ButtonUp() { return Change(button_, false); }

// Clearing both flags means a release arriving later returns kNone, not a second unlock.
TalkAction TalkHold::FocusLost() {
  const bool was_held = Held();
  key_ = button_ = false;
  return was_held ? TalkAction::kUnlock : TalkAction::kNone;
}
