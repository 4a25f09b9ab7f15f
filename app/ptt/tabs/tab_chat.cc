/*
 * Runs the chat page: it shows one day's stored lines, sends new ones and keeps the unread badge.
 * Day changes go through ShowDay, which sets shown_date_ and has writeEdit read that day from the
 * database and fill the log. A typed line passes through SendChannelChat, which sends it, stores
 * it and then shows it. The channel must be set, by SetChannelInfo or SessionStarted, before the
 * query and the chat permission can refer to it. Many methods test window handles, so they can run
 * before CreatePage.
 */
#include "app/ptt/tabs/tab_chat.h"

#include <cstdio>
#include <string>

#include "app/ptt/ptt_ids.h"
#include "app/ptt/tabs/calender_dlg.h"
#include "app/ptt/tabs/chat_input.h"
#include "app/ptt/tabs/shown_day.h"
#include "app/ptt/tabs/tab_ids.h"
#include "app/ptt/tabs/tab_templates.h"
#include "app/session/session_account.h"
#include "app/skin/page_background.h"

namespace {

constexpr COLORREF kPage = RGB(0xEB, 0xEB, 0xEB);
constexpr COLORREF kErrorColour = RGB(200, 30, 30);
// Shown in the log (not stored) when a line could not be sent.
constexpr const char* kNotSent = "Not sent: the channel is not connected.";

SYSTEMTIME RowTime(const CString& text) {
  // sscanf stops at the first part that doesn't match, so the zeros stay for the parts it didn't
  // reach.
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  std::sscanf(text.GetString(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(y), t.wMonth = static_cast<WORD>(mo), t.wDay = static_cast<WORD>(d);
  t.wHour = static_cast<WORD>(h), t.wMinute = static_cast<WORD>(mi), t.wSecond = static_cast<WORD>(s);
  return t;
}

void MakeFont(CFont& font, int height) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = FW_NORMAL;
  font.CreateFontIndirect(&lf);
}

}  // namespace

BEGIN_MESSAGE_MAP(TabChat, CDialog)
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
  ON_WM_SHOWWINDOW()
  ON_BN_CLICKED(CommandId(IDC_CHAT_SEND), OnBnClickedSend)
  ON_BN_CLICKED(CommandId(IDC_CHAT_LEFT), OnBnClickedButtonLeft)
  ON_BN_CLICKED(CommandId(IDC_CHAT_RIGHT), OnBnClickedButtonRight)
  ON_BN_CLICKED(CommandId(IDC_CHAT_DATE), OnBnClickedButtonDate)
  ON_BN_CLICKED(CommandId(IDC_CHAT_ONLY), OnBnClickedButtonChatOnly)
END_MESSAGE_MAP()

TabChat::TabChat(CWnd* parent, ChatSender* sender, RecordDB* db, std::function<LoginInfo()> login)
    : CDialog(IDD_TAB_PAGE, parent), sender_(sender), db_(db), login_(std::move(login)) {
  // The template has to be registered before CreatePage asks for it by its ID.
  RegisterTabTemplates();
  shown_date_ = LocalToday();
}

TabChat::~TabChat() {
  // Done here because the member controls are destroyed before the base class destructor runs; the
  // window has to go while they still exist.
  if (m_hWnd != nullptr) DestroyWindow();
}

BOOL TabChat::CreatePage(CWnd* parent) { return Create(IDD_TAB_PAGE, parent); }

BOOL TabChat::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowPos(nullptr, 1, 269, 348, 253, SWP_NOZORDER | SWP_NOACTIVATE);
  CreateControls();
  // Taken again because the page may be created on a later day than the object.
  shown_date_ = LocalToday();
  date_.SetWindowText(DayText(shown_date_));
  return TRUE;
}

