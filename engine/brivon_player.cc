// The exported facade: every method forwards to the engine object under its
// lock. Methods whose work needs a session that does not exist answer their
// empty result. The relay requests are in relay_request_methods.cc.

#include "engine/brivon_player.h"

#include <cstring>
#include <cstdlib>
#include <new>
#include <utility>

#include "engine/brivon_player_impl.h"
#include "engine/capture_devices.h"
#include "engine/engine_text.h"
#include "engine/module_registry.h"
#include "platform/media/guids.h"
#include "plugins/interface/codes.h"

namespace {

using impl_t = BrivonPlayer::impl;

// Runs fn on the engine object under its lock; empty without one.
template <typename R, typename F>
R locked(impl_t* p, R empty, F&& fn) {
  // R is deduced from `empty` alone, so that argument also sets the return type: false makes it
  // bool, "" makes it const char*. A null p gives `empty` back without running fn.
  return impl_t::call_locked(p, empty, std::forward<F>(fn));
}

template <typename F>
void locked(impl_t* p, F&& fn) {
  // call_locked must return a value, so the 0 is a filler that gets dropped. A void call without
  // an engine object therefore does nothing and gives the caller no sign of it.
  impl_t::call_locked(p, 0, [&](impl_t& q) {
    fn(q);
    return 0;
  });
}

}  // namespace

// A new engine object already counts one reference, so none is added here. When the allocation
// fails impl_ stays null, and calls made through locked answer their empty result.
BrivonPlayer::BrivonPlayer() : impl_(new (std::nothrow) impl) {}

BrivonPlayer::BrivonPlayer(const BrivonPlayer& other) : impl_(other.impl_) {
  // Without this count the first facade destroyed would delete the engine object while the copy
  // still points to it.
  if (impl_ != nullptr) impl_->add_ref();
}

BrivonPlayer& BrivonPlayer::operator=(const BrivonPlayer& other) {
  // The new reference is taken before the old one is given up, which keeps self-assignment
  // working: a sole owner's count goes 1, 2, 1. In the reverse order it would reach 0 and the
  // engine object would be deleted while still needed.
  if (other.impl_ != nullptr) other.impl_->add_ref();
  impl::release(impl_);
  impl_ = other.impl_;
  return *this;
}

// release accepts null. When the last facade goes inside one of the engine's own callbacks,
// release first tries to hand the deletion to the event thread, so that the callback can return
// before the engine object is gone.
BrivonPlayer::~BrivonPlayer() { impl::release(impl_); }

// The text is a constant, so this needs neither the lock nor an engine object.
const char* BrivonPlayer::GetVersion() { return kVersionText; }

void BrivonPlayer::SetKVRmodel(_KVRModel model) {
  // This goes through an engine method instead of writing settings() because sessions that already
  // exist must be told of the new model.
  locked(impl_, [model](impl_t& p) { p.set_relay_model(model); });
}

// KVR_MODEL_1 is also the answer without an engine object, so it does not prove that there is one.
_KVRModel BrivonPlayer::GetKVRmodel() { return locked(impl_, KVR_MODEL_1, [](impl_t& p) {
  return p.settings().relay_model; });
}

void BrivonPlayer::SetPlayerEvent(IBrivonPlayerEvent* events) {
  locked(impl_, [events](impl_t& p) { p.set_player_events(events); });
}

void BrivonPlayer::SetModel2Event(IBrivonKVREvent* events) {
  locked(impl_, [events](impl_t& p) { p.set_kvr_events(events); });
}

// This creates the sending session. The sending setters below write into that session, so values
// given to them before this call are lost.
bool BrivonPlayer::Initialize() { return locked(impl_, false, [](impl_t& p) { return p.initialize(); }); }

void BrivonPlayer::SetDeveloperMode(int flag, const char* text, int value) {
  // One lock covers all three writes, so nobody who reads them under the lock can meet a mix of
  // old and new values.
  locked(impl_, [&](impl_t& p) {
    p.settings().developer_mode = flag;
    p.settings().developer_text = text_of(text);
    p.settings().developer_value = value;
  });
}

