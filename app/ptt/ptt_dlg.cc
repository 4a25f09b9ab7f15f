// The PTT window's set-up, layout, showing and placing, tab pages, exit and
// minimise, audio switch and volume.
#include "app/ptt/ptt_dlg.h"

#include <algorithm>
#include <cstring>

#include "app/ptt/map_requests.h"
#include "app/ptt/ptt_ids.h"
#include "app/ptt/ptt_templates.h"
#include "app/records/ui_text_file.h"
#include "app/session/session_codes.h"
#include "app/skin/page_background.h"
#include "platform/ui/display.h"

namespace {

constexpr int kWidth = 350;
constexpr int kHeight = 540;
constexpr COLORREF kPage = RGB(0xEB, 0xEB, 0xEB);

bool StartsTrue(const CString& value) { return std::strncmp(value.GetString(), "true", 4) == 0; }

// The window's own chat log: a read-only rich edit on the chat page, until
// the chat page of its own is installed.
class OwnChatLog : public PttChatLog {
 public:
  OwnChatLog(CRichEditCtrl* log, CSkinButton* badge) : log_(log), badge_(badge) {}
  HWND LogWindow() override { return log_->m_hWnd; }
  bool ShowsToday() override { return true; }
  void CountUnread(bool shown) override {
    if (shown) return;
    ++unread_;
    CString text;
    text.Format("%d", unread_);
    badge_->SetWindowText(text);
    badge_->ShowWindow(SW_SHOW);
  }
  void Activate() override {
    unread_ = 0;
    if (badge_->m_hWnd != nullptr) badge_->ShowWindow(SW_HIDE);
  }
  void Clear() override {
    if (log_->m_hWnd != nullptr) log_->SetWindowText("");
  }

 private:
  CRichEditCtrl* log_;
  CSkinButton* badge_;
  int unread_ = 0;
};

}  // namespace

BEGIN_MESSAGE_MAP(PTTDlg, CDialogEx)
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
  ON_WM_SHOWWINDOW()
  ON_WM_MOVE()
  ON_WM_GETMINMAXINFO()
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEWHEEL()
  ON_WM_ACTIVATE()
  ON_WM_DESTROY()
  ON_WM_TIMER()
  // A key moves the slider with MOVED alone: it applies the level as a drag
  // does, or the screen would show a level the sound does not have.
  ON_MESSAGE(WM_BITMAPSLIDER_MOVED_ID, OnSliderMoving)
  ON_MESSAGE(WM_BITMAPSLIDER_MOVING_ID, OnSliderMoving)
  ON_BN_CLICKED(CommandId(IDC_EXIT_BUTTON), OnBnClickedPTTExitButton)
  ON_BN_CLICKED(CommandId(IDC_MINIMISE), OnBnClickedPTTMinisizeButton)
  ON_BN_CLICKED(CommandId(IDC_MAP_BUTTON), OnBnClickedPTTMapButton)
  ON_BN_CLICKED(CommandId(IDC_AUDIO_SWITCH), OnBnClickedAudioButton)
  ON_BN_CLICKED(CommandId(IDC_CHAT_TAB), OnBnClickedButtonChat)
  ON_BN_CLICKED(CommandId(IDC_MEMBERS_TAB), OnBnClickedButtonPlayers)
  ON_BN_CLICKED(CommandId(IDC_RECORD_TAB), OnBnClickedButtonHistory)
  ON_BN_CLICKED(CommandId(IDC_FUNCTION_BUTTON), OnBnClickedButtonFunc)
  ON_MESSAGE(ON_MAP_READY, OnMapReady)
  ON_MESSAGE(ON_RECORD_LIST_UPDATED, OnRecordListUpdated)
  ON_MESSAGE(ON_CREATE_GROUP, OnCreateGroup)
  ON_MESSAGE(ON_GROUP_ENABLE, OnGroupEnable)
  ON_MESSAGE(ON_AUDIO_ENABLE, OnAudioEnable)
  ON_MESSAGE(ON_MESSAGE_OK, OnMessageOk)
  ON_MESSAGE(ON_RECORD_KEY_DOWN, OnKeyPadDown)
  ON_MESSAGE(ON_CHAT_KEY_DOWN, OnKeyPadDown)
  ON_MESSAGE(ON_PLAYERS_KEY_DOWN, OnKeyPadDown)
  ON_MESSAGE(ON_RECORD_KEY_UP, OnKeyPadUp)
  ON_MESSAGE(ON_CHAT_KEY_UP, OnKeyPadUp)
  ON_MESSAGE(ON_PLAYERS_KEY_UP, OnKeyPadUp)
  ON_MESSAGE(WM_PTT_EVENTS, OnPttEvents)
  ON_MESSAGE(WM_PTT_TOT, OnTotSample)
  ON_MESSAGE(WM_PTT_GROUP_TOT, OnGroupTotSample)
