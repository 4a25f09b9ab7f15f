// What the main window needs of the channel board: give it the channel
// configuration, disconnect at log-out, lay out its tiles, scroll, and the
// slots the talk key acts on. The program's board is ChannelBoardHost over
// app/board's ChannelBorderDlg; tests give the window a board of their own.
#pragma once

#include <vector>

#include "app/main/talk_key_router.h"
#include "platform/ui/afxwin.h"

class MainBoard {
 public:
  virtual ~MainBoard() = default;
  // Makes the board's window as a child of the main window.
  virtual bool CreateIn(CWnd* parent) = 0;
  virtual CWnd* Window() = 0;
  // Parses and shows the configuration (main thread).
  virtual void SetChannelInfo(const CString& xml) = 0;
  // Disconnects every channel; returns at once (the slots stop on their
  // own threads).
  virtual void Disconnect() = 0;
  virtual void SetListButtons(bool show) = 0;
  virtual void LayoutTiles() = 0;
  virtual void SetDeviceChanged() = 0;
  // The 32 slots as the talk key sees them, and an order for one slot's
  // PTT window.
  virtual std::vector<TalkSlot> TalkSlots() = 0;
  virtual void Order(const TalkOrder& order) = 0;
  // Select-all: every tile selects itself, or none is selected.
  virtual void SelectAll(bool select) = 0;
  // The vertical scroll position and range of the tiles.
  virtual void GetScroll(int& pos, int& min, int& max) = 0;
  virtual void SetScroll(int pos) = 0;
  // Stops everything before the window goes (blocks until the slots ended).
  virtual void Shutdown() = 0;
};

// The main window's side, which the board calls on the main thread while
// it takes a configuration.
class MainBoardOwner {
 public:
  virtual ~MainBoardOwner() = default;
  virtual void OnFaildConnecting(const CString& failure) = 0;
  virtual void OnFailRequest(int code) = 0;
  virtual void OnXmlParse(int code) = 0;
};
