// What the PTT window reaches outside itself besides the session: the
// board (posted messages; the channel record goes as a copy the board takes
// over) and the clip and chat store. The board and tests give their own.
#pragma once

#include <cstdint>

#include "app/records/channel_records.h"
#include "platform/ui/ui_types.h"

class BoardLink {
 public:
  virtual ~BoardLink() = default;
  virtual void Post(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) = 0;
  // ON_CHANNEL_DISCONNECT, ON_CHANNEL_CONNECT_FAIL, ON_CHANNEL_DUPLICATED:
  // wParam is a PTTChannelInfo made with new, which the board deletes.
  virtual void PostChannel(unsigned message, const PTTChannelInfo& channel) = 0;
};

// A BoardLink that posts to a window. A copy the window queue refuses is
// deleted here; one still queued when the board window goes is the board's.
class WindowBoardLink : public BoardLink {
 public:
  explicit WindowBoardLink(HWND board) : board_(board) {}
  void Post(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) override;
  void PostChannel(unsigned message, const PTTChannelInfo& channel) override;

 private:
  HWND board_;
};

// The chat table, for the window's own join and leave notes and received
// chat lines.
class ChatStore {
 public:
  virtual ~ChatStore() = default;
  virtual bool InsertChat(const ChatMessageInfo& row) = 0;
};
