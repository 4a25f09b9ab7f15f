#include "app/board/tile_mailbox.h"

#include "app/board/board_messages.h"
#include "platform/ui/window.h"

// A mailbox holds only what was posted and not yet taken; a tile takes one
// payload per message, so the queues stay as short as the message queue.
template <class T>
void TileMailbox::Deliver(std::deque<T>& queue, T item, unsigned message, WPARAM wparam) {
  HWND hwnd = hwnd_.load();
  if (hwnd == nullptr) return;
  // The post is made under the lock, so that a post that fails takes back
  // its own payload and not one another thread queued meanwhile (a post
  // never waits for the UI thread).
  std::lock_guard<std::mutex> hold(mutex_);
  queue.push_back(std::move(item));
  if (!::PostMessageA(hwnd, message, wparam, 0)) queue.pop_back();
}

void TileMailbox::Post(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (HWND hwnd = hwnd_.load()) ::PostMessageA(hwnd, message, wparam, lparam);
}

void TileMailbox::PostError(const CString& code, const CString& text) {
  Deliver(errors_, Error{code, text}, ON_TILE_ERROR, 0);
}

void TileMailbox::PostReconnect(const PTTChannelInfo& channel) {
  Deliver(reconnects_, channel, ON_RECONNECT, 0);
}

void TileMailbox::PostReply(ReplyKind kind, int status, std::string body) {
  if (kind == ReplyKind::otp) {
    Deliver(otp_replies_, Reply{status, std::move(body)}, ON_OTP, 0);
  } else {
    Deliver(url_replies_, Reply{status, std::move(body)}, ON_OTPURL, static_cast<WPARAM>(status));
  }
}

namespace {

template <class T>
std::optional<T> TakeFront(std::mutex& mutex, std::deque<T>& queue) {
  std::lock_guard<std::mutex> hold(mutex);
  if (queue.empty()) return std::nullopt;
  T item = std::move(queue.front());
  queue.pop_front();
  return item;
}

}  // namespace

std::optional<TileMailbox::Error> TileMailbox::TakeError() { return TakeFront(mutex_, errors_); }
std::optional<PTTChannelInfo> TileMailbox::TakeReconnect() { return TakeFront(mutex_, reconnects_); }
std::optional<TileMailbox::Reply> TileMailbox::TakeReply(ReplyKind kind) {
  return TakeFront(mutex_, kind == ReplyKind::otp ? otp_replies_ : url_replies_);
}

void TileMailbox::DropReplies() {
  std::lock_guard<std::mutex> hold(mutex_);
  otp_replies_.clear();
  url_replies_.clear();
}