END_MESSAGE_MAP()

PTTDlg::PTTDlg(PlayerInstance* player, zelbase::DllInvoker* engineModule, CWnd* board)
    : CDialogEx(IDD_PTT, board),
      player_(player),
      engineModule_(engineModule),
      board_(board),
      tot_([this](unsigned g, CountdownSample s) {
        ::PostMessageA(hwnd_.load(), WM_PTT_TOT, g, (s.remaining << 1) | (s.expired ? 1 : 0));
      }),
      groupTot_([this](unsigned g, CountdownSample s) {
        ::PostMessageA(hwnd_.load(), WM_PTT_GROUP_TOT, g, (s.remaining << 1) | (s.expired ? 1 : 0));
      }) {
  RegisterPttTemplates();
  reconnectThread_ = std::make_unique<ReconnectCountdown>(&tileForward_, [this] {
    return player_ != nullptr ? player_->GetChannelInfo() : PTTChannelInfo();
  });
}

PTTDlg::~PTTDlg() {
  // Threads first: none of them may reach the window once it is gone.
  tot_.Stop();
  groupTot_.Stop();
  if (reconnectThread_) reconnectThread_->Stop();
  groupWatchdog_.reset();
  notice_.reset();
  if (m_hWnd != nullptr) DestroyWindow();
}

BOOL PTTDlg::CreateHidden(CWnd* parent) { return Create(IDD_PTT, parent); }

void PTTDlg::SetChatLog(PttChatLog* log) { chatLog_ = log != nullptr ? log : ownChatLog_.get(); }

void PTTDlg::SetTabPages(CWnd* record, CWnd* chat, CWnd* members) {
  CWnd* given[3] = {record, chat, members};
  for (int i = 0; i < 3; ++i) {
    if (given[i] == nullptr) continue;
    if (pages_[i] == &ownPages_[i]) ownPages_[i].ShowWindow(SW_HIDE);
    pages_[i] = given[i];
  }
  SelectPage(selectedPage_.load());
}

void PTTDlg::RemoveTabPages() {
  for (int i = 0; i < 3; ++i) pages_[i] = ownPages_[i].m_hWnd != nullptr ? &ownPages_[i] : nullptr;
  if (m_hWnd != nullptr) SelectPage(selectedPage_.load());
}

void PTTDlg::ReadUiTexts() {
  const UiTextFile texts = UiTextFile::Open();
  std::lock_guard<std::mutex> hold(textMutex_);
  textJoin_ = texts.Get("Data25");
  textLeave_ = texts.Get("Data26");
  textNoticeTitle_ = texts.Get("Data15");
  textGroup_ = texts.Get("Data41");
  textAskGroup_ = texts.Get("Data42");
  textCalling_ = texts.Get("Data43");
  textNoAnswer_ = texts.Get("Data44");
  textRefused_ = texts.Get("Data45");
  textBusy_ = texts.Get("Data46");
  textCallPrefix_ = texts.Get("Data47");
  textCallSuffix_ = texts.Get("Data48");
}

CString PTTDlg::GroupLabelText() {
  std::lock_guard<std::mutex> hold(textMutex_);
  return textGroup_;
}

BOOL PTTDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  hwnd_.store(m_hWnd);
  ReadUiTexts();
  // Its own task-bar entry: an application window, not a tool window.
  ModifyStyle(WS_CAPTION, WS_SYSMENU);
  ModifyStyleEx(WS_EX_TOOLWINDOW, WS_EX_APPWINDOW | WS_EX_CONTROLPARENT);
  LOGFONTA lf{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
  font_.CreateFontIndirect(&lf);
  SetFont(&font_);
  SetWindowText("Halvex");
  SetWindowPos(nullptr, 0, 0, kWidth, kHeight, SWP_NOMOVE | SWP_NOZORDER);
  CreateControls();
  CreatePages();
  ownChatLog_ = std::make_unique<OwnChatLog>(&ownLog_, &chatBadge_);
  if (chatLog_ == nullptr) chatLog_ = ownChatLog_.get();
  SelectPage(1);
  _UpdatePTTButton(Status());
  placeOnShow_ = true;
  // Events that came before the window existed are handled now.
  if (inbox_.Size() > 0) PostMessage(WM_PTT_EVENTS);
  return TRUE;
}

