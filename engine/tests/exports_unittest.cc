// Links against libzarn2.so itself, not the engine's static library: every
// facade method the program calls must be exported from the shared file.
// A method left out fails the link of this test.
#include <gtest/gtest.h>

#include "engine/brivon_player.h"

namespace {

TEST(Exports, FacadeMethodsAreCallableThroughTheSharedLibrary) {
  BrivonPlayer* player = BrivonPlayerCreate();
  ASSERT_NE(player, nullptr);
  EXPECT_NE(player->GetVersion(), nullptr);
  player->SetKVRmodel(static_cast<_KVRModel>(400));
  // Without a live session the relay requests answer false and send nothing.
  EXPECT_FALSE(player->JoinChannel("ua", "Alice"));
  EXPECT_FALSE(player->JoinChannel2("ua", "Alice", "1.4"));
  EXPECT_FALSE(player->RequestChannelLock("ua", "Alice", "", ""));
  EXPECT_FALSE(player->LeaveChannel("ua", "Alice", 0));
  EXPECT_FALSE(player->SendMessageToAll("ua", "Alice", "hello"));
  BrivonPlayerDestroy(player);
}

}  // namespace
