// A channel session without media for the board's tests: each start and
// stop is answered from the session's own thread with the update codes a
// real session posts (started, or a scripted failure; stopped), so the
// board and its tiles run as they do against the engine.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "app/board/slot_links.h"
#include "app/session/session_codes.h"

namespace board_test {

// What a started channel does, chosen by its ID.
enum class Script {
  start,         // 101
  fail,          // 110, an error text, then a reconnect of the same record
  duplicate,     // an E0032 error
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
    const Script script = channel.ID.Left(4) == "fail"  ? Script::fail
                          : channel.ID.Left(3) == "dup" ? Script::duplicate
                          : channel.ID.Left(5) == "quiet" ? Script::never_answer
                                                          : Script::start;
    thread_ = std::thread([this, channel, script] {
      switch (script) {
        case Script::start:
          running_.store(true);
          tile_->Post(ON_UPDATE_TILE, 0, 101);
          break;
        case Script::fail:
          tile_->Post(ON_UPDATE_TILE, 0, 110);
          tile_->PostError("E0010", "[1001] no answer");
          break;
        case Script::duplicate:
          tile_->PostError("E0032", "duplicate");
          break;
        case Script::never_answer:
          break;
      }
    });
  }
  void ReconStop() override {}
  void Stop() override {
    Join();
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
  // The reconnect a real session's countdown posts.
  void PostReconnect() { tile_->PostReconnect(Channel()); }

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
};

}  // namespace board_test
