// PTTDlg: the PTT window of one channel slot. A modeless, fixed-size skinned
// window with the channel's name and number, the talk (PTT) button, the
// talker's name and position, the member count, the talk-time counter, the
// audio switch and volume, the map button, three tab buttons with their
// pages and two unread badges. It is also the session's PttWindow: every
// session call (from the engine's event thread, the lock worker or a
// watchdog) leaves a copy in the window's inbox and wakes the window, whose
// own thread handles it (ptt_dispatcher.cc). The countdowns and the map
// worker reach it the same way, by posted messages without addresses.
//
// Files: ptt_dlg.cc (set-up, showing and placing, tabs, audio),
// ptt_controls.cc (the controls and pages), ptt_talk.cc (talk controls),
// ptt_dispatcher.cc (session events, countdowns, reconnect, chat log),
// ptt_group.cc (group call), ptt_map.cc (map button; the view is
// map_view.cc). The decisions without a window are talk_key, talk_time,
// reconnect_policy, talker_position, member_list and ptt_button_view. The
// tab pages (app/ptt/tabs, PttTabSet) follow the window through
// PttTabEvents (tab_events.h).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "app/ptt/chat_log.h"
#include "app/ptt/links.h"
#include "app/ptt/member_list.h"
#include "app/ptt/notification.h"
#include "app/ptt/ptt_button_view.h"
#include "app/ptt/ptt_event_queue.h"
#include "app/ptt/tab_events.h"
#include "app/ptt/reconnect_policy.h"
#include "app/ptt/talk_key.h"
#include "app/ptt/talk_time.h"
#include "app/session/player_instance.h"
#include "app/session/ptt_worker_threads.h"
#include "app/skin/bitmap_buttons.h"
#include "app/skin/bitmap_slider.h"
#include "app/skin/label.h"
#include "app/skin/skin_button.h"
#include "app/skin/xskin_button.h"

class MapView;

// Where a window of width x height opens beside a tile on a display (screen
// coordinates): right of the tile where it fits, else left of it; level
// with the tile's top; always wholly on the display when it can be.
CPoint PlaceBeside(const RECT& tile, const RECT& display, int width, int height);

class PTTDlg : public CDialogEx, public PttWindow {
 public:
  // player may be null (a window without a session shows a disabled PTT
  // button). board: the window's parent, which gets its key messages unless
  // a BoardLink is set.
  PTTDlg(PlayerInstance* player, zelbase::DllInvoker* engineModule, CWnd* board);
  ~PTTDlg() override;

  // Creates the window hidden (template 154).
  BOOL CreateHidden(CWnd* parent);

  // Set by the slot before the window is used.
  void SetBoardIndex(int index) { boardIndex_ = index; }
  void SetOpenRecordTab(int open) { openRecordTab_ = open; }
  void SetTileLink(TileLink* tile) { tile_.store(tile); }
  void SetBoardLink(BoardLink* board) { boardLink_ = board; }
  void SetChatStore(ChatStore* store) { chatStore_ = store; }
  void SetChatLog(PttChatLog* log);  // null: the window's own log
  void SetMainWindow(HWND main) { mainWindow_ = main; }
  // The tile the window belongs to: its default place is beside the tile
  // (null: the main window's corner).
  void SetTileWindow(HWND tile) { tileWindow_ = tile; }
  // The three tab pages are children of this window; null keeps the
  // window's empty page.
  void SetTabPages(CWnd* record, CWnd* chat, CWnd* members);
  // The window's empty pages again, before the given pages are destroyed.
  void RemoveTabPages();
  // Where the window reports what its pages must follow (null: nowhere).
  void SetTabEvents(PttTabEvents* events) { tabEvents_ = events; }
  // The unread badges over the chat and record tab buttons; the pages
  // show, hide and number them.
  CWnd* ChatBadge() { return &chatBadge_; }
  CWnd* RecordBadge() { return &recordBadge_; }
  // Opens the map view at a position (a clip's position link).
  void OpenMapAt(const CString& latitude, const CString& longitude);

  // The board's and the tile's operations (main thread).
  void OnBnClickedButtonLock2();
  void OnBnClickedButtonUnLock2();
  void OnBnClickedButtonEMGLock();
  void OnBnClickedChannelViewLock();
  void OnBnClickedChannelViewUnlock();
  void ShowChatTab();
  void ShowRecordListTab();
  void SetAudioButton(bool checked);
  void SetAudioVolume(int value);
  // The members tab chose a member for a group call.
  void CreateGroupWith(const ChannelUserInfo& member);

