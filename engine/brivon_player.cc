// The exported facade: every method forwards to the engine object under its
// lock. Methods whose work needs a session that does not exist answer their
// empty result. The relay requests are in relay_request_methods.cc.

#include "engine/brivon_player.h"

#include <cstring>
#include <cstdlib>
#include <new>

#include "engine/brivon_player_impl.h"
#include "engine/capture_devices.h"
#include "engine/engine_text.h"
#include "engine/kvr_player_impl.h"
#include "engine/module_registry.h"
#include "engine/player_impl.h"
#include "engine/streamer_impl.h"
#include "platform/media/guids.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/module_codec.h"

namespace {

using impl_t = BrivonPlayer::impl;

// Runs fn on the engine object under its lock; empty without one.
template <typename R, typename F>
R locked(impl_t* p, R empty, F&& fn) {
  if (p == nullptr) return empty;
  std::lock_guard<engine_lock> g(p->lock_);
  return fn(*p);
}

template <typename F>
void locked(impl_t* p, F&& fn) {
  if (p == nullptr) return;
  std::lock_guard<engine_lock> g(p->lock_);
  fn(*p);
}

std::string text_of(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

BrivonPlayer::BrivonPlayer() : impl_(new (std::nothrow) impl) {}

BrivonPlayer::BrivonPlayer(const BrivonPlayer& other) : impl_(other.impl_) {
  if (impl_ != nullptr) impl_->add_ref();
}

BrivonPlayer& BrivonPlayer::operator=(const BrivonPlayer& other) {
  if (other.impl_ != nullptr) other.impl_->add_ref();
  impl::release(impl_);
  impl_ = other.impl_;
  return *this;
}

BrivonPlayer::~BrivonPlayer() { impl::release(impl_); }

const char* BrivonPlayer::GetVersion() { return kVersionText; }

void BrivonPlayer::SetKVRmodel(_KVRModel model) {
  locked(impl_, [model](impl_t& p) { p.set_relay_model(model); });
}

_KVRModel BrivonPlayer::GetKVRmodel() { return locked(impl_, KVR_MODEL_1, [](impl_t& p) { return p.settings_.relay_model; }); }

void BrivonPlayer::SetPlayerEvent(IBrivonPlayerEvent* events) {
  locked(impl_, [events](impl_t& p) { p.set_player_events(events); });
}

void BrivonPlayer::SetModel2Event(IBrivonKVREvent* events) {
  locked(impl_, [events](impl_t& p) { p.set_kvr_events(events); });
}

bool BrivonPlayer::Initialize() { return locked(impl_, false, [](impl_t& p) { return p.initialize(); }); }

void BrivonPlayer::SetDeveloperMode(int flag, const char* text, int value) {
  locked(impl_, [&](impl_t& p) {
    p.settings_.developer_mode = flag;
    p.settings_.developer_text = text_of(text);
    p.settings_.developer_value = value;
  });
}

bool BrivonPlayer::SetModule(const char* module_name, const char* module_file, const char* load_name,
                             const char* configuration) {
  if (module_name == nullptr || module_file == nullptr) return false;
  return locked(impl_, false, [&](impl_t& p) {
    return module_registry::instance().load_module(module_name, text_of(load_name), module_file,
                                                   text_of(configuration), kUserAgent, p.settings_.model_string);
  });
}

void BrivonPlayer::SetDataSourceURI(const char* uri) { locked(impl_, [&](impl_t& p) { p.settings_.source_uri = text_of(uri); }); }
void BrivonPlayer::SetDataSourceAddress(const char* address) {
  locked(impl_, [&](impl_t& p) { p.settings_.source_address = text_of(address); });
}
void BrivonPlayer::SetDataSourcePort(int port) { locked(impl_, [&](impl_t& p) { p.settings_.source_port = port; }); }
void BrivonPlayer::SetRecvBufferingTime(int ms) { locked(impl_, [&](impl_t& p) { p.settings_.recv_buffering_ms = ms; }); }
int BrivonPlayer::GetRecvBufferingTime() { return locked(impl_, 0, [](impl_t& p) { return p.settings_.recv_buffering_ms; }); }
void BrivonPlayer::SetSokcetSoTimeOut(int ms) { locked(impl_, [&](impl_t& p) { p.settings_.socket_timeout_ms = ms; }); }
void BrivonPlayer::SetSocketConnectionTimeOut(int ms) {
  locked(impl_, [&](impl_t& p) { p.settings_.connection_timeout_ms = ms; });
}
void BrivonPlayer::SetSocketWriteTimeOut(int) {}
void BrivonPlayer::SetNetworkLatencyAuditDuration(int) {}
void BrivonPlayer::SetAuthKey1(const char* key) { locked(impl_, [&](impl_t& p) { p.settings_.auth_key1 = text_of(key); }); }
const char* BrivonPlayer::GetAuthKey1() {
  return locked(impl_, "", [](impl_t& p) { return p.settings_.auth_key1.c_str(); });
}
void BrivonPlayer::SetAuthKey2(const char* key) { locked(impl_, [&](impl_t& p) { p.settings_.auth_key2 = text_of(key); }); }
const char* BrivonPlayer::GetAuthKey2() {
  return locked(impl_, "", [](impl_t& p) { return p.settings_.auth_key2.c_str(); });
}
void BrivonPlayer::SetEncryptionKey(const char* hex_key) {
  locked(impl_, [&](impl_t& p) { p.settings_.encryption_key = text_of(hex_key); });
}
void BrivonPlayer::SetPlaySyncMode(int mode) { locked(impl_, [&](impl_t& p) { p.settings_.play_sync_mode = mode; }); }
int BrivonPlayer::GetPlaySyncMode() { return locked(impl_, 0, [](impl_t& p) { return p.settings_.play_sync_mode; }); }
namespace {
void enable_stream(impl_t* p, int on, int command, bool video) {
  locked(p, [&](impl_t& q) {
    if (q.player_ == nullptr) return;
    (video ? q.player_->video_on_ : q.player_->audio_on_) = on;
    if (!q.player_->graph_) return;
    unsigned char data[4];
    std::memcpy(data, &on, 4);
    q.player_->graph_->post_command(command, 0, 4, data);
  });
}
}  // namespace

void BrivonPlayer::EnableVideo(int on) { enable_stream(impl_, on, COMMAND_ENABLE_VIDEO, true); }
void BrivonPlayer::EnableAudio(int on) { enable_stream(impl_, on, COMMAND_ENABLE_AUDIO, false); }

// The sending settings write into the sending session, which Initialize
// creates; without it they are lost and the getters give 0.
namespace {
template <typename F>
void with_streamer(impl_t* p, F&& fn) {
  locked(p, [&](impl_t& q) {
    if (q.streamer_ != nullptr) fn(*q.streamer_);
  });
}
}  // namespace

void BrivonPlayer::SetSendMediaCodec(const char* codecs) {
  if (codecs == nullptr) return;
  const int value = std::atoi(codecs);
  static const int kVideo[] = {CODEC_NONE, CODEC_MJPEG, CODEC_MP4V, CODEC_H264};
  static const int kAudio[] = {CODEC_NONE, CODEC_AAC, CODEC_MPA, CODEC_AMR_NB, CODEC_207, CODEC_SPEEX};
  with_streamer(impl_, [&](streamer_impl& s) {
    const int video = (value / 10) % 10, audio = value % 10;
    if (video >= 0 && video < 4) s.video_codec_ = kVideo[video];
    if (audio >= 0 && audio < 6) s.audio_codec_ = kAudio[audio];
  });
}
void BrivonPlayer::SetSendFps(float fps) {
  with_streamer(impl_, [&](streamer_impl& s) { s.frame_rate_ = static_cast<float>(static_cast<int>(fps)); });
}
float BrivonPlayer::GetSendFps() {
  return locked(impl_, 0.0f, [](impl_t& p) { return p.streamer_ != nullptr ? p.streamer_->frame_rate_ : 0.0f; });
}
void BrivonPlayer::SetSendAudioSampleRate(int rate) { with_streamer(impl_, [&](streamer_impl& s) { s.sample_rate_ = rate; }); }
void BrivonPlayer::SetSendAudioChannelCount(int channels) {
  with_streamer(impl_, [&](streamer_impl& s) { s.channels_ = channels; });
}
void BrivonPlayer::SetSendVideoWidth(int width) { with_streamer(impl_, [&](streamer_impl& s) { s.width_ = width; }); }
void BrivonPlayer::SetSendVideoHeight(int height) { with_streamer(impl_, [&](streamer_impl& s) { s.height_ = height; }); }
void BrivonPlayer::SetDefaultSendingQuality(int level) {
  if (level <= 0) return;
  struct quality { int up_to, bit_rate; float fps; };
  static const quality kLevels[] = {{100, 48000, 3}, {200, 64000, 5}, {300, 128000, 10}, {400, 300000, 10},
                                    {500, 512000, 10}, {0x7FFFFFFF, 512000, 15}};
  for (const quality& q : kLevels) {
    if (level > q.up_to) continue;
    with_streamer(impl_, [&](streamer_impl& s) {
      s.bit_rate_ = q.bit_rate;
      s.frame_rate_ = q.fps;
    });
    return;
  }
}
void BrivonPlayer::EnableVBR(int on) { locked(impl_, [&](impl_t& p) { p.settings_.vbr = on; }); }
void BrivonPlayer::EnableVAD(int on) {
  locked(impl_, [&](impl_t& p) { p.set_vad(on); });
}
void BrivonPlayer::SetPreviewVideoFlipHorizontally(bool on) {
  locked(impl_, [&](impl_t& p) { p.settings_.preview_mirror = on ? 1 : 0; });
}

namespace {
void receive_switch(impl_t* p, event_switch which, int code, bool on) {
  locked(p, [&](impl_t& q) { q.set_receive_switch(which, code, on); });
}
void capture_switch(impl_t* p, event_switch which, int code, bool on) {
  locked(p, [&](impl_t& q) { q.set_capture_switch(which, code, on); });
}
}  // namespace

void BrivonPlayer::SetEnableAudioCaptureEvent(bool on) {
  capture_switch(impl_, SWITCH_AUDIO_CAPTURED, COMMAND_AUDIO_DECODED_EVENT, on);
}
void BrivonPlayer::SetEnableVideoCaptureEvent(bool on) {
  capture_switch(impl_, SWITCH_VIDEO_CAPTURED, COMMAND_VIDEO_DECODED_EVENT, on);
}
void BrivonPlayer::SetEnableAudioCaptureEncodedEvent(bool on) {
  capture_switch(impl_, SWITCH_AUDIO_CAPTURE_ENCODED, COMMAND_AUDIO_RECEIVED_EVENT, on);
}
void BrivonPlayer::SetEnableVideoCaptureEncodedEvent(bool on) {
  capture_switch(impl_, SWITCH_VIDEO_CAPTURE_ENCODED, COMMAND_VIDEO_RECEIVED_EVENT, on);
}

// Without a live session (no Initialize yet) Start answers true and does
// nothing.
bool BrivonPlayer::Start(int position) {
  return locked(impl_, false, [&](impl_t& p) {
    if (p.player_ == nullptr) return true;
    p.copy_developer_settings();
    if (!p.open_session(position)) return false;
    // The source is open: a run that fails is reported by its E0002 event.
    p.run_session();
    return true;
  });
}
bool BrivonPlayer::Start(const char* text) {
  return locked(impl_, false, [&](impl_t& p) {
    if (p.player_ == nullptr) return true;
    p.copy_developer_settings();
    p.player_->start_text_ = text_of(text);
    if (!p.open_session(0)) return true;
    return p.run_session();
  });
}
bool BrivonPlayer::Pause() {
  return locked(impl_, false, [](impl_t& p) { return p.settings_.relay_model == KVR_MODEL_1 && p.pause_session(); });
}
bool BrivonPlayer::Forward(float rate) {
  return locked(impl_, false, [&](impl_t& p) { return p.settings_.relay_model == KVR_MODEL_1 && p.forward_session(rate); });
}
bool BrivonPlayer::Rewind(float) { return false; }
bool BrivonPlayer::SeekTo(int seconds) {
  return locked(impl_, false, [&](impl_t& p) {
    return p.settings_.relay_model == KVR_MODEL_1 && p.seek_session(seconds > 0 ? seconds : 1);
  });
}
bool BrivonPlayer::Stop(int) {
  return locked(impl_, true, [](impl_t& p) { return p.running_ == 1 ? p.stop_session() : true; });
}

namespace {
player_graph_builder* live_graph(impl_t& p) { return p.player_ != nullptr ? p.player_->graph_.get() : nullptr; }
}  // namespace

float BrivonPlayer::GetScale() {
  return locked(impl_, 0.0f, [](impl_t& p) {
    player_graph_builder* g = live_graph(p);
    return g != nullptr ? static_cast<float>(g->get_rate()) : 0.0f;
  });
}
int BrivonPlayer::GetTotalSecond() {
  return locked(impl_, 0, [](impl_t& p) {
    std::int64_t current = 0, stop = 0;
    if (player_graph_builder* g = live_graph(p)) g->get_positions(&current, &stop);
    return static_cast<int>(stop / 10000000);
  });
}
int BrivonPlayer::GetPlayTime() {
  return locked(impl_, 0, [](impl_t& p) {
    std::int64_t current = 0, stop = 0;
    if (player_graph_builder* g = live_graph(p)) g->get_positions(&current, &stop);
    return static_cast<int>(current / 10000000);
  });
}
// The date text of the live source's last server answer; the copy lives in
// the engine object until the next call.
const char* BrivonPlayer::GetEstimatedServerTime() {
  return locked(impl_, "", [](impl_t& p) -> const char* {
    if (p.player_ == nullptr) return "";
    p.server_time_text_ = p.player_->server_date();
    return p.server_time_text_.c_str();
  });
}

void BrivonPlayer::SetVedioWindow(HWND window, bool flag) {
  locked(impl_, [&](impl_t& p) { p.set_video_window(window, flag); });
}

bool BrivonPlayer::SetModel2VideoWindow(HWND window) {
  locked(impl_, [&](impl_t& p) { p.set_model2_video_window(window); });
  return true;
}

void BrivonPlayer::SetMixerEventCallbackWindow(HWND window) {
  locked(impl_, [&](impl_t& p) { p.settings_.mixer_window = window; });
}

bool BrivonPlayer::SetFullScreen() {
  return locked(impl_, false, [](impl_t& p) {
    if (p.settings_.video_window == nullptr) {
      p.post_error("E0026", "Video handle is invalid");
      return false;
    }
    if (p.player_ == nullptr || !p.player_->running_) return false;
    p.player_->full_screen(p.settings_.video_window);
    return true;
  });
}

void BrivonPlayer::SetEnableVideoReceivedEvent(bool on) {
  receive_switch(impl_, SWITCH_VIDEO_RECEIVED, COMMAND_VIDEO_RECEIVED_EVENT, on);
}
void BrivonPlayer::SetEnableAudioReceivedEvent(bool on) {
  receive_switch(impl_, SWITCH_AUDIO_RECEIVED, COMMAND_AUDIO_RECEIVED_EVENT, on);
}
void BrivonPlayer::SetEnableMetaReceivedEvent(bool on) {
  receive_switch(impl_, SWITCH_META_RECEIVED, COMMAND_META_RECEIVED_EVENT, on);
}
void BrivonPlayer::SetEnableVideoDecodedEvent(bool on) {
  receive_switch(impl_, SWITCH_VIDEO_DECODED, COMMAND_VIDEO_DECODED_EVENT, on);
}
void BrivonPlayer::SetEnableAudioDecodedEvent(bool on) {
  receive_switch(impl_, SWITCH_AUDIO_DECODED, COMMAND_AUDIO_DECODED_EVENT, on);
}
void BrivonPlayer::SetEnableKVR4DecodedEvent(bool on) {
  receive_switch(impl_, SWITCH_KVR4_DECODED, COMMAND_KVR4_DECODED_EVENT, on);
}

namespace {
int device_list(impl_t* p, REFCLSID category, char* buffer, int size) {
  return locked(p, 0, [&](impl_t& q) {
    if (q.streamer_ == nullptr) return 0;
    std::vector<std::string> names;
    if (!list_capture_devices(category, names)) return 0;
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) joined += (i ? ";" : "") + names[i];
    if (static_cast<int>(joined.size()) > size || buffer == nullptr) return static_cast<int>(joined.size());
    std::memcpy(buffer, joined.data(), joined.size());
    return static_cast<int>(names.size());
  });
}
}  // namespace

int BrivonPlayer::GetCameraList(char* buffer, int size) {
  return device_list(impl_, CLSID_VideoInputDeviceCategory, buffer, size);
}
int BrivonPlayer::GetAudioCaptureDeviceList(char* buffer, int size) {
  return device_list(impl_, CLSID_AudioInputDeviceCategory, buffer, size);
}
int BrivonPlayer::SetCamera(const char* name) {
  return locked(impl_, -1, [&](impl_t& p) {
    if (p.streamer_ == nullptr) return -1;
    p.streamer_->video_device_ = text_of(name);
    return 0;
  });
}
int BrivonPlayer::SetAudioCaptureDevice(const char* name) {
  return locked(impl_, -1, [&](impl_t& p) {
    if (p.streamer_ == nullptr) return -1;
    p.streamer_->audio_device_ = text_of(name);
    return 0;
  });
}

// The receive-side getters read the live source object's format blocks.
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
}  // namespace

