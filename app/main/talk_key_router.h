// What the main window's talk key (space, or a PTT window's keypad relayed
// by the board) and its emergency talk button do to the board's selected
// channels. No window here: each event returns the orders for the slots'
// PTT windows and the emergency button's face, which the window carries
// out (pacing multi-channel orders 10 ms apart on a timer, not a sleep).
#pragma once

#include <vector>

// One board slot as the talk key sees it.
struct TalkSlot {
  bool present = false;   // the slot has its channel session
  bool selected = false;  // its tile is selected
  bool leader = false;    // its channel record's leader field is "yes"
};

enum class TalkCommand { kLock, kUnlock, kEmergencyLock };

struct TalkOrder {
  int slot = 0;
  TalkCommand command = TalkCommand::kLock;
  bool operator==(const TalkOrder& o) const { return slot == o.slot && command == o.command; }
};

enum class EmergencyFace { kUnchanged, kTalking, kNormal };

struct TalkEffects {
  std::vector<TalkOrder> orders;
  bool paced = false;  // 10 ms between orders
  EmergencyFace face = EmergencyFace::kUnchanged;
};

class TalkKeyRouter {
 public:
  // Space pressed (or ON_KEYPAD_DOWN): with the key-lock mode 1 and the key
  // not held, one selected channel takes a normal lock on the first
  // selected leader slot; several take emergency locks on every selected
  // leader slot and show the talking face. The key is then held (also with
  // nothing selected); repeats do nothing.
  TalkEffects KeyDown(const std::vector<TalkSlot>& slots, int key_lock_mode);
  // Space released (or ON_KEYPAD_UP): the matching unlocks, with the
  // key-lock mode 1 and the key held. The release undoes its press even
  // when the selection changed while the key was held (a channel dropped
  // and its tile left the selection): the face the press showed goes back
  // to normal, and every slot the press locked is unlocked with the
  // selected ones.
  TalkEffects KeyUp(const std::vector<TalkSlot>& slots, int key_lock_mode);
  // The program lost the focus: a held key is released as if it came up,
  // whatever the key-lock mode is now, so no lock outlives the key.
  TalkEffects FocusLost(const std::vector<TalkSlot>& slots);
  bool held() const { return held_; }

  // The emergency button (the window holds the mouse capture from press
  // to release, so the release always reaches it). A touch press sets the
  // touch-down mark, which makes the mouse press that follows it do
  // nothing; any left-button release clears the mark.
  TalkEffects EmergencyPress(const std::vector<TalkSlot>& slots, bool touch);
  TalkEffects EmergencyRelease(const std::vector<TalkSlot>& slots);
  bool touch_down() const { return touch_down_; }

 private:
  TalkEffects Release(const std::vector<TalkSlot>& slots);

  bool held_ = false;
  // What the press of the held key did: the talking face, and its slots.
  bool press_talking_ = false;
  std::vector<int> press_slots_;
  bool touch_down_ = false;
  bool emergency_down_ = false;
};

// Selected slots among the present ones; and the slots the orders go to.
int CountSelected(const std::vector<TalkSlot>& slots);
int CountLeaders(const std::vector<TalkSlot>& slots);
std::vector<int> SelectedLeaders(const std::vector<TalkSlot>& slots);
