/*
 * Turns session events into messages that the tile's window handles later, so texts and channel
 * records travel as heap copies instead of pointers into the caller's data. Without a window, each
 * post is dropped.
 */
#include "app/session/tile_link.h"

#include "app/session/session_codes.h"
#include "platform/ui/window.h"

void WindowTileLink::Post(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (tile_ != nullptr) PostMessageA(tile_, message, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam));
}

void WindowTileLink::PostError(const CString& code, const CString& text) {
  // Checked before anything is allocated: Win32 does not treat a null window as a failure but
  // queues the message to the calling thread, so the copies would have no owner.
  if (tile_ == nullptr) return;
  auto* c = new CString(code);
  auto* t = new CString(text);
  if (!PostMessageA(tile_, ON_TILE_ERROR, reinterpret_cast<WPARAM>(c), reinterpret_cast<LPARAM>(t))) {
    delete c;
    delete t;
  }
}

void WindowTileLink::PostReconnect(const PTTChannelInfo& channel) {
  if (tile_ == nullptr) return;
  auto* copy = new PTTChannelInfo(channel);
  if (!PostMessageA(tile_, ON_RECONNECT, reinterpret_cast<WPARAM>(copy), 0)) delete copy;
}
