// TileMailbox: how other threads reach a tile. The channel session's
// thread, its reconnect countdown and the HTTP worker put their payloads
// (error texts, channel records, web replies) into the mailbox and post a
// bare message; the tile takes them out on the UI thread. The mailbox
// belongs to the slot and outlives the tile and the session, so a payload
// sent to a tile that is gone stays in the mailbox and is freed with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "app/records/channel_records.h"
#include "app/session/session_links.h"
#include "platform/ui/ui_types.h"

class TileMailbox : public TileLink {
 public:
  enum class ReplyKind { otp, otpUrl };
  struct Error {
    CString code, text;
  };
  struct Reply {
    int status = 0;
    std::string body;
  };

  // The tile's window; null while there is none (posts are dropped).
  void SetWindow(HWND hwnd) { hwnd_.store(hwnd); }
  HWND Window() const { return hwnd_.load(); }

  // TileLink (any thread).
  void Post(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) override;
  void PostError(const CString& code, const CString& text) override;
  void PostReconnect(const PTTChannelInfo& channel) override;
  // A web reply, from the HTTP worker's callback; posts ON_OTP or ON_OTPURL.
  void PostReply(ReplyKind kind, int status, std::string body);

  // The UI thread takes the oldest payload of its message.
  std::optional<Error> TakeError();
  std::optional<PTTChannelInfo> TakeReconnect();
  std::optional<Reply> TakeReply(ReplyKind kind);
  // Lets go of the web replies not yet taken (their messages then find
  // nothing).
  void DropReplies();

 private:
  // Queues and posts under the lock; a post that fails takes its payload
  // back out.
  template <class T>
  void Deliver(std::deque<T>& queue, T item, unsigned message, WPARAM wparam);

  std::atomic<HWND> hwnd_{nullptr};
  std::mutex mutex_;
  std::deque<Error> errors_;
  std::deque<PTTChannelInfo> reconnects_;
  std::deque<Reply> otp_replies_;
  std::deque<Reply> url_replies_;
};
