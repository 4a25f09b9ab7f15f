// ChannelSession over the program's PlayerInstance, which drives one engine
// object of the engine module, and EngineSlotFactory, which gives every slot
// of the board such a session and a PTTDlg as its PTT window.
#pragma once

#include <memory>

#include "app/board/slot_links.h"
#include "app/records/login_info.h"
#include "app/session/player_instance.h"
#include "common/dll_invoker.h"

class RecordDB;

class PlayerSession : public ChannelSession {
 public:
  PlayerSession(zelbase::DllInvoker& engine_module, ClipStore* clips, ConnectedChannelStore* connected)
      : player_(engine_module, clips) {
    player_.SetConnectedChannels(connected);
  }
  PlayerInstance& player() { return player_; }

  bool Initialize() override { return player_.Initialize(); }
  void SetPttWindow(PttWindow* window) override { player_.SetPttWindow(window); }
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

// Loads the engine module (libzarn2.so, found as the program finds its libraries) when made and
// frees it when destroyed; it must outlive the board that uses its factory.
class EngineSlotFactory {
 public:
  // clips and connected may be null (nothing recorded, no rows).
  EngineSlotFactory(ClipStore* clips, ConnectedChannelStore* connected, const char* module = "libzarn2.so");
  bool loaded() const { return module_.loaded(); }
  // What the PTT windows' tab pages list by: the record database (clips and
  // chat) and the program's login record. Before Factory(); both may stay null.
  void SetTabSources(RecordDB* db, SharedRecord<LoginInfo>* login) {
    db_ = db;
    login_ = login;
  }
  SlotFactory Factory();

 private:
  zelbase::DllInvoker module_;
  ClipStore* clips_;
  ConnectedChannelStore* connected_;
  RecordDB* db_ = nullptr;
  SharedRecord<LoginInfo>* login_ = nullptr;
};