bool BrivonPlayer::SetModule(const char* module_name, const char* module_file, const char* load_name,
                             const char* configuration) {
  // Both names are required, and null is refused before the lock is taken. The other two texts go
  // through text_of instead.
  if (module_name == nullptr || module_file == nullptr) return false;
  // The lock is held for the whole load, so calls from other threads on this engine object wait
  // until load_module returns. The registry is one shared instance outside the engine object, and
  // it gets the model string that is current at this moment.
  return locked(impl_, false, [&](impl_t& p) {
    return module_registry::instance().load_module(module_name, std::string(text_of(load_name)), module_file,
                                                   std::string(text_of(configuration)), kUserAgent, p.settings().model_string);
  });
}

// Only the stored setting changes here; no session is told. The other source setters that write
// settings() directly work the same way.
void BrivonPlayer::SetDataSourceURI(const char* uri) { locked(impl_, [&](impl_t& p) {
  p.settings().source_uri = text_of(uri); });
}
void BrivonPlayer::SetDataSourceAddress(const char* address) {
  locked(impl_, [&](impl_t& p) { p.settings().source_address = text_of(address); });
}
void BrivonPlayer::SetDataSourcePort(int port) { locked(impl_, [&](impl_t& p) { p.settings().source_port = port; }); }
void BrivonPlayer::SetRecvBufferingTime(int ms) { locked(impl_, [&](impl_t& p) {
  p.settings().recv_buffering_ms = ms; });
}
int BrivonPlayer::GetRecvBufferingTime() { return locked(impl_, 0, [](impl_t& p) {
  return p.settings().recv_buffering_ms; });
}
void BrivonPlayer::SetSokcetSoTimeOut(int ms) { locked(impl_, [&](impl_t& p) {
  p.settings().socket_timeout_ms = ms; });
}
void BrivonPlayer::SetSocketConnectionTimeOut(int ms) {
  locked(impl_, [&](impl_t& p) { p.settings().connection_timeout_ms = ms; });
}
void BrivonPlayer::SetSocketWriteTimeOut(int) {}
void BrivonPlayer::SetNetworkLatencyAuditDuration(int) {}
void BrivonPlayer::SetAuthKey1(const char* key) { locked(impl_, [&](impl_t& p) {
  p.settings().auth_key1 = text_of(key); });
}
// The pointer leads into the stored string, and the lock is already released when the caller reads
// it. Copy the text if SetAuthKey1 may run, or the last facade may go, while it is still in use.
const char* BrivonPlayer::GetAuthKey1() {
  return locked(impl_, "", [](impl_t& p) { return p.settings().auth_key1.c_str(); });
}
void BrivonPlayer::SetAuthKey2(const char* key) { locked(impl_, [&](impl_t& p) {
  p.settings().auth_key2 = text_of(key); });
}
const char* BrivonPlayer::GetAuthKey2() {
  return locked(impl_, "", [](impl_t& p) { return p.settings().auth_key2.c_str(); });
}
void BrivonPlayer::SetEncryptionKey(const char* hex_key) {
  locked(impl_, [&](impl_t& p) { p.settings().encryption_key = text_of(hex_key); });
}
void BrivonPlayer::SetPlaySyncMode(int mode) { locked(impl_, [&](impl_t& p) { p.settings().play_sync_mode = mode; }); }
int BrivonPlayer::GetPlaySyncMode() { return locked(impl_, 0, [](impl_t& p) { return p.settings().play_sync_mode; }); }
void BrivonPlayer::EnableVideo(int on) {
  // The first argument of enable_stream picks the stream: true for video here, false for audio in
  // EnableAudio.
  locked(impl_, [&](impl_t& p) { p.enable_stream(true, on); });
}
void BrivonPlayer::EnableAudio(int on) {
  locked(impl_, [&](impl_t& p) { p.enable_stream(false, on); });
}

