// The talk key and the talk button as one hold: the floor is asked for when
// the first of them goes down and given back when the last of them comes up
// or the window loses the focus. Auto-repeated key presses (and a press of
// a key that is already down) ask for nothing, so a held key is one lock and
// one unlock however long it is held; a repeat after a focus loss does not
// start a new hold either (only a fresh press does).
#pragma once

enum class TalkAction { kNone, kLock, kUnlock };

class TalkHold {
 public:
  // repeat: the key was down already (an auto-repeat).
  TalkAction KeyDown(bool repeat = false);
  TalkAction KeyUp();
  TalkAction ButtonDown();
  TalkAction ButtonUp();
  // The window lost the focus (or was hidden): whatever was held is let go,
  // because the release will go to another window.
  TalkAction FocusLost();
  bool Held() const { return key_ || button_; }

 private:
  TalkAction Change(bool& source, bool down);

  bool key_ = false;
  bool button_ = false;
};