const char* BrivonPlayer::GetRecvMediaCodec() {
  return locked(impl_, "00", [](impl_t& p) -> const char* {
    int video = 0, audio = 0;
    if (p.player_ != nullptr) {
      video = digit_of(video_info_codec(p.player_->video_format().format_id));
      audio = digit_of(audio_info_codec(p.player_->audio_format().format_id));
    }
    p.recv_codec_text_[0] = static_cast<char>('0' + video);
    p.recv_codec_text_[1] = static_cast<char>('0' + audio);
    p.recv_codec_text_[2] = '\0';
    return p.recv_codec_text_;
  });
}
namespace {
template <typename F>
int audio_value(impl_t* p, F&& field) {
  return locked(p, 0, [&](impl_t& q) { return q.player_ != nullptr ? field(q.player_->audio_format()) : 0; });
}
}  // namespace
int BrivonPlayer::GetRecvAudioSampleRate() { return audio_value(impl_, [](const stream_format& f) { return f.rate; }); }
int BrivonPlayer::GetRecvAudioChannelCount() {
  return audio_value(impl_, [](const stream_format& f) { return f.channels; });
}
int BrivonPlayer::GetRecvAudioBitPerSample() { return audio_value(impl_, [](const stream_format& f) { return f.bits; }); }
int BrivonPlayer::GetRecvVideoSampleRate() {
  return locked(impl_, 0, [](impl_t& p) { return p.player_ != nullptr ? p.player_->video_format().rate : 0; });
}
const char* BrivonPlayer::GetRecvVideoCodecConf() {
  return locked(impl_, "", [](impl_t& p) -> const char* {
    p.codec_config_text_ = p.player_ != nullptr ? config_text(p.player_->video_format(), false) : "";
    return p.codec_config_text_.c_str();
  });
}
const char* BrivonPlayer::GetRecvAudioCodecConf() {
  return locked(impl_, "", [](impl_t& p) -> const char* {
    if (p.player_ == nullptr) return "";
    const stream_format& f = p.player_->audio_format();
    p.codec_config_text_ = config_text(f, f.format_id == 1018);
    return p.codec_config_text_.c_str();
  });
}
int BrivonPlayer::Statistics() { return 0; }
int BrivonPlayer::GetAudioLocalPort() { return 0; }
int BrivonPlayer::GetVideoLocalPort() { return 0; }