// The codec text's last two digits: video, then audio.
void BrivonPlayer::SetSendMediaCodec(const char* codecs) {
  // atoi must not be given null, so a null text leaves the codecs as they are.
  if (codecs == nullptr) return;
  // "21" gives video 2 and audio 1, "5" gives video 0 and audio 5, and "312" keeps only 1 and 2.
  // Text that does not begin with a number reads as 0, which picks index 0 for both.
  const int value = std::atoi(codecs);
  locked(impl_, [&](impl_t& p) { p.set_send_codecs((value / 10) % 10, value % 10); });
}
void BrivonPlayer::SetSendFps(float fps) {
  // The cast through int drops the fraction: 29.97 is passed on as 29, and 0.5 as 0.
  locked(impl_, [&](impl_t& p) { p.set_send_frame_rate(static_cast<float>(static_cast<int>(fps))); });
}
float BrivonPlayer::GetSendFps() { return locked(impl_, 0.0f, [](impl_t& p) { return p.send_frame_rate(); }); }
void BrivonPlayer::SetSendAudioSampleRate(int rate) {
  locked(impl_, [&](impl_t& p) { p.set_send_sample_rate(rate); });
}
void BrivonPlayer::SetSendAudioChannelCount(int channels) {
  locked(impl_, [&](impl_t& p) { p.set_send_channels(channels); });
}
void BrivonPlayer::SetSendVideoWidth(int width) { locked(impl_, [&](impl_t& p) { p.set_send_width(width); }); }
void BrivonPlayer::SetSendVideoHeight(int height) { locked(impl_, [&](impl_t& p) { p.set_send_height(height); }); }
void BrivonPlayer::SetDefaultSendingQuality(int level) {
  // Zero and negative levels leave the current quality alone.
  if (level <= 0) return;
  struct quality { int up_to, bit_rate; float fps; };
  // The rows must stay sorted by up_to, because the first one that reaches the level is used. The
  // last bound is the largest int, so every positive level finds a row.
  static const quality kLevels[] = {{100, 48000, 3}, {200, 64000, 5}, {300, 128000, 10}, {400, 300000, 10},
                                    {500, 512000, 10}, {0x7FFFFFFF, 512000, 15}};
  for (const quality& q : kLevels) {
    // Level 250 passes over the rows for 100 and 200 and stops at 300, which gives 128000 and 10
    // fps. A bound belongs to its own row: 500 still gets 10 fps, 501 gets 15.
    if (level > q.up_to) continue;
    locked(impl_, [&](impl_t& p) { p.set_sending_quality(q.bit_rate, q.fps); });
    // Without this return the later rows would match as well and overwrite the choice, leaving
    // every level with the last row's values.
    return;
  }
}
void BrivonPlayer::EnableVBR(int on) { locked(impl_, [&](impl_t& p) { p.settings().vbr = on; }); }
void BrivonPlayer::EnableVAD(int on) {
  // Unlike EnableVBR, which only stores its flag, this calls an engine method that also passes the
  // setting on to existing sessions.
  locked(impl_, [&](impl_t& p) { p.set_vad(on); });
}
void BrivonPlayer::SetPreviewVideoFlipHorizontally(bool on) {
  locked(impl_, [&](impl_t& p) { p.settings().preview_mirror = on ? 1 : 0; });
}

namespace {
// `which` names the switch and `code` the command that carries it. They must be paired correctly,
// since the capture switches use some of the same codes.
void receive_switch(impl_t* p, event_switch which, int code, bool on) {
  locked(p, [&](impl_t& q) { q.set_receive_switch(which, code, on); });
}
void capture_switch(impl_t* p, event_switch which, int code, bool on) {
  locked(p, [&](impl_t& q) { q.set_capture_switch(which, code, on); });
}
}  // namespace

void BrivonPlayer::SetEnableAudioCaptureEvent(bool on) {
  // Captured raw audio shares its command code with decoded received audio. Only the switch and
  // the choice of capture_switch over receive_switch keep the two apart; video does the same.
  capture_switch(impl_, SWITCH_AUDIO_CAPTURED, COMMAND_AUDIO_DECODED_EVENT, on);
}
void BrivonPlayer::SetEnableVideoCaptureEvent(bool on) {
  capture_switch(impl_, SWITCH_VIDEO_CAPTURED, COMMAND_VIDEO_DECODED_EVENT, on);
}
void BrivonPlayer::SetEnableAudioCaptureEncodedEvent(bool on) {
  // Encoded capture data likewise shares the code of received data, which is encoded too.
  capture_switch(impl_, SWITCH_AUDIO_CAPTURE_ENCODED, COMMAND_AUDIO_RECEIVED_EVENT, on);
}
void BrivonPlayer::SetEnableVideoCaptureEncodedEvent(bool on) {
  capture_switch(impl_, SWITCH_VIDEO_CAPTURE_ENCODED, COMMAND_VIDEO_RECEIVED_EVENT, on);
}

