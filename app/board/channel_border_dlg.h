// ChannelBorderDlg: the channel board in the middle of the main window. It
// owns 32 slots with their tiles, takes the channel configuration from the
// main window, parses it, checks the minimum version, lets the user choose
// the channels and connects channel i on slot i; it lays the tiles out in
// pages, handles the tiles' and PTT windows' messages about channels and
// relays their indications to the main window. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "app/board/board_environment.h"
#include "app/board/board_layout.h"
#include "app/board/channel_config.h"
#include "app/board/ptt_channel_list.h"
#include "app/skin/skin_dialog.h"
#include "app/skin/skin_scroll_bar.h"

class PTTInstance;

class ChannelBorderDlg : public CSkinDialog {
 public:
  ChannelBorderDlg(CWnd* parent, BoardEnvironment* env);
  ~ChannelBorderDlg() override;

  BOOL CreateBoard(CWnd* parent);
  void SetChannelInfo(const CString& text);
  void Disconnect();
  bool LayoutTiles();
  PTTInstance* GetPTTInstance(int index) const;
  void SetListButtons(bool on);

  // What the tests look at.
  PTTChannelList& configured() { return all_; }
  PTTChannelList& chosen() { return chosen_; }
  int leaderCount() const { return leaderCount_; }
  const CString& errorCode() const { return errorCode_; }
  const BoardLayout& layout() const { return layout_; }
  CSkinScrollBar& scrollBar() { return scroll_; }

  BOOL OnInitDialog() override;

 protected:
  LRESULT OnChannelInfo(WPARAM, LPARAM);
  LRESULT ChannelDisconnect(WPARAM w, LPARAM);
  LRESULT ChannelReConnect(WPARAM w, LPARAM);
  LRESULT ChannelConnectFail(WPARAM w, LPARAM);
  LRESULT ChannelSelect(WPARAM w, LPARAM);
  LRESULT ChannelEmergency(WPARAM w, LPARAM) { return Relay(ON_EMERGENCY_ON_MSG, w); }
  LRESULT ChannelEmergencyCount(WPARAM, LPARAM) { return Relay(ON_EMERGENCY_COUNT_ON_MSG, 0); }
  LRESULT ChannelEmergencyToT(WPARAM w, LPARAM) { return Relay(ON_EMERGENCY_TOT_ON_MSG, w); }
  LRESULT ChannelEmergencyUnlocked(WPARAM, LPARAM) { return Relay(ON_EMERGENCY_UNLOCKED_ON_MSG, 0); }
  LRESULT ChannelDuplicated(WPARAM w, LPARAM);
  LRESULT ChannelKeypadDown(WPARAM w, LPARAM) { return Relay(ON_KEYPAD_DOWN_MSG, w); }
  LRESULT ChannelKeypadUp(WPARAM w, LPARAM) { return Relay(ON_KEYPAD_UP_MSG, w); }
  afx_msg void OnVScroll(UINT code, UINT position, CScrollBar* bar);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnDestroy();
  afx_msg void OnSwallowCommand(UINT) {}
  DECLARE_MESSAGE_MAP()

 private:
  static constexpr UINT ON_EMERGENCY_ON_MSG = 2129;
  static constexpr UINT ON_EMERGENCY_COUNT_ON_MSG = 2130;
  static constexpr UINT ON_EMERGENCY_TOT_ON_MSG = 2131;
  static constexpr UINT ON_EMERGENCY_UNLOCKED_ON_MSG = 2132;
  static constexpr UINT ON_DUPLICATED_LOGIN_MSG = 2133;
  static constexpr UINT ON_KEYPAD_DOWN_MSG = 2134;
  static constexpr UINT ON_KEYPAD_UP_MSG = 2135;

  LRESULT Relay(UINT message, WPARAM w);
  static std::unique_ptr<PTTChannelInfo> TakeRecord(WPARAM w);
  LoginInfo Login() const;
  void SetLoggedIn(bool on);
  bool Parse();
  void ApplySlotRows(const ChannelConfig& config);
  bool VersionAllowsUse();
  PTTInstance* SlotShowing(const CString& id) const;
  bool ChooseChannels();
  void ReconnectNow(const CString& id);
  int StopConnectedSlots();

  BoardEnvironment* env_;
  CString errorCode_;
  CBitmap background_;
  CSkinScrollBar scroll_;
  int leaderCount_ = 0;
  CString updateTitle_, updateText_, busyText_;
  CString channelsTimestamp_;
  std::vector<std::unique_ptr<PTTInstance>> slots_;
  PTTChannelList chosen_;  // list A: the channels on the slots, in connect order
  PTTChannelList all_;     // list B: every configured channel, by number
  CString channelText_;
  BoardLayout layout_;
  std::optional<CString> pendingReconnect_;
};