// Volumes act on the sessions' graphs: the live one and both receivers.
bool BrivonPlayer::SetPlayVolume(int volume) {
  locked(impl_, [&](impl_t& p) {
    if (p.player_ != nullptr) p.player_->set_play_volume(volume);
    if (p.kvr_player_ != nullptr) p.kvr_player_->set_volume(volume);
    if (p.kvr4_player_ != nullptr) p.kvr4_player_->set_volume(volume);
  });
  return true;
}
int BrivonPlayer::GetPlayVolume() {
  return locked(impl_, 0, [](impl_t& p) {
    if (p.kvr4_player_ != nullptr) return p.kvr4_player_->get_volume();
    if (p.kvr_player_ != nullptr) return p.kvr_player_->get_volume();
    return p.player_ != nullptr ? p.player_->get_play_volume() : 0;
  });
}
void BrivonPlayer::SetMute(int mute) {
  locked(impl_, [&](impl_t& p) {
    if (p.player_ != nullptr) p.player_->set_mute(mute);
    if (p.kvr_player_ != nullptr) p.kvr_player_->set_mute(mute);
    if (p.kvr4_player_ != nullptr) p.kvr4_player_->set_mute(mute);
  });
}
void BrivonPlayer::SetMuteModel4(int mute) {
  locked(impl_, [&](impl_t& p) {
    if (p.kvr_player_ != nullptr) p.kvr_player_->set_mute(mute);
  });
}

