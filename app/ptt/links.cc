/*
 * Passes messages to the board's window by posting, so the caller never waits for the board; with
 * a null handle both methods do nothing.
 */
#include "app/ptt/links.h"

#include "platform/ui/window.h"

void WindowBoardLink::Post(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (board_ != nullptr) ::PostMessageA(board_, message, wparam, lparam);
}

void WindowBoardLink::PostChannel(unsigned message, const PTTChannelInfo& channel) {
  if (board_ == nullptr) return;
  auto* copy = new PTTChannelInfo(channel);
  if (!::PostMessageA(board_, message, reinterpret_cast<WPARAM>(copy), 0)) delete copy;
}