void PTTDlg::SelectPage(int page) {
  selectedPage_.store(page);
  recordTabActive_.store(page == 0);
  CxSkinButton* buttons[3] = {&recordTabButton_, &chatTabButton_, &membersTabButton_};
  for (int i = 0; i < 3; ++i) {
    if (buttons[i]->m_hWnd != nullptr) {
      buttons[i]->SetCheck(i == page ? BST_CHECKED : BST_UNCHECKED);
      buttons[i]->SetTextColor(i == page ? RGB(255, 255, 255) : RGB(0, 0, 0));
      buttons[i]->Invalidate();
    }
    if (pages_[i] != nullptr && pages_[i]->m_hWnd != nullptr) pages_[i]->ShowWindow(i == page ? SW_SHOW : SW_HIDE);
  }
}

CString PTTDlg::DisplayName() const {
  return channel_.NameLocalLang.IsEmpty() ? channel_.Name : channel_.NameLocal;
}

CString PTTDlg::NumberText() const { return channel_.No.IsEmpty() ? channel_.ID : channel_.No; }

ChannelStatus PTTDlg::Status() const { return player_ != nullptr ? player_->GetChannelStatus() : ChannelStatus(); }

void PTTDlg::SetLabel(CLabel& label, const CString& text) {
  if (label.m_hWnd == nullptr) return;
  label.SetText(text);
  // The card shows through the label, so the old text goes only when the
  // window repaints the label's rectangle underneath it.
  CRect r;
  label.GetWindowRect(&r);
  ScreenToClient(&r);
  RedrawWindow(&r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

CString PTTDlg::LabelText(int id) {
  CWnd* w = GetDlgItem(id);
  if (w == nullptr) return CString();
  CString text;
  w->GetWindowText(text);
  return text;
}

void PTTDlg::OnShowWindow(BOOL show, UINT) {
  // The video panel follows the renderer's window only while this window is
  // seen: a hidden one costs no wake-ups (there is one per board slot).
  if (!show) {
    KillTimer(IDT_VIDEO_PANEL);
    shown_.store(false);
    // Whatever the user held is let go: the release will not reach us.
    ReleaseHeld();
    // The pages are children: hiding the window sends them nothing, so the
    // clip playback is told here.
    if (tabEvents_ != nullptr) tabEvents_->WindowHidden();
    return;
  }
  shown_.store(true);
  SetTimer(IDT_VIDEO_PANEL, kVideoPanelPollMs, nullptr);
  OnTimer(IDT_VIDEO_PANEL);
  if (player_ != nullptr) {
    channel_ = player_->GetChannelInfo();
    if (channel_.configured) {
      CString title;
      title.Format("Halvex(%s)", DisplayName().GetString());
      SetWindowText(title);
    }
    volume_.SetPos(std::clamp(player_->GetVolume(), 0, 100));
  }
  if (placeOnShow_) PlaceAtDefault();
  functionButton_.EnableWindow(!channel_.Function.IsEmpty());
  ShowChannelValues();
  SelectPage(openRecordTab_ == 1 ? 0 : 1);
  openRecordTab_ = 0;
  if (tabEvents_ != nullptr) tabEvents_->WindowShown(channel_);
}

// Beside the tile, on the display that shows the tile: right of it where
// the window fits, else left of it, else as near as the display allows; the
// top level with the tile's top, moved up as far as the display needs.
CPoint PlaceBeside(const RECT& tile, const RECT& display, int width, int height) {
  constexpr int kGap = 8;
  int x = tile.right + kGap;
  if (x + width > display.right) x = tile.left - kGap - width;
  if (x < display.left) x = std::max<int>(display.left, display.right - width);
  int y = std::min<int>(tile.top, display.bottom - height);
  y = std::max<int>(y, display.top);
  return CPoint(x, y);
}

void PTTDlg::PlaceAtDefault() {
  CRect tile;
  if (tileWindow_ != nullptr && ::IsWindowVisible(tileWindow_) && ::GetWindowRect(tileWindow_, &tile)) {
    const CPoint at = PlaceBeside(tile, platform::ui::display_bounds_of(tile), kWidth, kHeight);
    SetWindowPos(nullptr, at.x, at.y, kWidth, kHeight, SWP_NOZORDER);
  } else {
    CRect main(0, 0, 0, 0);
    if (mainWindow_ != nullptr) ::GetWindowRect(mainWindow_, &main);
    SetWindowPos(nullptr, main.left + boardIndex_ * 30, main.top + boardIndex_ * 30, kWidth, kHeight,
                 SWP_NOZORDER);
  }
  placeOnShow_ = false;
  const bool recordable = StartsTrue(channel_.recordable);
  if (recordable)
    recordTabButton_.SetSkin(493, 495, 494, 496);
  else
    recordTabButton_.SetSkin(327, 329, 328, 330);
  recordTabButton_.EnableWindow(recordable);
}

void PTTDlg::ShowChannelValues() {
  SetLabel(name_, DisplayName());
  SetLabel(number_, NumberText());
  if (player_ != nullptr) {
    const int count = Status().memberCount;
    CString text;
    text.Format("%d", count);
    SetLabel(memberCount_, text);
    PostTile(ON_UPDATE_USER_COUNT, static_cast<std::uintptr_t>(count), 0);
  }
  SetLabel(totCount_, channel_.TOT);
  privateIcon_.ShowWindow(StartsTrue(channel_.private_) ? SW_SHOW : SW_HIDE);
  recordableIcon_.ShowWindow(StartsTrue(channel_.recordable) ? SW_SHOW : SW_HIDE);
  encryptedIcon_.ShowWindow(StartsTrue(channel_.encrypted) ? SW_SHOW : SW_HIDE);
  const bool leader = std::strcmp(channel_.leader.GetString(), "yes") == 0;
  leaderIcon_.ShowWindow(leader ? SW_SHOW : SW_HIDE);
  name_.MoveWindow(leader ? 43 : 16, 11, leader ? 253 : 280, 20);
}

void PTTDlg::EnsureNotice() {
  if (notice_) return;
  notice_ = std::make_unique<CNotification>(this, CString(), CString(), 3);
  notice_->CreateHidden();
}

void PTTDlg::ShowChatTab() {
  EnsureNotice();
  if (chatLog_ != nullptr) chatLog_->Activate();
  SelectPage(1);
  // A window left where no monitor shows it goes back to its default place.
  if (m_hWnd != nullptr) {
    CRect r;
    GetWindowRect(&r);
    MonitorMarks marks;
    marks.window = r;
    for (const RECT& monitor : platform::ui::display_bounds())
      MarkMonitorProc(nullptr, nullptr, &monitor, reinterpret_cast<LPARAM>(&marks));
    bool seen = false;
    for (int i = 0; i < std::min(marks.index, 10); ++i) seen = seen || marks.flags[i];
    if (!seen) placeOnShow_ = true;
  }
}

void PTTDlg::ShowRecordListTab() { SelectPage(0); }

void PTTDlg::OnBnClickedButtonChat() {
  SelectPage(1);
  if (chatLog_ != nullptr) chatLog_->Activate();
  UpdateBorder(100, false);
}

void PTTDlg::OnBnClickedButtonHistory() {
  if (recordBadge_.m_hWnd != nullptr) recordBadge_.ShowWindow(SW_HIDE);
  SelectPage(0);
  if (tabEvents_ != nullptr) tabEvents_->RecordTabSelected();
}

void PTTDlg::OnBnClickedButtonPlayers() {
  if (player_ != nullptr && ParseServerVersion(GetSessionAccount().serverVersion).AtLeast15())
    player_->RequestPlayersInfo2();
  SelectPage(2);
}

void PTTDlg::OnBnClickedPTTExitButton() {
  shown_.store(false);
  ReleaseHeld();
  if (player_ != nullptr) {
    // A group lock still waiting for its answer ends; a group call ends with
    // the window.
    player_->AnswerGroupLock();
    if (Status().busyState == 2) player_->RequestGroupStop();
  }
  if (tabEvents_ != nullptr) tabEvents_->WindowHidden();
  EndDialog(IDOK);
  ShowWindow(SW_HIDE);
}

void PTTDlg::OnOK() {}  // Enter belongs to the chat input, never closes the window
void PTTDlg::OnCancel() { OnBnClickedPTTExitButton(); }

void PTTDlg::OnBnClickedPTTMinisizeButton() { ShowWindow(SW_MINIMIZE); }

void PTTDlg::OnLButtonDown(UINT flags, CPoint p) {
  // The top band drags the window, as a caption would.
  if (p.x <= kWidth && p.y <= 41) {
    PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(p.x, p.y));
    return;
  }
  CDialogEx::OnLButtonDown(flags, p);
}

void PTTDlg::OnGetMinMaxInfo(MINMAXINFO* info) {
  info->ptMinTrackSize = CPoint(kWidth, kHeight);
  info->ptMaxTrackSize = CPoint(kWidth, kHeight);
}

void PTTDlg::OnMove(int x, int y) { position_ = CRect(x, y, x + kWidth, y + kHeight); }

BOOL PTTDlg::OnEraseBkgnd(CDC* dc) {
  PaintPageBackground(this, dc, kPage, IDB_PTT_BACKGROUND);
  dc->SetBkMode(TRANSPARENT);
  return TRUE;
}

HBRUSH PTTDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
  const int id = wnd != nullptr ? wnd->GetDlgCtrlID() : 0;
  if (id >= IDC_CHANNEL_NAME && id <= IDC_TOT_COUNT) {
    // The card shows through: the label's own font and colour go into the
    // DC (its brush is not used), the background stays the window's.
    static_cast<CLabel*>(wnd)->CtlColor(dc, kind);
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  }
  if (id >= IDC_RECORD_PAGE && id <= IDC_MEMBERS_PAGE) {
    static HBRUSH page = CreateSolidBrush(kPage);
    return page;
  }
  return CDialogEx::OnCtlColor(dc, wnd, kind);
}