namespace {
// The mixer and microphone volumes need the mixer window first.
bool has_mixer_window(impl_t& p) {
  if (p.settings_.mixer_window != nullptr) return true;
  p.post_error("E0041", "Audio handle is invalid");
  return false;
}
}  // namespace

bool BrivonPlayer::SetMixerVolume(int volume) {
  return locked(impl_, false, [&](impl_t& p) {
    if (!has_mixer_window(p)) return false;
    if (p.player_ != nullptr) p.player_->set_mixer_volume(volume, p.settings_.mixer_window);
    return true;
  });
}
// The mixer volume is read through the live session: 0 without one.
int BrivonPlayer::GetMixerVolume() {
  return locked(impl_, 0, [](impl_t& p) {
    if (!has_mixer_window(p) || p.player_ == nullptr) return 0;
    return p.player_->get_mixer_volume(p.settings_.mixer_window);
  });
}
bool BrivonPlayer::SetMicVolume(int volume) {
  return locked(impl_, false, [&](impl_t& p) {
    return has_mixer_window(p) && p.streamer_ != nullptr && p.streamer_->set_mic_volume(p.settings_.mixer_window, volume);
  });
}
int BrivonPlayer::GetMicVolume() {
  return locked(impl_, 0, [](impl_t& p) {
    if (!has_mixer_window(p) || p.streamer_ == nullptr) return 0;
    return p.streamer_->get_mic_volume(p.settings_.mixer_window);
  });
}

BrivonPlayer* BrivonPlayerCreate() { return new (std::nothrow) BrivonPlayer; }

void BrivonPlayerDestroy(BrivonPlayer* player) { delete player; }

int BrivonPlayerVersion() { return 1; }