// Without a live session (no Initialize yet) Start answers true and does
// nothing.
bool BrivonPlayer::Start(int position) {
  return locked(impl_, false, [&](impl_t& p) { return p.start(position); });
}
bool BrivonPlayer::Start(const char* text) {
  return locked(impl_, false, [&](impl_t& p) { return p.start(std::string(text_of(text))); });
}
bool BrivonPlayer::Pause() {
  // The model is tested first, so under the other models the session is not touched and the answer
  // is false. Forward and SeekTo follow the same rule.
  return locked(impl_, false, [](impl_t& p) { return p.settings().relay_model == KVR_MODEL_1 && p.pause_session(); });
}
bool BrivonPlayer::Forward(float rate) {
  return locked(impl_, false,
                [&](impl_t& p) { return p.settings().relay_model == KVR_MODEL_1 && p.forward_session(rate); });
}
bool BrivonPlayer::Rewind(float) { return false; }
bool BrivonPlayer::SeekTo(int seconds) {
  return locked(impl_, false, [&](impl_t& p) {
    // Positions below 1 are raised to 1, so SeekTo(0) and SeekTo(-5) both ask for second 1.
    return p.settings().relay_model == KVR_MODEL_1 && p.seek_session(seconds > 0 ? seconds : 1);
  });
}
bool BrivonPlayer::Stop(int) {
  // The empty result is true here, in line with stop(), which also answers true when nothing is
  // running.
  return locked(impl_, true, [](impl_t& p) { return p.stop(); });
}

float BrivonPlayer::GetScale() { return locked(impl_, 0.0f, [](impl_t& p) { return p.play_rate(); }); }
int BrivonPlayer::GetTotalSecond() { return locked(impl_, 0, [](impl_t& p) { return p.total_seconds(); }); }
int BrivonPlayer::GetPlayTime() { return locked(impl_, 0, [](impl_t& p) { return p.play_seconds(); }); }
// The date text of the live source's last server answer; the copy lives in
// the engine object until the next call.
const char* BrivonPlayer::GetEstimatedServerTime() {
  return locked(impl_, "", [](impl_t& p) { return p.server_time_text(); });
}

void BrivonPlayer::SetVedioWindow(HWND window, bool flag) {
  locked(impl_, [&](impl_t& p) { p.set_video_window(window, flag); });
}

bool BrivonPlayer::SetModel2VideoWindow(HWND window) {
  // The void form of locked reports nothing, so the true below comes back even without an engine
  // object.
  locked(impl_, [&](impl_t& p) { p.set_model2_video_window(window); });
  return true;
}

void BrivonPlayer::SetMixerEventCallbackWindow(HWND window) {
  // Set this window before using the mixer or microphone volumes; while it is missing, the
  // engine's check for it posts E0041.
  locked(impl_, [&](impl_t& p) { p.settings().mixer_window = window; });
}

bool BrivonPlayer::SetFullScreen() { return locked(impl_, false, [](impl_t& p) { return p.full_screen(); }); }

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
    // Devices are listed only once the sending session exists, so before Initialize the answer is
    // 0, the same as when listing fails.
    if (!q.has_sending_session()) return 0;
    std::vector<std::string> names;
    if (!list_capture_devices(category, names)) return 0;
    std::string joined;
    // The separator goes between names only: "Cam A" and "Cam B" become "Cam A;Cam B", 11 bytes.
    for (std::size_t i = 0; i < names.size(); ++i) joined += (i ? ";" : "") + names[i];
    // A null or short buffer is left untouched and the needed length comes back: 11 for that
    // example with a size of 10. With a size of 11 the text is copied and the result is 2, the
    // number of names.
    if (static_cast<int>(joined.size()) > size || buffer == nullptr) return static_cast<int>(joined.size());
    // No terminating zero is written, so a caller that reads the buffer as a C string must clear
    // it beforehand and leave a byte spare.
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
  // -1 stands for a missing engine object as well as a missing sending session; otherwise the
  // result is 0.
  return locked(impl_, -1, [&](impl_t& p) { return p.set_capture_device(true, name); });
}
int BrivonPlayer::SetAudioCaptureDevice(const char* name) {
  return locked(impl_, -1, [&](impl_t& p) { return p.set_capture_device(false, name); });
}

