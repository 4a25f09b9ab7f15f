// What the end-to-end runs share: the relay server stand-in as a child
// process, and channel members, each one engine object (libzarn2) with the
// recording callbacks, connected to the stand-in through one source plug-in.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/brivon_player.h"
#include "engine/tests/recording_events.h"
#include "platform/core/clock.h"
#include "tests/peers/relay_stand_in_process.h"

namespace e2e {

// Which source plug-in carries the live channel.
enum class source_kind { tellan, glasko };

inline const char* source_name(source_kind kind) { return kind == source_kind::tellan ? "Tellan" : "Glasko"; }
inline void PrintTo(source_kind kind, std::ostream* os) { *os << source_name(kind); }

inline std::string bin_file(const std::string& name) { return std::string(E2E_BIN_DIR) + "/" + name; }

// Plays the engine's audio into a file through SDL's disk driver and lets
// the capture side use the synthetic tone: set before any engine exists.
inline void prepare_process(const std::string& disk_audio_file) {
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", disk_audio_file.c_str(), 1);
  ::setenv("SDL_DISKAUDIODELAY", "0", 1);
  ::setenv("ZARN_SYNTHETIC_DEVICES", "1", 1);
}

inline long long file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// One member of a channel: an engine object in the relay model whose live
// source is the chosen plug-in, receivers on Mirrat, renderers on the
// renderer plug-ins Velloc and Fennet. Decoded audio is reported as events,
// so the talk a receiver plays can be counted.
class member {
 public:
  member(source_kind kind, const std::string& url, std::string id, std::string name)
      : id_(std::move(id)), name_(std::move(name)) {
    player_ = std::make_unique<BrivonPlayer>();
    player_->SetPlayerEvent(&events_);
    player_->SetModel2Event(&events_);
    ok_ = player_->SetModule("Velloc", bin_file("Velloc.so").c_str(), "", "") &&
          player_->SetModule("Fennet", bin_file("Fennet.so").c_str(), "", "");
    if (kind == source_kind::glasko)
      ok_ = ok_ && player_->SetModule("rtsp", bin_file("Glasko.so").c_str(), "Wembry.dll", ";");
    else
      ok_ = ok_ && player_->SetModule("rtsp", bin_file("Tellan.so").c_str(), "", "");
    player_->SetDataSourceURI(url.c_str());
    // The engine wants window handles; these are none, so nothing is drawn.
    player_->SetVedioWindow(reinterpret_cast<HWND>(0x100), true);
    player_->SetMixerEventCallbackWindow(reinterpret_cast<HWND>(0x200));
    player_->SetKVRmodel(KVR_MODEL_2);
    ok_ = ok_ && player_->Initialize();
    player_->SetEnableAudioDecodedEvent(true);
    player_->SetSendMediaCodec("5");
  }
  ~member() { stop(); }

  bool ok() const { return ok_; }
  BrivonPlayer& player() { return *player_; }
  recording_events& events() { return events_; }
  const std::string& id() const { return id_; }
  const std::string& name() const { return name_; }

  bool start() { return player_->Start(0); }
  void stop() {
    if (player_) player_.reset();
  }
  bool join() { return player_->JoinChannel(id_.c_str(), name_.c_str()); }
  bool lock() { return player_->RequestChannelLock(id_.c_str(), name_.c_str(), "", ""); }
  bool emergency_lock() { return player_->RequestChannelEmergencyLock(id_.c_str(), name_.c_str(), "", ""); }
  bool unlock() { return player_->RequestChannelUnlock(id_.c_str(), name_.c_str()); }

  // Waits until a line recorded from `from` on starts with prefix; returns
  // its index, or -1 after timeout_ms. Woken by each new call.
  int wait_line(const std::string& prefix, std::size_t from = 0, int timeout_ms = 5000) {
    const std::uint64_t deadline = platform::now_ms() + static_cast<std::uint64_t>(timeout_ms);
    for (;;) {
      const auto lines = events_.lines();
      for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
      if (platform::now_ms() >= deadline) return -1;
      events_.wait_for(lines.size() + 1, 1);
    }
  }
  std::size_t count() { return events_.lines().size(); }
  // Decoded talk at this member's receivers from line `from` on: audio the
  // receiver's decoder hands to its audio renderer (the live channel's own
  // audio is reported with the live flag and not counted).
  int talk_audio_frames(std::size_t from = 0) { return static_cast<int>(talk_audio_lines(from).size()); }
  // The line index of the first such frame, -1 when there is none yet.
  int first_talk_audio(std::size_t from = 0) {
    const auto at = talk_audio_lines(from);
    return at.empty() ? -1 : at.front();
  }
  std::string line(int i) {
    const auto lines = events_.lines();
    return i >= 0 && static_cast<std::size_t>(i) < lines.size() ? lines[static_cast<std::size_t>(i)] : "";
  }

 private:
  std::vector<int> talk_audio_lines(std::size_t from) {
    static const std::string head = "OnMediaDecoded(1,", tail = ",0)";
    std::vector<int> out;
    const auto lines = events_.lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      if (l.compare(0, head.size(), head) == 0 && l.size() > tail.size() &&
          l.compare(l.size() - tail.size(), tail.size(), tail) == 0)
        out.push_back(static_cast<int>(i));
    }
    return out;
  }

  std::string id_, name_;
  recording_events events_;
  std::unique_ptr<BrivonPlayer> player_;
  bool ok_ = false;
};

}  // namespace e2e
