/*
 * Loads the engine module once and hands out callbacks that build each slot's session and PTT
 * window over it.
 */
#include "app/board/player_session.h"

#include "app/board/ptt_dlg_window.h"

EngineSlotFactory::EngineSlotFactory(ClipStore* clips, ConnectedChannelStore* connected, const char* module)
    : clips_(clips), connected_(connected) {
  module_.load(module);
}

SlotFactory EngineSlotFactory::Factory() {
  SlotFactory factory;
  factory.session = [this](int) -> std::unique_ptr<ChannelSession> {
    return std::make_unique<PlayerSession>(module_, clips_, connected_);
  };
  factory.window = [this](ChannelSession& session, HWND board) -> std::unique_ptr<SlotPttWindow> {
    // A session of another type gives null here, and the window is then made without a player.
    auto* player = dynamic_cast<PlayerSession*>(&session);
    return std::make_unique<PttDlgWindow>(player ? &player->player() : nullptr, &module_, board, db_, login_);
  };
  return factory;
}