BOOL PTTDlg::OnMouseWheel(UINT, short delta, CPoint) {
  // One notch scrolls the record list one row.
  if ((delta == 120 || delta == -120) && recordTabActive_.load() && tabEvents_ != nullptr)
    tabEvents_->RecordListWheel(delta > 0 ? 1 : 2);
  return TRUE;
}

void PTTDlg::OnActivate(UINT state, CWnd*, BOOL) {
  if (state == WA_INACTIVE) ReleaseHeld();
}

void PTTDlg::OnTimer(UINT_PTR id) {
  if (id != IDT_VIDEO_PANEL || videoPanel_.m_hWnd == nullptr) return;
  const bool picture = ::GetWindow(videoPanel_.m_hWnd, GW_CHILD) != nullptr;
  const bool shown = (videoPanel_.GetStyle() & WS_VISIBLE) != 0;
  if (picture != shown) videoPanel_.ShowWindow(picture ? SW_SHOW : SW_HIDE);
}

void PTTDlg::OnDestroy() {
  KillTimer(IDT_VIDEO_PANEL);
  if (mapRequest_ != 0) ForgetMapRequest(mapRequest_);
  mapRequest_ = 0;
  tot_.Stop();
  groupTot_.Stop();
  hwnd_.store(nullptr);
  CDialogEx::OnDestroy();
}

