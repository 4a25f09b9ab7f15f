/*
 * Turns key, focus and button events into lock and unlock orders, working from the slot list
 * passed with the event. A key press remembers the slots it locked and whether it showed the
 * talking face, and the release uses that memory together with the current selection. The
 * emergency button keeps its own two flags and shares just the choice of target slots.
 */
#include "app/main/talk_key_router.h"

#include <algorithm>

int CountSelected(const std::vector<TalkSlot>& slots) {
  int n = 0;
  for (const TalkSlot& s : slots) n += s.present && s.selected;
  return n;
}

int CountLeaders(const std::vector<TalkSlot>& slots) {
  int n = 0;
  for (const TalkSlot& s : slots) n += s.present && s.leader;
  return n;
}

std::vector<int> SelectedLeaders(const std::vector<TalkSlot>& slots) {
  std::vector<int> out;
  for (int i = 0; i < static_cast<int>(slots.size()); ++i) {
    if (slots[i].present && slots[i].selected && slots[i].leader) out.push_back(i);
  }
  return out;
}

namespace {

// The selected count includes slots that are not leaders, but orders go to leaders alone. With
// slot 0 a selected leader and slot 1 selected without being one, the count is 2, so slot 0 gets
// the "several" command and the face changes.
TalkEffects OrdersFor(const std::vector<TalkSlot>& slots, TalkCommand single, TalkCommand several,
                      EmergencyFace several_face) {
  TalkEffects e;
  const int selected = CountSelected(slots);
  const std::vector<int> targets = SelectedLeaders(slots);
  if (selected > 1) {
    e.face = several_face;
    e.paced = true;
    for (int slot : targets) e.orders.push_back({slot, several});
  } else if (selected == 1 && !targets.empty()) {
    e.orders.push_back({targets.front(), single});
  }
  return e;
}

}  // namespace

TalkEffects TalkKeyRouter::KeyDown(const std::vector<TalkSlot>& slots, int key_lock_mode) {
  if (key_lock_mode != 1 || held_) return {};
  held_ = true;
  TalkEffects e = OrdersFor(slots, TalkCommand::kLock, TalkCommand::kEmergencyLock, EmergencyFace::kTalking);
  press_talking_ = e.face == EmergencyFace::kTalking;
  press_slots_.clear();
  for (const TalkOrder& o : e.orders) press_slots_.push_back(o.slot);
  return e;
}

TalkEffects TalkKeyRouter::KeyUp(const std::vector<TalkSlot>& slots, int key_lock_mode) {
  if (key_lock_mode != 1 || !held_) return {};
  return Release(slots);
}

TalkEffects TalkKeyRouter::FocusLost(const std::vector<TalkSlot>& slots) {
  if (!held_) return {};
  return Release(slots);
}

TalkEffects TalkKeyRouter::Release(const std::vector<TalkSlot>& slots) {
  held_ = false;
  TalkEffects e = OrdersFor(slots, TalkCommand::kUnlock, TalkCommand::kUnlock, EmergencyFace::kNormal);
  // A slot the press locked that is no longer selected is released too,
  // in slot order with the others.
  for (int slot : press_slots_) {
    // The list may have shrunk or the slot lost its session since the press; such a slot gets no
    // order.
    const bool present = slot >= 0 && slot < static_cast<int>(slots.size()) && slots[slot].present;
    const bool ordered = std::any_of(e.orders.begin(), e.orders.end(), [&](const TalkOrder& o) { return o.slot == slot; });
    if (present && !ordered) e.orders.push_back({slot, TalkCommand::kUnlock});
  }
  std::sort(e.orders.begin(), e.orders.end(), [](const TalkOrder& a, const TalkOrder& b) { return a.slot < b.slot; });
  // If slots 0 and 2 were locked and 2 has left the selection, OrdersFor sees one channel and
  // leaves the face alone, so the remembered press must reset it.
  if (press_talking_) {
    e.face = EmergencyFace::kNormal;
    e.paced = true;
  }
  if (e.orders.size() > 1) e.paced = true;
  press_talking_ = false;
  press_slots_.clear();
  return e;
}

TalkEffects TalkKeyRouter::EmergencyPress(const std::vector<TalkSlot>& slots, bool touch) {
  if (touch) {
    touch_down_ = true;
  } else if (touch_down_ || emergency_down_) {
    return {};
  }
  // Set even when no leader is selected, so a further mouse press is ignored until the release.
  emergency_down_ = true;
  TalkEffects e;
  for (int slot : SelectedLeaders(slots)) e.orders.push_back({slot, TalkCommand::kEmergencyLock});
  return e;
}

TalkEffects TalkKeyRouter::EmergencyRelease(const std::vector<TalkSlot>& slots) {
  // Cleared before the early return, so a release without a press still lifts the touch mark.
  touch_down_ = false;
  if (!emergency_down_) return {};
  emergency_down_ = false;
  TalkEffects e;
  for (int slot : SelectedLeaders(slots)) e.orders.push_back({slot, TalkCommand::kUnlock});
  return e;
}
