// The TileLink of the program: messages posted to the tile's window. A
// posted payload (error texts, the channel record of a reconnect) belongs
// to the tile once the post succeeds, which frees it; a post that fails
// (the tile is gone) frees it here.
#pragma once

#include "app/session/session_links.h"

class WindowTileLink : public TileLink {
 public:
  explicit WindowTileLink(HWND tile = nullptr) : tile_(tile) {}
  void SetWindow(HWND tile) { tile_ = tile; }

  void Post(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) override;
  // ON_TILE_ERROR: wParam and lParam are new CString copies of code and text.
  void PostError(const CString& code, const CString& text) override;
  // ON_RECONNECT: wParam is a new PTTChannelInfo copy, lParam 0.
  void PostReconnect(const PTTChannelInfo& channel) override;

 private:
  HWND tile_;
};
