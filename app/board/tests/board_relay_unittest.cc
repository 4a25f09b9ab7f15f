// The board on the real engine against the relay stand-in: a channel
// connected through the board, the relay dropping its connection, the tile
// showing the reconnect and then the channel connected again with its
// session running and the user a member of the channel once more.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/board/player_session.h"
#include "app/board/tests/board_fixture.h"
#include "app/session/session_account.h"
#include "tests/peers/relay_stand_in_process.h"

namespace board_test {
namespace {

// Each test gets its own relay process and its own loaded engine module. SetUp starts the relay,
// stores the account and loads the engine before the test opens the board, and a fatal assertion
// there skips the test body but still runs TearDown.
class BoardRelayTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("ZARN_SYNTHETIC_DEVICES", "1", 1);
    relay_ = std::make_unique<peers::RelayStandInProcess>(BOARD_RELAY_SCRIPT, 120,
                                                          std::vector<std::string>{"--channel", "ch1"}, 15000, true);
    ASSERT_GT(relay_->port(), 0);
    SessionAccount account;
    account.userId = "me01";
    account.userName = "Dana Field";
    account.serverVersion = "1.5";
    account.token = "tok";
    SetSessionAccount(account);
    engine_ = std::make_unique<EngineSlotFactory>(nullptr, nullptr, BOARD_BIN_DIR "/libzarn2.so");
    ASSERT_TRUE(engine_->loaded());
    // Set before Open(), because the board builds its slots' sessions and windows through this
    // factory.
    env_.factory = engine_->Factory();
  }
  void TearDown() override {
    // The reverse of SetUp: the base fixture ends while the engine and the relay still exist, then
    // the engine goes before the relay it talks to.
    BoardTest::TearDown();
    engine_.reset();
    relay_.reset();
  }
  // A slot without a session, or with one of another type, gives a null cast and counts as not
  // running, so this can be polled at any moment.
  bool Running(int i) {
    auto* session = dynamic_cast<PlayerSession*>(Slot(i).session());
    return session != nullptr && session->player().GetChannelStatus().connected;
  }
  // The spaces around the id make it match whole names only: "me01" is not found in a reply that
  // holds just "me012". The space added to the reply lets the last name match.
  bool Member(const std::string& id) {
    const std::string members = relay_->Control("members ch1");
    return (members + " ").find(" " + id + " ") != std::string::npos;
  }

  std::unique_ptr<peers::RelayStandInProcess> relay_;
  std::unique_ptr<EngineSlotFactory> engine_;
};

TEST_F(BoardRelayTest, ATileReconnectsAfterTheRelayDropsTheConnection) {
  ChannelBorderDlg& board = Open();
  const std::string channel = "<Channel leader=\"yes\" TOT=\"60\"><ID>ch1</ID><No>1</No><Name>Dispatch North</Name><URL>" +
                              relay_->Url("ch1") + "</URL></Channel>";
  board.SetChannelInfo(PlainConfig(channel).c_str());
  ASSERT_TRUE(PumpUntil([&] { return Tile(0).model().connected() && Running(0) && Member("me01"); },
                        std::chrono::seconds(30)))
      << "never connected";
  Shot(Tile(0).m_hWnd, "relay_tile_connected");

  ASSERT_EQ(relay_->Control("drop ch1"), "ok drop 1");
  // The reconnect look has to be seen before the next wait for a connection, which could otherwise
  // pass on the state from before the drop.
  ASSERT_TRUE(PumpUntil([&] { return Tile(0).model().reconnecting(); }, std::chrono::seconds(30)))
      << "no reconnect look";
  EXPECT_FALSE(Tile(0).model().connected());
  EXPECT_FALSE(Tile(0).IsControlShown(IDC_TILE_OPEN));
  EXPECT_STREQ(Tile(0).ControlText(IDC_TILE_TITLE), "Dispatch North") << "the reconnect look keeps the channel's name";
  Shot(Tile(0).m_hWnd, "relay_tile_reconnecting");

  // The PTT window's countdown asks the tile to connect again.
  ASSERT_TRUE(PumpUntil([&] { return Tile(0).model().connected() && Running(0) && Member("me01"); },
                        std::chrono::seconds(30)))
      << "never connected again";
  EXPECT_TRUE(Tile(0).IsControlShown(IDC_TILE_OPEN));
  EXPECT_STREQ(Tile(0).ControlText(IDC_TILE_TITLE), "Dispatch North");
  EXPECT_TRUE(board.chosen().HasItem("ch1"));
  Shot(Tile(0).m_hWnd, "relay_tile_reconnected");
}

}  // namespace
}  // namespace board_test