void TabChat::CreateControls() {
  // A positive height sets the cell height, a negative one the character height. Both fonts are
  // members because a control keeps just the handle, so the font must outlive its use.
  MakeFont(font_, 20);
  MakeFont(dateFont_, -12);
  log_.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_READONLY | ES_MULTILINE, CRect(0, 39, 348, 194), this,
              IDC_CHAT_LOG);
  log_.SetBackgroundColor(FALSE, kPage);
  log_.SetFont(&font_);
  CRect format;
  log_.GetRect(&format);
  // Text starts 30 right and 10 down; the right edge stays inside the
  // control so long lines wrap instead of running under the scroll bar.
  format.left += 30;
  format.top += 10;
  format.right -= 10;
  log_.SetRect(&format);
  input_.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOVSCROLL | ES_MULTILINE, CRect(22, 213, 248, 239), this,
                IDC_CHAT_INPUT);
  input_.SetFont(&font_);

  send_.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(268, 203, 340, 245), this, IDC_CHAT_SEND);
  send_.LoadBitmaps(332, 334, 333, 335);
  send_.SetHoverBitmap(333);
  left_.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(122, 23, 138, 43), this, IDC_CHAT_LEFT);
  left_.LoadBitmaps(340, 342, 340, 343);
  left_.SetHoverBitmap(341);
  right_.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(212, 23, 228, 43), this, IDC_CHAT_RIGHT);
  right_.LoadBitmaps(344, 346, 344, 347);
  right_.SetHoverBitmap(345);
  date_.Create("", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | BS_OWNERDRAW, CRect(138, 23, 212, 43), this, IDC_CHAT_DATE);
  date_.SetSkin(349, 349, 349, 349);
  date_.SetFont(&dateFont_);
  chatOnly_.Create("", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX | BS_OWNERDRAW, CRect(238, 5, 335, 20), this,
                   IDC_CHAT_ONLY);
  chatOnly_.SetSkin(539, 538, 539, 539);
  chatOnly_.SetCheck(BST_UNCHECKED);
}

void TabChat::SetChannelInfo(const PTTChannelInfo& channel) { channel_ = channel; }

// Read afresh on each call. Activate turns the answer into the state of the send button, and
// SendIfAllowed asks it for the Enter key.
bool TabChat::ChatAllowed() const {
  return TextChatAllowed(GetSessionAccount().textChatOption, channel_.textChatEnable.GetString());
}

bool TabChat::ShowsToday() { return SameDay(shown_date_, LocalToday()); }

// Goes back to today even when the user was looking at another day.
void TabChat::Update() {
  ShowDay(LocalToday());
}

// Works without a window too: the day is stored and its rows are loaded, and the button shows the
// day once it exists.
void TabChat::ShowDay(const SYSTEMTIME& day) {
  shown_date_ = day;
  if (date_.m_hWnd != nullptr) {
    date_.SetWindowText(DayText(shown_date_));
    date_.Invalidate();
  }
  writeEdit();
}

void TabChat::writeEdit() {
  // Cleared first, so a missing database or a failed query shows an empty log rather than the rows
  // of the day before.
  rows_.clear();
  if (db_ != nullptr) {
    const LoginInfo login = login_ ? login_() : LoginInfo();
    // Lives to the end of this block, so it spans both the query and the fetch of its result.
    auto hold = db_->Hold();
    if (db_->SelectChat(DayKey(shown_date_), channel_, login)) db_->GetChatList(rows_);
  }
  if (log_.m_hWnd == nullptr) return;
  log_.SetWindowText("");
  const bool chatOnly = chatOnly_.GetCheck() == BST_CHECKED;
  for (const ChatMessageInfo& row : rows_) {
    // The filter applies to the display alone; rows_ keeps the full day.
    if (chatOnly && row.isChat == 0) continue;
    WriteEditLog(log_.m_hWnd, ChatLogLine(RowTime(row.time), row.userName, row.message),
                 row.isSender != 0 ? kNoticeColour : kChatColour);
  }
  Invalidate();
}

int TabChat::UpdateCount(bool increment, bool reset) {
  // A reset counts just while the page is shown; on a hidden page it falls to the other branch,
  // which keeps the count and brings the badge back. A hidden page at 99 that gets one more line
  // goes to 100 and shows "99+".
  if (shown_ && reset) {
    count_ = 0;
    if (badge_ != nullptr && badge_->m_hWnd != nullptr) badge_->ShowWindow(SW_HIDE);
  } else {
    if (increment) ++count_;
    if (count_ > 0 && badge_ != nullptr && badge_->m_hWnd != nullptr) badge_->ShowWindow(SW_SHOW);
  }
  if (count_ > 0 && badge_ != nullptr && badge_->m_hWnd != nullptr) {
    CString text;
    if (count_ >= 100) text = "99+";
    else text.Format("%d", count_);
    badge_->SetWindowText(text);
    badge_->Invalidate();
  }
  return count_;
}

void TabChat::CountUnread(bool shown) {
  // Both the caller's flag and the page's own must say shown for a line to count as read; if
  // either is false, it adds one to the badge.
  if (shown && shown_) return;
  UpdateCount(true, false);
}

