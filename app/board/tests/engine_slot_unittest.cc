// Slots over the real engine module: each slot's session gets an engine
// object of its own, and a disconnect of a session that never started
// comes back.
#include <gtest/gtest.h>

#include "app/board/player_session.h"
#include "app/board/ptt_instance.h"

namespace {

TEST(EngineSlotTest, SlotsMakeTheirEngineObjectsAndStopCleanly) {
  EngineSlotFactory engine(nullptr, nullptr);
  ASSERT_TRUE(engine.loaded());
  const SlotFactory factory = engine.Factory();
  std::vector<std::unique_ptr<PTTInstance>> slots;
  for (int i = 0; i < 4; ++i) slots.push_back(std::make_unique<PTTInstance>(factory, i, nullptr));
  for (auto& slot : slots) {
    auto* session = dynamic_cast<PlayerSession*>(slot->session());
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->player().HasEngine());
    EXPECT_FALSE(slot->Connect());  // no configured channel: nothing starts
    slot->Disconnect();
  }
  for (auto& slot : slots) slot->JoinDisconnect();
  slots.clear();
}

TEST(EngineSlotTest, AMissingEngineModuleLeavesSlotsWithoutAnEngine) {
  EngineSlotFactory engine(nullptr, nullptr, "no-such-engine.dll");
  EXPECT_FALSE(engine.loaded());
  PTTInstance slot(engine.Factory(), 0, nullptr);
  EXPECT_FALSE(dynamic_cast<PlayerSession*>(slot.session())->player().HasEngine());
  slot.Disconnect();
  slot.JoinDisconnect();
}

}  // namespace
