// TabChat: the chat page of a channel's PTT window. A read-only log of one
// day's chat lines and event notes from the chat table, a one-line input
// with a send button (Enter and Alt+Enter send too), a date button between
// previous-day and next-day arrows, and a chat-only box that hides the
// event notes. A line is sent only while the channel runs; it is then
// stored and shown. Otherwise the tab says so in the log, keeps the text in
// the input box and stores nothing.
//
// Every function runs on the UI thread: the PTT window hands it received
// lines on its own thread (its events are queued as copies).
#pragma once

#include <functional>
#include <vector>

#include "app/ptt/chat_log.h"
#include "app/records/login_info.h"
#include "app/records/record_db.h"
#include "app/ptt/tabs/chat_sender.h"
#include "app/skin/bitmap_buttons.h"
#include "app/skin/skin_scroll_wnd.h"
#include "app/skin/xskin_button.h"
#include "platform/ui/afxwin.h"

class TabChat : public CDialog, public PttChatLog {
 public:
  // sender may be null (nothing can be sent); login gives a copy of the
  // current login record (the user, the server, the discovery address).
  TabChat(CWnd* parent, ChatSender* sender, RecordDB* db, std::function<LoginInfo()> login);
  ~TabChat() override;

  // Creates the page hidden as a child of the PTT window.
  BOOL CreatePage(CWnd* parent);
  // The PTT window's unread badge (text: the count).
  void SetBadge(CWnd* badge) { badge_ = badge; }

  void SetChannelInfo(const PTTChannelInfo& channel);
  // The channel's session has (re)started: the unread count and its badge
  // start afresh and the shown day is listed again from the chat table.
  void SessionStarted(const PTTChannelInfo& channel);
  // Shows today and lists it.
  void Update();
  // The window the page is in is being shown: the box takes the keys when
  // the page is the one showing, as it does whenever the page shows.
  void TakeKeys();
  // Lists the shown day again.
  void writeEdit();
  SYSTEMTIME GetShownDate() const { return shown_date_; }
  int UpdateCount(bool increment, bool reset);
  // Enter from the PTT window's key handling: sends when text chat is
  // allowed and the key came from the input box.
  void SendIfAllowed(const MSG* msg);

  // PttChatLog
  HWND LogWindow() override { return log_.m_hWnd; }
  bool ShowsToday() override;
  void CountUnread(bool shown) override;
  void Activate() override;
  void Clear() override;

  BOOL PreTranslateMessage(MSG* msg) override;

  // What the tab shows, for its owner and tests.
  CString LogText() const;
  CString DateText() const;
  CString InputText() const;
  bool SendEnabled() const { return send_.m_hWnd != nullptr && send_.IsWindowEnabled(); }
  HWND InputWindow() const { return input_.m_hWnd; }

  // The tab's commands (the buttons' clicks).
  afx_msg void OnBnClickedSend();
  afx_msg void OnBnClickedButtonLeft();
  afx_msg void OnBnClickedButtonRight();
  afx_msg void OnBnClickedButtonDate();
  afx_msg void OnBnClickedButtonChatOnly();

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
  afx_msg void OnShowWindow(BOOL show, UINT status);
  DECLARE_MESSAGE_MAP()

 private:
  void CreateControls();
  bool ChatAllowed() const;
  void SendChannelChat();
  void ShowDay(const SYSTEMTIME& day);
  void ShowNotSent();

  ChatSender* const sender_;
  RecordDB* const db_;
  const std::function<LoginInfo()> login_;
  PTTChannelInfo channel_;
  SYSTEMTIME shown_date_{};
  std::vector<ChatMessageInfo> rows_;
  int count_ = 0;
  CWnd* badge_ = nullptr;
  bool shown_ = false;

  CFont font_, dateFont_;
  CRichEditCtrl log_, input_;
  CxBitmapButtonHover send_, left_, right_;
  CxSkinButton date_, chatOnly_;
};
