// ChannelListBoard: the stand-in for the channel board until the board
// window is wired into the main window. It takes the channel configuration
// as the board does (parse, failure call-backs, leader check, the user's
// name, the custom-sound check) and shows the configured channels as a
// grid of read-only tiles; it connects none of them, so the talk key finds
// no slot to act on.
#pragma once

#include <memory>
#include <vector>

#include "app/main/custom_sounds.h"
#include "app/main/main_board.h"
#include "app/records/channel_records.h"

class ChannelListBoard : public CDialogEx, public MainBoard {
 public:
  explicit ChannelListBoard(MainBoardOwner* owner);
  ~ChannelListBoard() override;


  // MainBoard
  bool CreateIn(CWnd* parent) override;
  CWnd* Window() override { return this; }
  void SetChannelInfo(const CString& xml) override;
  void Disconnect() override;
  void SetListButtons(bool) override {}
  void LayoutTiles() override;
  void SetDeviceChanged() override {}
  std::vector<TalkSlot> TalkSlots() override { return std::vector<TalkSlot>(32); }
  void Order(const TalkOrder&) override {}
  void SelectAll(bool) override {}
  void GetScroll(int& pos, int& min, int& max) override;
  void SetScroll(int pos) override;
  void Shutdown() override;

  const std::vector<PTTChannelInfo>& Channels() const { return channels_; }

  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);

 private:
  void DrawTile(CDC& dc, const CRect& r, const PTTChannelInfo& c);
  int Columns() const;

  MainBoardOwner* owner_;
  std::vector<PTTChannelInfo> channels_;
  int scroll_ = 0;  // first tile row shown
  CFont name_font_, small_font_;
  std::unique_ptr<CustomSoundDownload> sounds_;
  DECLARE_MESSAGE_MAP()
};
