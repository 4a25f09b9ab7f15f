// CHalvexPCReceiverDlg: the program's main window. A top bar (the user's
// name, settings and log-out), the channel board in the middle and a
// bottom bar (emergency talk, select-all, the talk-time counter). It
// restores and saves its placement, hands the channel configuration to the
// board, turns the talk key and the emergency button into the board's lock
// orders, logs out and in again, and on closing shows the closing notice,
// saves its placement and ends the board, the engine module, the clean-up
// and the shared HTTP worker, in that order.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

#include "app/login/auth_dlg.h"
#include "app/main/clip_cleanup.h"
#include "app/main/demo_run.h"
#include "app/main/main_board.h"
#include "app/main/main_window_rules.h"
#include "app/main/talk_key_router.h"
#include "app/skin/bitmap_buttons.h"
#include "app/skin/label.h"
#include "app/skin/main_skin_dialog.h"
#include "app/skin/xskin_button.h"

class CExitDlg;

class CHalvexPCReceiverDlg : public CMainSkinDialog, public MainBoardOwner {
 public:
  explicit CHalvexPCReceiverDlg(const LoginEnvironment& env);
  ~CHalvexPCReceiverDlg() override;

  void SetChannelXml(const CString& xml) { channel_xml_ = xml; }
  // The board the window hosts (before OnInitDialog); without one the
  // window makes the program's board (ChannelBoardHost).
  void SetBoard(std::unique_ptr<MainBoard> board) { board_ = std::move(board); }
  // How notices are shown (a modal CNotification; tests replace it).
  std::function<int(const CString& title, const CString& message)> show_notice;
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  // Device changes go to the board before the usual handling.
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  void OnOK() override {}
  void OnCancel() override {}

  // MainBoardOwner (called by the board on the main thread).
  void OnFaildConnecting(const CString& failure) override;
  void OnFailRequest(int code) override;
  void OnXmlParse(int code) override;

  // Closing: Close saves the placement and ends the modal loop (the notice
  // is up already); Shutdown, once the loop has returned, shows the notice
  // when the loop ended on a quit (a signal), then ends the board, the HTTP
  // worker and the window's threads. Each runs once.
  void Close();
  void Shutdown();
  void SaveSettings();
  // The modal loop's end destroys the window through this: a loop ended by
  // a quit (SIGTERM, SIGINT) saves the placement here, while the window
  // still has its place, as a close by the close box does in Close.
  BOOL DestroyWindow() override;

  // For tests and the program: the parts by what they are.
  MainBoard* Board() { return board_.get(); }
  CExitDlg* ExitNotice() { return exit_dlg_.get(); }
  AuthDlg2* Relogin() { return relogin_.get(); }
  CWnd& EmergencyButton() { return emergency_; }
  CWnd& SelectAllButton() { return select_all_; }
  CLabel& Counter() { return tot_count_; }
  const TalkKeyRouter& TalkKey() const { return talk_; }
  // The emergency button's bitmap set: talking or normal.
  EmergencyFace EmergencyButtonFace() const { return emergency_face_; }
  bool closed() const { return closed_; }

  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint pt);
  afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimised);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnClose();
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
  afx_msg void OnBnClickedButtonNewSetting();
  afx_msg void OnBnClickedButtonLogout();
  afx_msg void OnBnClickedSelectAllButton();
  afx_msg LRESULT OnAuthDlgOK(WPARAM, LPARAM);
  afx_msg LRESULT OnAuthDlgCancel(WPARAM, LPARAM);
  afx_msg LRESULT OnSelectAllOff(WPARAM, LPARAM);
  afx_msg LRESULT OnEmergencyOn(WPARAM, LPARAM);
  afx_msg LRESULT OnEmergencyCountOn(WPARAM, LPARAM);
  afx_msg LRESULT OnEmergencyTOTOn(WPARAM, LPARAM);
  afx_msg LRESULT OnEmergencyUnLockedOn(WPARAM, LPARAM);
  afx_msg LRESULT OnDuplicatedLogin(WPARAM, LPARAM);
  afx_msg LRESULT OnKeypadDown(WPARAM, LPARAM);
  afx_msg LRESULT OnKeypadUp(WPARAM, LPARAM);
  afx_msg LRESULT OnFailedConnecting(WPARAM, LPARAM) { return 0; }
  afx_msg LRESULT OnChannelInfo(WPARAM, LPARAM);
  afx_msg LRESULT OnBnClickedButtonSetting(WPARAM, LPARAM);

 protected:
  void OnBoxReleased(int box) override;

 private:
  void CreateControls();
  void LayoutControls();
  void RestorePlacement();
  void PlaceBoard();
  void ReadTexts();
  // type: the notice's button set (3: OK only, 4: OK and Cancel).
  int ShowNotice(const CString& title, const CString& message, int type = 3);
  void Apply(const TalkEffects& effects);
  void SetEmergencyFace(EmergencyFace face);
  void ShowClosingNotice();
  void PaintNameFrameInto(CDC* dc, CWnd* field);
  // The bottom bar's rows behind a control on it, into the control's DC.
  void PaintBottomBarInto(CDC* dc, CWnd* control);
  // WS_CLIPCHILDREN and WS_CLIPSIBLINGS on the window, the board and the
  // board's tiles: off while maximised.
  void SetClipStyles(bool on);

  LoginEnvironment env_;
  CString channel_xml_;
  CFont name_font_;
  CBitmap top_bar_, name_mid_, name_left_, name_right_, bottom_bar_;
  int bottom_offset_ = 0, top_offset_ = 0;
  std::unique_ptr<MainBoard> board_;
  std::unique_ptr<CExitDlg> exit_dlg_;
  std::unique_ptr<AuthDlg2> relogin_;
  HMODULE engine_ = nullptr;
  CBrush counter_brush_;
  CString data10_, data11_, data12_, data15_, data40_;
  bool duplicate_shown_ = false;
  bool started_ = false;
  bool relayout_ = true;
  bool closed_ = false;
  bool shut_down_ = false;
  CRect client_;
  CSize window_size_{kMainDefaultWidth, kMainDefaultHeight};
  WheelAccumulator wheel_;
  TalkKeyRouter talk_;
  EmergencyFace emergency_face_ = EmergencyFace::kNormal;
  DemoRun demo_;
  int demo_shots_ = 0;
  std::deque<TalkOrder> paced_;  // multi-channel orders, one per timer tick
  ClipCleanup cleanup_;
  // The settings poster: a short thread that waits 100 ms and posts
  // ON_SETTING; one click opens one dialog.
  std::thread poster_;
  std::atomic<bool> poster_running_{false};

  CEdit name_;
  CxBitmapButtonHover setting_, logout_, emergency_;
  CxSkinButton select_all_;
  CLabel tot_count_, tot_caption_;
  CStatic picture_;
  DECLARE_MESSAGE_MAP()
};
