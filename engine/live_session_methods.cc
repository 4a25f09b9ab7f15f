// What the facade asks of the live session: its streams, its position and
// rate, full-screen display, the server's date and the formats it receives.
// Without a live session each answers its empty result. The texts handed
// out live in the engine object until the next call.
#include <cstdint>
#include <cstring>

#include "engine/brivon_player_impl.h"
#include "engine/engine_text.h"
#include "engine/player_impl.h"
#include "plugins/interface/codes.h"

namespace {

std::string config_text(const stream_format& format, bool first_only) {
  std::string out;
  for (const auto& entry : stream_format_entries(format)) {
    if (!out.empty()) out += "/";
    out += hex_text(entry.data(), entry.size());
    if (first_only) break;
  }
  return out;
}

int digit_of(int codec) { return codec >= 0 && codec <= 9 ? codec : 0; }

// Both stay 0 without a live graph.
void live_positions(player_Impl* player, std::int64_t& current, std::int64_t& stop) {
  if (player != nullptr && player->graph_) player->graph_->get_positions(&current, &stop);
}

}  // namespace

// The switch is kept for the next graph and reaches a running one at once.
void BrivonPlayer::impl::enable_stream(bool video, int on) {
  if (player_ == nullptr) return;
  (video ? player_->video_on_ : player_->audio_on_) = on;
  if (!player_->graph_) return;
  unsigned char data[4];
  std::memcpy(data, &on, 4);
  player_->graph_->post_command(video ? COMMAND_ENABLE_VIDEO : COMMAND_ENABLE_AUDIO, 0, 4, data);
}

float BrivonPlayer::impl::play_rate() {
  if (player_ == nullptr || !player_->graph_) return 0.0f;
  return static_cast<float>(player_->graph_->get_rate());
}

// The graph's positions are in 100 ns units.
int BrivonPlayer::impl::total_seconds() {
  std::int64_t current = 0, stop = 0;
  live_positions(player_.get(), current, stop);
  return static_cast<int>(stop / 10000000);
}

int BrivonPlayer::impl::play_seconds() {
  std::int64_t current = 0, stop = 0;
  live_positions(player_.get(), current, stop);
  return static_cast<int>(current / 10000000);
}

// The date text of the live source's last server answer.
const char* BrivonPlayer::impl::server_time_text() {
  if (player_ == nullptr) return "";
  server_time_text_ = player_->server_date();
  return server_time_text_.c_str();
}

bool BrivonPlayer::impl::full_screen() {
  if (settings_.video_window == nullptr) {
    post_error("E0026", "Video handle is invalid");
    return false;
  }
  if (player_ == nullptr || !player_->running_) return false;
  player_->full_screen(settings_.video_window);
  return true;
}

// Two digits: the video codec, then the audio codec; 0 for none or unknown.
const char* BrivonPlayer::impl::recv_codec_text() {
  int video = 0, audio = 0;
  if (player_ != nullptr) {
    video = digit_of(video_info_codec(player_->video_format().format_id));
    audio = digit_of(audio_info_codec(player_->audio_format().format_id));
  }
  recv_codec_text_[0] = static_cast<char>('0' + video);
  recv_codec_text_[1] = static_cast<char>('0' + audio);
  recv_codec_text_[2] = '\0';
  return recv_codec_text_;
}

const stream_format* BrivonPlayer::impl::recv_video_format() {
  return player_ != nullptr ? &player_->video_format() : nullptr;
}

const stream_format* BrivonPlayer::impl::recv_audio_format() {
  return player_ != nullptr ? &player_->audio_format() : nullptr;
}

// Every entry of the video format's configuration, in hex, '/' between.
const char* BrivonPlayer::impl::recv_video_config() {
  codec_config_text_ = player_ != nullptr ? config_text(player_->video_format(), false) : "";
  return codec_config_text_.c_str();
}

// The audio format's configuration; format 1018 gives its first entry only.
const char* BrivonPlayer::impl::recv_audio_config() {
  if (player_ == nullptr) return "";
  const stream_format& f = player_->audio_format();
  codec_config_text_ = config_text(f, f.format_id == 1018);
  return codec_config_text_.c_str();
}