// The receive-side getters read the live source object's format blocks.
const char* BrivonPlayer::GetRecvMediaCodec() {
  // The fallback equals the text the engine object's own buffer starts with, so callers see two
  // digits in either case.
  return locked(impl_, "00", [](impl_t& p) { return p.recv_codec_text(); });
}
namespace {
template <typename F>
int audio_value(impl_t* p, F&& field) {
  // The format block belongs to the live session, so the field is read while the lock is held.
  // Without a live session the block is null and the value 0.
  return locked(p, 0, [&](impl_t& q) {
    const stream_format* f = q.recv_audio_format();
    return f != nullptr ? field(*f) : 0;
  });
}
}  // namespace
int BrivonPlayer::GetRecvAudioSampleRate() { return audio_value(impl_, [](const stream_format& f) { return f.rate; }); }
int BrivonPlayer::GetRecvAudioChannelCount() {
  return audio_value(impl_, [](const stream_format& f) { return f.channels; });
}
int BrivonPlayer::GetRecvAudioBitPerSample() { return audio_value(impl_, [](const stream_format& f) {
  return f.bits; });
}
int BrivonPlayer::GetRecvVideoSampleRate() {
  return locked(impl_, 0, [](impl_t& p) {
    const stream_format* f = p.recv_video_format();
    return f != nullptr ? f->rate : 0;
  });
}
const char* BrivonPlayer::GetRecvVideoCodecConf() {
  return locked(impl_, "", [](impl_t& p) { return p.recv_video_config(); });
}
const char* BrivonPlayer::GetRecvAudioCodecConf() {
  return locked(impl_, "", [](impl_t& p) { return p.recv_audio_config(); });
}
int BrivonPlayer::Statistics() { return 0; }
int BrivonPlayer::GetAudioLocalPort() { return 0; }
int BrivonPlayer::GetVideoLocalPort() { return 0; }

// Volumes act on the sessions' graphs: the live one and both receivers.
bool BrivonPlayer::SetPlayVolume(int volume) {
  locked(impl_, [&](impl_t& p) { p.set_play_volume(volume); });
  return true;
}
int BrivonPlayer::GetPlayVolume() { return locked(impl_, 0, [](impl_t& p) { return p.play_volume(); }); }
void BrivonPlayer::SetMute(int mute) {
  locked(impl_, [&](impl_t& p) { p.set_mute(mute); });
}
void BrivonPlayer::SetMuteModel4(int mute) {
  // This reaches only the channel receiver, whereas SetMute acts on the live session and both
  // receivers.
  locked(impl_, [&](impl_t& p) { p.set_channel_receiver_mute(mute); });
}
// The mixer and microphone volumes need the mixer window first.
bool BrivonPlayer::SetMixerVolume(int volume) {
  // The engine's own result is passed on here, while SetPlayVolume answers true regardless.
  return locked(impl_, false, [&](impl_t& p) { return p.set_mixer_volume(volume); });
}
int BrivonPlayer::GetMixerVolume() { return locked(impl_, 0, [](impl_t& p) { return p.mixer_volume(); }); }
bool BrivonPlayer::SetMicVolume(int volume) {
  return locked(impl_, false, [&](impl_t& p) { return p.set_mic_volume(volume); });
}
int BrivonPlayer::GetMicVolume() { return locked(impl_, 0, [](impl_t& p) { return p.mic_volume(); }); }

// Null means the facade itself could not be allocated. A facade whose engine object is missing is
// still returned, so check get_impl() to tell the difference.
BrivonPlayer* BrivonPlayerCreate() { return new (std::nothrow) BrivonPlayer; }

// The delete runs inside the library, matching the new in BrivonPlayerCreate. Null is accepted.
void BrivonPlayerDestroy(BrivonPlayer* player) { delete player; }

// This number is separate from the version text that GetVersion returns, and changing one does not
// change the other.
int BrivonPlayerVersion() { return 1; }
