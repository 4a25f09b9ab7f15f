// The PTT window on the off-screen display over a session without an engine:
// the test plays the engine by calling the session's callbacks, as the
// engine's event thread would, and pumps the window's messages.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/ptt/ptt_dlg.h"
#include "app/ptt/ptt_ids.h"
#include "app/skin/tests/skin_test.h"
#include "common/dll_invoker.h"
#include "platform/core/clock.h"

namespace ptt_test {

struct Posted {
  unsigned message;
  std::uintptr_t wparam;
  std::intptr_t lparam;
};

class RecordingTile : public TileLink {
 public:
  void Post(unsigned m, std::uintptr_t w, std::intptr_t l) override;
  void PostError(const CString& code, const CString&) override;
  void PostReconnect(const PTTChannelInfo& channel) override;
  std::vector<Posted> Take();
  int Count(unsigned message);

 private:
  std::mutex mutex_;
  std::vector<Posted> posted_;
};

class RecordingBoard : public BoardLink {
 public:
  void Post(unsigned m, std::uintptr_t w, std::intptr_t l) override;
  void PostChannel(unsigned m, const PTTChannelInfo& channel) override;
  int Count(unsigned message);
  std::vector<unsigned> Messages();
  void Clear();
  CString LastChannelId();

 private:
  std::mutex mutex_;
  std::vector<unsigned> messages_;
  CString lastChannel_;
};

class RecordingChatStore : public ChatStore {
 public:
  bool InsertChat(const ChatMessageInfo& row) override {
    rows.push_back(row);
    return true;
  }
  std::vector<ChatMessageInfo> rows;
};

// A channel, its session without an engine, and its PTT window, shown.
class PttWindowTest : public corvala::skin::testing::SkinTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The engine's events, as its event thread would deliver them.
  void Started();
  void Joined(const char* id, const char* name, int count);
  void Locked(const char* id, const char* name, const char* location);
  void Unlocked(const char* id, const char* name);
  // Pumps the window's messages (its inbox included).
  void Pump();
  // Sends a message through the window's pre-translation and, unless it was
  // taken there, to its target.
  void Input(HWND target, UINT msg, WPARAM wp, LPARAM lp);
  std::string Shot(const std::string& name);

  PTTChannelInfo channel_;
  zelbase::DllInvoker no_engine_;
  std::unique_ptr<PlayerInstance> player_;
  std::unique_ptr<PTTDlg> dlg_;
  RecordingTile tile_;
  RecordingBoard board_;
  RecordingChatStore chats_;
};

// The window with the layer's clock replaced by a test clock, which the
// talk-time countdown sleeps on.
class PttWindowOnTestClock : public PttWindowTest {
 protected:
  void SetUp() override {
    clock_.install();
    PttWindowTest::SetUp();
  }
  void TearDown() override {
    PttWindowTest::TearDown();
    clock_.uninstall();
  }
  // Moves the test clock once the countdown waits on it, then pumps until
  // the label shows text (bounded in real time).
  bool AdvanceUntilLabel(std::uint64_t ms, const char* text) {
    if (!clock_.wait_for_sleepers(1)) return false;
    clock_.advance(ms);
    for (int i = 0; i < 500; ++i) {
      Pump();
      if (dlg_->LabelText(IDC_TOT_COUNT) == CString(text)) return true;
      usleep(2000);
    }
    return false;
  }
  platform::TestClock clock_;
};

}  // namespace ptt_test
