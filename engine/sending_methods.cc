// The sending session's settings as the facade sets them. They write into
// the sending session, which Initialize creates; without it they are lost
// and the getters give 0.
#include "engine/brivon_player_impl.h"
#include "engine/streamer_impl.h"
#include "plugins/interface/module_codec.h"

bool BrivonPlayer::impl::has_sending_session() const { return streamer_ != nullptr; }

// The indexes are the digits of the codec text: video 0-3, audio 0-5; one
// out of range leaves that codec as it was.
void BrivonPlayer::impl::set_send_codecs(int video_index, int audio_index) {
  static const int kVideo[] = {CODEC_NONE, CODEC_MJPEG, CODEC_MP4V, CODEC_H264};
  static const int kAudio[] = {CODEC_NONE, CODEC_AAC, CODEC_MPA, CODEC_AMR_NB, CODEC_207, CODEC_SPEEX};
  if (streamer_ == nullptr) return;
  if (video_index >= 0 && video_index < 4) streamer_->video_codec_ = kVideo[video_index];
  if (audio_index >= 0 && audio_index < 6) streamer_->audio_codec_ = kAudio[audio_index];
}

void BrivonPlayer::impl::set_send_frame_rate(float fps) {
  if (streamer_ != nullptr) streamer_->frame_rate_ = fps;
}

float BrivonPlayer::impl::send_frame_rate() const { return streamer_ != nullptr ? streamer_->frame_rate_ : 0.0f; }

void BrivonPlayer::impl::set_send_sample_rate(int rate) {
  if (streamer_ != nullptr) streamer_->sample_rate_ = rate;
}

void BrivonPlayer::impl::set_send_channels(int channels) {
  if (streamer_ != nullptr) streamer_->channels_ = channels;
}

void BrivonPlayer::impl::set_send_width(int width) {
  if (streamer_ != nullptr) streamer_->width_ = width;
}

void BrivonPlayer::impl::set_send_height(int height) {
  if (streamer_ != nullptr) streamer_->height_ = height;
}

void BrivonPlayer::impl::set_sending_quality(int bit_rate, float fps) {
  if (streamer_ == nullptr) return;
  streamer_->bit_rate_ = bit_rate;
  streamer_->frame_rate_ = fps;
}

int BrivonPlayer::impl::set_capture_device(bool video, const char* name) {
  if (streamer_ == nullptr) return -1;
  (video ? streamer_->video_device_ : streamer_->audio_device_) = name != nullptr ? name : "";
  return 0;
}
