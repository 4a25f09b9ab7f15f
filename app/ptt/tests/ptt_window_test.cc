/*
 * Builds a live PTT window over a session with no engine and records what the window sends out.
 * SetUp wires session, window and recording links together. A test then raises session callbacks,
 * calls Pump so the window handles them, and checks the labels or the recorded messages. The
 * recorders guard their lists with a mutex, so posts may come from another thread while the test
 * reads.
 */
#include "app/ptt/tests/ptt_window_test.h"

#include "app/session/session_account.h"
#include "app/skin/label.h"

namespace ptt_test {

void RecordingTile::Post(unsigned m, std::uintptr_t w, std::intptr_t l) {
  std::lock_guard<std::mutex> hold(mutex_);
  posted_.push_back({m, w, l});
}
// Both texts are dropped and only the number is kept, so Count can find it. Post takes the mutex,
// which is not recursive, so it must not be held here.
void RecordingTile::PostError(const CString&, const CString&) { Post(12139, 0, 0); }
void RecordingTile::PostReconnect(const PTTChannelInfo&) { Post(12140, 0, 0); }
std::vector<Posted> RecordingTile::Take() {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<Posted> out;
  // Swapping under the lock empties the record, so each post is handed out once.
  out.swap(posted_);
  return out;
}
int RecordingTile::Count(unsigned message) {
  std::lock_guard<std::mutex> hold(mutex_);
  int n = 0;
  for (const Posted& p : posted_) n += p.message == message;
  return n;
}

void RecordingBoard::Post(unsigned m, std::uintptr_t, std::intptr_t) {
  std::lock_guard<std::mutex> hold(mutex_);
  messages_.push_back(m);
}
void RecordingBoard::PostChannel(unsigned m, const PTTChannelInfo& channel) {
  std::lock_guard<std::mutex> hold(mutex_);
  messages_.push_back(m);
  lastChannel_ = channel.ID;
}
int RecordingBoard::Count(unsigned message) {
  std::lock_guard<std::mutex> hold(mutex_);
  int n = 0;
  for (unsigned m : messages_) n += m == message;
  return n;
}
std::vector<unsigned> RecordingBoard::Messages() {
  std::lock_guard<std::mutex> hold(mutex_);
  return messages_;
}
void RecordingBoard::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  // The last channel ID is kept; only the message list starts afresh.
  messages_.clear();
}
CString RecordingBoard::LastChannelId() {
  std::lock_guard<std::mutex> hold(mutex_);
  return lastChannel_;
}

void PttWindowTest::SetUp() {
  // The counter face the program sets at start-up.
  corvala::skin::set_digital_font_face("DSEG7 Classic");
  SessionAccount account;
  // Tests raise events under this ID to act as the window's own user.
  account.userId = "me01";
  account.userName = "Dana Field";
  account.serverVersion = "1.4";
  account.textChatOption = "true";
  SetSessionAccount(account);

  channel_.ID = "40017";
  channel_.No = "17";
  channel_.Name = "Dispatch North";
  channel_.TOT = "30";
  channel_.recordable = "true";
  channel_.private_ = "true";
  channel_.leader = "yes";
  channel_.textChatEnable = "true";
  channel_.configured = true;

  player_ = std::make_unique<PlayerInstance>(no_engine_);
  player_->SetChannelInfo(channel_);
  // The window gets a raw pointer to the session, so the session must exist first and outlive it.
  dlg_ = std::make_unique<PTTDlg>(player_.get(), &no_engine_, nullptr);
  player_->SetPttWindow(dlg_.get());
  dlg_->SetTileLink(&tile_);
  dlg_->SetBoardLink(&board_);
  dlg_->SetChatStore(&chats_);
  ASSERT_TRUE(dlg_->CreateHidden(nullptr));
  dlg_->SetBoardIndex(0);
  dlg_->ShowChatTab();
  dlg_->ShowWindow(SW_SHOW);
  Pump();
}

void PttWindowTest::TearDown() {
  // Detach first, so the session holds no pointer to a destroyed window.
  player_->SetPttWindow(nullptr);
  dlg_.reset();
  player_.reset();
  corvala::skin::testing::pump();
}

void PttWindowTest::Started() { player_->OnStarted(0, 0, 0, nullptr, nullptr); }
void PttWindowTest::Joined(const char* id, const char* name, int count) {
  player_->OnChannelJoined(id, name, count, 1);
}
void PttWindowTest::Locked(const char* id, const char* name, const char* location) {
  AudioInfo audio{};
  player_->OnChannelLocked(id, name, location, "", true, nullptr, &audio, false);
}
void PttWindowTest::Unlocked(const char* id, const char* name) { player_->OnChannelUnLocked(id, name, true); }

void PttWindowTest::Pump() {
  corvala::skin::testing::pump();
  // Draining may post further messages, hence the second pump.
  dlg_->DrainEvents();
  corvala::skin::testing::pump();
}

void PttWindowTest::Input(HWND target, UINT msg, WPARAM wp, LPARAM lp) {
  MSG m = corvala::skin::testing::message(target, msg, wp, lp);
  if (!dlg_->PreTranslateMessage(&m)) ::SendMessageA(target, msg, wp, lp);
}

std::string PttWindowTest::Shot(const std::string& name) {
  // Events still queued are handled first, so the picture shows their effect.
  Pump();
  return corvala::skin::testing::screenshot(dlg_->m_hWnd, name);
}

}  // namespace ptt_test
