#include "app/board/player_session.h"

EngineSlotFactory::EngineSlotFactory(ClipStore* clips, ConnectedChannelStore* connected, const char* module)
    : clips_(clips), connected_(connected) {
  module_.load(module);
}

SlotFactory EngineSlotFactory::Factory() {
  SlotFactory factory;
  factory.session = [this](int) -> std::unique_ptr<ChannelSession> {
    return std::make_unique<PlayerSession>(module_, clips_, connected_);
  };
  return factory;
}