  // PttWindow (any thread).
  // The video panel: the renderer draws a talker's video there, over the
  // tab pages, while it has a picture (create the window before the
  // session's Initialize, which hands this to the engine).
  HWND Handle() override { return videoHwnd_.load(); }
  void OnHistory(int code, const CString& text1, const CString& text2, int number) override;
  void SetLockValue(int value) override;
  void SetEmergencyLock(bool on) override { emergencyLock_.store(on); }
  bool TakeTotExpired(bool group) override;
  void OnSessionStarted() override;
  void StopReconnect() override;
  bool ChatTabOpen() override { return shown_.load() && !recordTabActive_.load() && selectedPage_.load() == 1; }
  void RecvChannelChat(const CString& text1, const CString& text2, const CString& text3) override;
  CString GroupLabelText() override;
  void ClipNotKept(const CString& text) override;

  // What the window shows, for its owner and for tests.
  CString LabelText(int id);
  const PttMemberList& Members() const { return members_; }
  const ReconnectState& Reconnect() const { return reconnect_; }
  int SelectedPage() const { return selectedPage_.load(); }  // 0 record, 1 chat, 2 members
  PttImages ButtonImages() const { return images_; }
  CNotification* Notice() { return notice_.get(); }
  // Runs the map view in place of its modal loop (tests drive the view).
  void SetMapViewHook(std::function<void(MapView&)> hook) { mapViewHook_ = std::move(hook); }
  const CString& MapLatitude() const { return mapLatitude_; }
  bool LockRequested() const { return lockRequested_; }
  // Handles every queued session event now (the window's thread).
  void DrainEvents();
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
  afx_msg void OnShowWindow(BOOL show, UINT status);
  afx_msg void OnMove(int x, int y);
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
  afx_msg void OnLButtonDown(UINT flags, CPoint p);
  afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint p);
  afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);
  afx_msg void OnDestroy();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnBnClickedPTTExitButton();
  afx_msg void OnBnClickedPTTMinisizeButton();
  afx_msg void OnBnClickedPTTMapButton();
  afx_msg void OnBnClickedAudioButton();
  afx_msg void OnBnClickedButtonChat();
  afx_msg void OnBnClickedButtonPlayers();
  afx_msg void OnBnClickedButtonHistory();
  afx_msg void OnBnClickedButtonFunc();
  afx_msg LRESULT OnSliderMoving(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnMapReady(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnRecordListUpdated(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnCreateGroup(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnGroupEnable(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnAudioEnable(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnMessageOk(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnKeyPadDown(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnKeyPadUp(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnPttEvents(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnTotSample(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnGroupTotSample(WPARAM wp, LPARAM lp);
  DECLARE_MESSAGE_MAP()

 private:
  friend class PttDlgTestAccess;

  // Set-up and layout (ptt_dlg.cc).
  void ReadUiTexts();
  void CreateControls();
  void CreatePages();
  void SelectPage(int page);
  void ShowChannelValues();
  void PlaceAtDefault();
  CString DisplayName() const;
  CString NumberText() const;
  void SetLabel(CLabel& label, const CString& text);
  void EnableVolume(bool on);
  ChannelStatus Status() const;

  // Talk controls (ptt_talk.cc).
  void OnBnClickedButtonLock();
  void OnBnClickedButtonUnLock();
  void ApplyTalk(TalkAction action, bool key);
  void ReleaseHeld();
  void _UpdatePTTButton(const ChannelStatus& status);
  void _UpdateGroupPTTButton(const ChannelStatus& status);
  void ApplyButtonView(const PttButtonView& view);
  void SetButtonImages(PttImages images);

  // Session events (ptt_dispatcher.cc).
  void Enqueue(PttEvent event);
  void Handle(const PttEvent& event);
  void HandleHistory(int code, const CString& id, const CString& name, int rCode, const ChannelStatus& status);
  void OnStarted();
  void OnError(const CString& code, const CString& text);
  void OnLockedChannel(const CString& id, const CString& name, const ChannelStatus& status);
  void OnUnlockedChannel(const CString& id, const ChannelStatus& status);
  void OnJoined(const CString& id, const CString& name);
  void OnLeft(const CString& id, const CString& name);
  void OnMemberListMessage();
  void GiveUp();
  void StopSessionAsync();
  void UpdateBorder(int value, bool flag = true);
  void _SetUserCount(const CString& text);
  void CountRefresh(bool tile);
  void _SetTOTCount(int value, int kind);
  void StartTOT();
  void StopTOT();
  void StartGroupTOT();
  void StopGroupTOT();
  // Raises a PTT button held through a release by the talk-time limit.
  void EndButtonPress();
  void OwnNotice(const CString& id, const CString& name, const CString& text, bool join);
  void ChatLine(const CString& id, const CString& name, const CString& message);
  void _InsertChat(const CString& id, const CString& name, const CString& message, int isChat, int isSender);
  void PostTile(unsigned message, std::uintptr_t wparam, std::intptr_t lparam);
  void PostBoard(unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

  // Group call (ptt_group.cc).
  void HandleGroup(int code, const CString& id, const CString& name, int rCode, const ChannelStatus& status);
  void StartGroupRequest(const CString& partnerId);
  void requestFail();
  void ShowNotice(const CString& title, const CString& message, int type);
  // The window's one modeless notice, made hidden on first use.
  void EnsureNotice();
  void ShowChannelTitle();
  void CallEstablished();

  // The reconnect countdown's way to the tile: whichever tile is set when
  // it posts.
  class TileForward : public TileLink {
   public:
    explicit TileForward(std::atomic<TileLink*>* tile) : tile_(tile) {}
    void Post(unsigned m, std::uintptr_t w, std::intptr_t l) override {
      if (TileLink* t = tile_->load()) t->Post(m, w, l);
    }
    void PostError(const CString& code, const CString& text) override {
      if (TileLink* t = tile_->load()) t->PostError(code, text);
    }
    void PostReconnect(const PTTChannelInfo& channel) override {
      if (TileLink* t = tile_->load()) t->PostReconnect(channel);
    }

   private:
    std::atomic<TileLink*>* tile_;
  };

  // The session and its surroundings.
  PlayerInstance* const player_;
  zelbase::DllInvoker* const engineModule_;
  CWnd* const board_;
  std::atomic<TileLink*> tile_{nullptr};
  TileForward tileForward_{&tile_};
  BoardLink* boardLink_ = nullptr;
  std::unique_ptr<WindowBoardLink> ownBoardLink_;
  ChatStore* chatStore_ = nullptr;
  PttChatLog* chatLog_ = nullptr;
  PttTabEvents* tabEvents_ = nullptr;
  HWND mainWindow_ = nullptr;
  HWND tileWindow_ = nullptr;
  std::atomic<HWND> hwnd_{nullptr};
  std::atomic<HWND> videoHwnd_{nullptr};

  // The window's copy of the channel (window thread).
  PTTChannelInfo channel_;
  int boardIndex_ = 0;
  int openRecordTab_ = 0;
  bool placeOnShow_ = true;
  CRect position_;
  std::atomic<bool> shown_{false};
  std::atomic<bool> recordTabActive_{false};
  std::atomic<int> selectedPage_{1};

  // Floor (window thread unless atomic).
  bool lockRequested_ = false;
  bool groupLockRequested_ = false;
  bool pointerDown_ = false;
  TalkHold keyHold_;
  TalkHold buttonHold_;
  PttImages images_ = PttImages::kIdle;
  std::atomic<bool> emergencyLock_{false};
  std::atomic<bool> totExpired_{false};
  std::atomic<bool> groupTotExpired_{false};
  CString mapLatitude_, mapLongitude_, mapPath_, mapRequestPath_;
  CString mapRequestLatitude_, mapRequestLongitude_;  // the position the pending request shows
  std::uintptr_t mapRequest_ = 0;
  std::function<void(MapView&)> mapViewHook_;

  // Countdowns and reconnect.
  TalkTimeCountdown tot_;
  TalkTimeCountdown groupTot_;
  bool countingEmergency_ = false;
  ReconnectState reconnect_;
  std::unique_ptr<ReconnectCountdown> reconnectThread_;

  // Members and group call.
  PttMemberList members_;
  CString groupTargetId_;
  CString partnerName_;
  std::unique_ptr<Watchdog> groupWatchdog_;
  std::atomic<bool> groupAnswered_{false};

  PttEventQueue inbox_;

  // UI texts: Data25 Data26 Data15 Data41 ... Data48.
  CString textJoin_, textLeave_, textNoticeTitle_, textGroup_, textAskGroup_, textCalling_, textNoAnswer_,
      textRefused_, textBusy_, textCallPrefix_, textCallSuffix_;
  mutable std::mutex textMutex_;  // GroupLabelText is read by the session

  // Controls.
  CFont font_;
  CLabel name_, number_, memberCount_, totCount_, talkerName_, talkerPosition_;
  CxBitmapButton pttButton_, lockedIndicator_, functionButton_, mapButton_;
  CxBitmapButtonHover exitButton_;
  CxSkinButton audioSwitch_;
  CBitmapSlider volume_;
  CxBitmapButton recordableIcon_, privateIcon_, encryptedIcon_;
  CxBitmapButtonHover leaderIcon_;  // the crown, drawn through its key
  CxSkinButton recordTabButton_, chatTabButton_, membersTabButton_;
  CSkinButton chatBadge_, recordBadge_;
  CStatic ownPages_[3];
  CStatic videoPanel_;
  CRichEditCtrl ownLog_;
  CWnd* pages_[3] = {};
  std::unique_ptr<PttChatLog> ownChatLog_;
  std::unique_ptr<CNotification> notice_;
};
