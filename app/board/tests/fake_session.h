// A channel session without media for the board's tests: each start and
// stop is answered from the session's own thread with the update codes a
// real session posts (started, or nothing for a start never answered;
// stopped), so the board and its tiles run as they do against the engine.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "app/board/slot_links.h"
#include "app/session/session_codes.h"
#include "platform/core/clock.h"

namespace board_test {

// Every stop of a fake session in the process, in the order they began:
// the slot it was started on (-1: never started) and the layer's clock then.
struct StopBegun {
  int slot;
  std::uint64_t ms;
};
class StopLog {
 public:
  void Add(int slot) {
    std::lock_guard<std::mutex> hold(mutex_);
    stops_.push_back({slot, platform::now_ms()});
  }
  std::vector<StopBegun> Take() {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::move(stops_);
  }

 private:
  std::mutex mutex_;
  std::vector<StopBegun> stops_;
};
inline StopLog g_stop_log;

// What a started channel does, chosen by its ID.
enum class Script {
  start,         // 101
  never_answer,  // nothing
};

class FakeSession : public ChannelSession {
 public:
  ~FakeSession() override { Join(); }

  bool Initialize() override { return true; }
  void SetTile(TileLink* tile) override { tile_ = tile; }
  void SetBoardSlot(int slot) override { slot_ = slot; }
  void SetChannelInfo(const PTTChannelInfo& channel) override {
    std::lock_guard<std::mutex> hold(mutex_);
    channel_ = channel;
  }
  void Start() override {
    Join();
    const PTTChannelInfo channel = Channel();
    starts.fetch_add(1);
    const Script script = channel.ID.Left(5) == "quiet" ? Script::never_answer : Script::start;
    thread_ = std::thread([this, channel, script] {
      switch (script) {
        case Script::start:
          running_.store(true);
          tile_->Post(ON_UPDATE_TILE, 0, 101);
          break;
        case Script::never_answer:
          break;
      }
    });
  }
  void ReconStop() override {}
  void Stop() override {
    g_stop_log.Add(slot_);
    Join();
    {
      std::unique_lock<std::mutex> hold(gate_mutex_);
      gate_cv_.wait(hold, [this] { return !stopHeld_; });
    }
    stops.fetch_add(1);
    running_.store(false);
    if (tile_) tile_->Post(ON_UPDATE_TILE, 0, 102);
  }
  void SetMute(int mute) override { this->mute.store(mute); }
  int GetVolume() override { return 70; }
  ChannelStatus GetChannelStatus() override {
    ChannelStatus status;
    status.connected = running_.load();
    return status;
  }
  PTTChannelInfo Channel() {
    std::lock_guard<std::mutex> hold(mutex_);
    return channel_;
  }

  // While held, a stop waits (a disconnect stays running until released).
  void HoldStops(bool hold) {
    {
      std::lock_guard<std::mutex> lock(gate_mutex_);
      stopHeld_ = hold;
    }
    gate_cv_.notify_all();
  }

  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::atomic<int> mute{0};

 private:
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  TileLink* tile_ = nullptr;
  int slot_ = -1;
  std::mutex mutex_;
  PTTChannelInfo channel_;
  std::atomic<bool> running_{false};
  std::thread thread_;
  std::mutex gate_mutex_;
  std::condition_variable gate_cv_;
  bool stopHeld_ = false;
};

}  // namespace board_test
