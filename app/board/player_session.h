// ChannelSession over the program's PlayerInstance, which drives one engine
// object of the engine module the board loaded.
#pragma once

#include <memory>

#include "app/board/slot_links.h"
#include "app/session/player_instance.h"

class PlayerSession : public ChannelSession {
 public:
  PlayerSession(zelbase::DllInvoker& engine_module, ClipStore* clips, ConnectedChannelStore* connected)
      : player_(engine_module, clips) {
    player_.SetConnectedChannels(connected);
  }
  PlayerInstance& player() { return player_; }
  void SetPttWindow(PttWindow* window) { player_.SetPttWindow(window); }

  bool Initialize() override { return player_.Initialize(); }
  void SetTile(TileLink* tile) override { player_.SetTile(tile); }
  void SetBoardSlot(int slot) override { player_.SetBoardSlot(slot); }
  void SetChannelInfo(const PTTChannelInfo& channel) override { player_.SetChannelInfo(channel); }
  void Start() override { player_.Start(); }
  void ReconStop() override { player_.ReconStop(); }
  void Stop() override { player_.Stop(); }
  void SetMute(int mute) override { player_.SetMute(mute); }
  int GetVolume() override { return player_.GetVolume(); }
  ChannelStatus GetChannelStatus() override { return player_.GetChannelStatus(); }

 private:
  PlayerInstance player_;
};
