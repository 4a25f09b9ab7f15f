// The engine object's volumes. The play volume and mute act on the live
// session's graph and both receivers' graphs; the mixer volume goes through
// the live session and the microphone volume through the sending session,
// and both need the mixer window first.
#include "engine/brivon_player_impl.h"
#include "engine/kvr_player_impl.h"
#include "engine/player_impl.h"
#include "engine/streamer_impl.h"

void BrivonPlayer::impl::set_play_volume(int volume) {
  if (player_ != nullptr) player_->set_play_volume(volume);
  if (kvr_player_ != nullptr) kvr_player_->set_volume(volume);
  if (kvr4_player_ != nullptr) kvr4_player_->set_volume(volume);
}

// The group receiver's volume when it exists, then the channel receiver's,
// then the live session's.
int BrivonPlayer::impl::play_volume() {
  if (kvr4_player_ != nullptr) return kvr4_player_->get_volume();
  if (kvr_player_ != nullptr) return kvr_player_->get_volume();
  return player_ != nullptr ? player_->get_play_volume() : 0;
}

void BrivonPlayer::impl::set_mute(int mute) {
  if (player_ != nullptr) player_->set_mute(mute);
  if (kvr_player_ != nullptr) kvr_player_->set_mute(mute);
  if (kvr4_player_ != nullptr) kvr4_player_->set_mute(mute);
}

// The group receiver keeps playing.
void BrivonPlayer::impl::set_channel_receiver_mute(int mute) {
  if (kvr_player_ != nullptr) kvr_player_->set_mute(mute);
}

bool BrivonPlayer::impl::has_mixer_window() {
  if (settings_.mixer_window != nullptr) return true;
  post_error("E0041", "Audio handle is invalid");
  return false;
}

bool BrivonPlayer::impl::set_mixer_volume(int volume) {
  if (!has_mixer_window()) return false;
  if (player_ != nullptr) player_->set_mixer_volume(volume, settings_.mixer_window);
  return true;
}

// Read through the live session: 0 without one.
int BrivonPlayer::impl::mixer_volume() {
  if (!has_mixer_window() || player_ == nullptr) return 0;
  return player_->get_mixer_volume(settings_.mixer_window);
}

bool BrivonPlayer::impl::set_mic_volume(int volume) {
  return has_mixer_window() && streamer_ != nullptr && streamer_->set_mic_volume(settings_.mixer_window, volume);
}

int BrivonPlayer::impl::mic_volume() {
  if (!has_mixer_window() || streamer_ == nullptr) return 0;
  return streamer_->get_mic_volume(settings_.mixer_window);
}