void PTTDlg::OnBnClickedAudioButton() {
  const bool off = audioSwitch_.GetCheck() == BST_CHECKED;
  EnableVolume(!off);
  PostTile(ON_UPDATE_AUDIO, off ? 0 : 1, 0);
  volume_.Invalidate(TRUE);
}

void PTTDlg::SetAudioButton(bool checked) {
  if (audioSwitch_.m_hWnd == nullptr) return;
  audioSwitch_.SetCheck(checked ? BST_CHECKED : BST_UNCHECKED);
  EnableVolume(!checked);
  volume_.Invalidate(TRUE);
}

void PTTDlg::EnableVolume(bool on) {
  if (!on) {
    // A drag in progress ends here, so the muted slider does not follow
    // the pointer.
    volume_.m_bLButtonDown = FALSE;
    if (::GetCapture() == volume_.m_hWnd) ::ReleaseCapture();
  }
  volume_.Enable(on ? TRUE : FALSE);
}

LRESULT PTTDlg::OnSliderMoving(WPARAM wp, LPARAM lp) {
  if (static_cast<int>(wp) != IDC_VOLUME_SLIDER) return 0;
  const int value = static_cast<int>(lp);
  if (player_ != nullptr) player_->SetVolume(value);
  PostTile(ON_UPDATE_VOLUME, static_cast<std::uintptr_t>(value), 0);
  return 0;
}

void PTTDlg::SetAudioVolume(int value) {
  if (player_ == nullptr) return;
  volume_.SetPos(std::clamp(value, 0, 100));
  player_->SetVolume(value);
}

LRESULT PTTDlg::OnRecordListUpdated(WPARAM, LPARAM) {
  UpdateBorder(100, true);
  return 0;
}

void PTTDlg::PostTile(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (TileLink* tile = tile_.load()) tile->Post(message, wparam, lparam);
}

void PTTDlg::PostBoard(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (boardLink_ != nullptr) {
    boardLink_->Post(message, wparam, lparam);
  } else if (board_ != nullptr && board_->m_hWnd != nullptr) {
    ::PostMessageA(board_->m_hWnd, message, wparam, lparam);
  }
}