// Clears the count directly, since UpdateCount would refuse a reset while shown_ is still false.
void TabChat::Activate() {
  count_ = 0;
  if (badge_ != nullptr && badge_->m_hWnd != nullptr) badge_->ShowWindow(SW_HIDE);
  if (send_.m_hWnd != nullptr) send_.EnableWindow(ChatAllowed());
}

void TabChat::SessionStarted(const PTTChannelInfo& channel) {
  count_ = 0;
  if (badge_ != nullptr && badge_->m_hWnd != nullptr) badge_->ShowWindow(SW_HIDE);
  // Must precede writeEdit, whose query takes channel_; otherwise the log would show the rows of
  // the channel set before.
  SetChannelInfo(channel);
  writeEdit();
}

// Empties the controls only; rows_ and the database keep their lines, and the next writeEdit
// brings them back.
void TabChat::Clear() {
  if (log_.m_hWnd != nullptr) log_.SetWindowText("");
  if (input_.m_hWnd != nullptr) input_.SetWindowText("");
}

void TabChat::OnShowWindow(BOOL show, UINT status) {
  CDialog::OnShowWindow(show, status);
  // Set before UpdateCount, which tests it: showing the page then clears the badge, and hiding it
  // shows the badge again if lines are still counted.
  shown_ = show != FALSE;
  if (shown_ && input_.m_hWnd != nullptr) input_.SetFocus();
  UpdateCount(false, shown_);
}

void TabChat::TakeKeys() {
  if (shown_ && input_.m_hWnd != nullptr) input_.SetFocus();
}

void TabChat::SendIfAllowed(const MSG* msg) {
  // The handle test keeps a message without a window from matching an input line that doesn't
  // exist yet.
  if (msg == nullptr || msg->hwnd != input_.m_hWnd || input_.m_hWnd == nullptr) return;
  if (!ChatAllowed()) return;
  SendChannelChat();
}

// Sorts key messages before they reach a control: the input line gets its own keys apart from
// Enter, and for the rest of the page Space becomes a message to the parent. Returning TRUE
// consumes the key.
BOOL TabChat::PreTranslateMessage(MSG* msg) {
  const bool key = msg->message == WM_KEYDOWN || msg->message == WM_KEYUP || msg->message == WM_SYSKEYDOWN;
  if (!key || m_hWnd == nullptr) return CDialog::PreTranslateMessage(msg);
  if (input_.m_hWnd != nullptr && msg->hwnd == input_.m_hWnd) {
    const bool alt = ::GetKeyState(VK_MENU) < 0;
    const bool ctrl = ::GetKeyState(VK_CONTROL) < 0;
    const bool shift = ::GetKeyState(VK_SHIFT) < 0;
    // With Alt held, Enter arrives as WM_SYSKEYDOWN and so misses the plain Enter test below.
    if (msg->message == WM_SYSKEYDOWN && msg->wParam == VK_RETURN && alt && !ctrl && !shift) {
      SendIfAllowed(msg);
      return TRUE;
    }
    // Consumed even when chat isn't allowed, so Enter never adds a line break to this multi-line
    // control; the typed text then stays in place.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
      SendIfAllowed(msg);
      return TRUE;
    }
    if (msg->message == WM_KEYDOWN) {
      // The key's own character is inserted later, by WM_CHAR, so this sees the text as it was
      // before the key. A 301st character can thus stand until the next key press.
      CString text;
      input_.GetWindowText(text);
      if (ChatCharCount(text.GetString()) > kChatLimit) {
        // Over the limit (a character typed after the 300th, or a paste):
        // the text is cut back to the limit and the key dropped.
        input_.SetWindowText(CutToChars(text.GetString(), kChatLimit).c_str());
        const long end = input_.GetTextLength();
        // Setting the text puts the caret at the start, so it is moved behind the last character.
        input_.SetSel(end, end);
        return TRUE;
      }
    }
    return CDialog::PreTranslateMessage(msg);
  }
  if (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)) return CDialog::PreTranslateMessage(msg);
  // Left with key down and key up, the choice below needs one test. Holding Space repeats
  // WM_KEYDOWN, so the parent can get several down messages before one up.
  if (msg->wParam == VK_SPACE && msg->message != WM_SYSKEYDOWN) {
    if (CWnd* parent = GetParent())
      parent->PostMessage(msg->message == WM_KEYDOWN ? ON_CHAT_KEY_DOWN : ON_CHAT_KEY_UP, 0, 0);
  }
  return TRUE;  // no other key reaches the page's controls (Enter and Escape do not close it)
}

