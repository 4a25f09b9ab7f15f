#include "app/main/talk_key_router.h"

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
  return OrdersFor(slots, TalkCommand::kLock, TalkCommand::kEmergencyLock, EmergencyFace::kTalking);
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
  return OrdersFor(slots, TalkCommand::kUnlock, TalkCommand::kUnlock, EmergencyFace::kNormal);
}

TalkEffects TalkKeyRouter::EmergencyPress(const std::vector<TalkSlot>& slots, bool touch) {
  if (touch) {
    touch_down_ = true;
  } else if (touch_down_ || emergency_down_) {
    return {};
  }
  emergency_down_ = true;
  TalkEffects e;
  for (int slot : SelectedLeaders(slots)) e.orders.push_back({slot, TalkCommand::kEmergencyLock});
  return e;
}

TalkEffects TalkKeyRouter::EmergencyRelease(const std::vector<TalkSlot>& slots) {
  touch_down_ = false;
  if (!emergency_down_) return {};
  emergency_down_ = false;
  TalkEffects e;
  for (int slot : SelectedLeaders(slots)) e.orders.push_back({slot, TalkCommand::kUnlock});
  return e;
}