void TabChat::OnBnClickedSend() {
  SendChannelChat();
  // The click moved the focus to the button; this lets the user go on typing.
  if (input_.m_hWnd != nullptr) input_.SetFocus();
}

// Sends the input line, and only on success stores and shows it. The input is emptied first, and a
// failure puts the trimmed text back with the caret at its end, so the user can try again.
void TabChat::SendChannelChat() {
  CString raw;
  input_.GetWindowText(raw);
  input_.SetWindowText("");
  // Never more than the limit goes out, even when the last key was the one
  // past it.
  const std::string text = CutToChars(TrimChatText(raw.GetString()), kChatLimit);
  // Trimming came before the cut, so leading blanks don't use up the limit. A line of blanks ends
  // here with the input already emptied.
  if (text.empty()) return;
  // Fetched once, so the line sent, the stored row and the log line carry the same user.
  const LoginInfo login = login_ ? login_() : LoginInfo();
  if (sender_ == nullptr || !sender_->ChannelRunning() ||
      !sender_->SendToAll(login.userId, login.Name, CString(text.c_str()))) {
    input_.SetWindowText(text.c_str());
    const long end = input_.GetTextLength();
    input_.SetSel(end, end);
    ShowNotSent();
    return;
  }
  SYSTEMTIME now{};
  GetLocalTime(&now);
  SessionAccount account;
  account.serverName = login.server.Name.str();
  account.serverId = login.server.ID.str();
  account.discoveryAddress = login.Address.str();
  const ChatMessageInfo row = MakeChatRow(now, login.userId, login.Name, text.c_str(), 1, 1, channel_, account);
  // Stored before the display step, because Update reloads the day from the database and finds the
  // new line there.
  if (db_ != nullptr) db_->InsertChat(row);
  // With today on show one line is appended; from another day the page jumps to today and reloads.
  if (SameDay(shown_date_, LocalToday()))
    WriteEditLog(log_.m_hWnd, ChatLogLine(now, login.Name, text.c_str()), kNoticeColour);
  else
    Update();
}

// Written to the log control alone, so the next writeEdit removes it.
void TabChat::ShowNotSent() { WriteEditLog(log_.m_hWnd, kNotSent, kErrorColour); }

void TabChat::OnBnClickedButtonLeft() { ShowDay(StepDay(shown_date_, -1)); }

void TabChat::OnBnClickedButtonRight() { ShowDay(StepDay(shown_date_, 1)); }

void TabChat::OnBnClickedButtonDate() {
  CCalenderDlg picker(this);
  POINT at{};
  ::GetCursorPos(&at);
  picker.x = at.x, picker.y = at.y;
  // The picker works in seconds, so the shown day goes in as its local midnight and comes back
  // through LocalDateOf. Any result but IDOK leaves the shown day as it is.
  picker.time = LocalMidnight(shown_date_);
  if (picker.DoModal() != IDOK) return;
  ShowDay(LocalDateOf(picker.time));
}

// The box is read nowhere but in writeEdit, so a click has to rebuild the log.
void TabChat::OnBnClickedButtonChatOnly() { writeEdit(); }

BOOL TabChat::OnEraseBkgnd(CDC* dc) {
  PaintPageBackground(this, dc, kPage, 331, CPoint(0, 193), CSize(348, 60));
  // Tells Windows the background is done, so it doesn't paint over it with the class brush.
  return TRUE;
}

HBRUSH TabChat::OnCtlColor(CDC* dc, CWnd*, UINT kind) {
  // A read-only edit control asks for its colours as a static does, so the log comes here as well,
  // while the input line gets the white brush. Both are stock brushes, which need no deleting.
  if (kind == CTLCOLOR_STATIC) {
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(::GetStockObject(HOLLOW_BRUSH));
  }
  return static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
}

// Reads the control rather than rows_, so lines that were never stored, such as the not-sent
// notice, are included; without a window the text is empty.
CString TabChat::LogText() const {
  CString text;
  if (log_.m_hWnd != nullptr) log_.GetWindowText(text);
  return text;
}

CString TabChat::DateText() const {
  CString text;
  if (date_.m_hWnd != nullptr) date_.GetWindowText(text);
  return text;
}

CString TabChat::InputText() const {
  CString text;
  if (input_.m_hWnd != nullptr) input_.GetWindowText(text);
  return text;
}
