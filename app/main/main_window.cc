#include "app/main/main_window.h"

#include <algorithm>
#include <cstdio>

#include "app/login/login_messages.h"
#include "app/board/provision_info.h"
#include "app/main/channel_board_host.h"
#include "app/main/exit_dlg.h"
#include "app/main/main_messages.h"
#include "app/main/main_templates.h"
#include "app/main/setting_dlg.h"
#include "app/main/shared_state.h"
#include "app/ptt/notification.h"
#include "app/records/ini_file.h"
#include "app/records/record_db.h"
#include "app/records/settings.h"
#include "app/records/ui_text_file.h"
#include "app/web/http_thread.h"
#include "app/web/web_api.h"
#include "platform/core/module.h"
#include "platform/ui/display.h"
#include "platform/core/thread.h"

namespace {

constexpr UINT_PTR kPaceTimer = 1;      // 10 ms between multi-channel orders
constexpr UINT kPaceMs = 10;
constexpr UINT_PTR kDemoShotTimer = 2;   // the unattended run's screenshots
constexpr UINT_PTR kDemoCloseTimer = 3;  // and its end
constexpr UINT_PTR kDemoClosingTimer = 4;
constexpr UINT kDemoShotMs = 4000;
constexpr int kDemoShotsMax = 20;
constexpr COLORREF kCounterBack = RGB(0xF4, 0xF3, 0xF1);  // COLORREF 0xF1F3F4
constexpr COLORREF kCounterInk = RGB(0x85, 0x85, 0x85);

void SetupButton(CxBitmapButtonHover& b, CWnd* parent, int id, UINT normal, UINT pressed, UINT focus, UINT disabled,
                 UINT hover) {
  b.Create("", WS_CHILD | WS_TABSTOP | BS_OWNERDRAW, CRect(0, 0, 10, 10), parent, static_cast<UINT>(id));
  b.LoadBitmaps(normal, pressed, focus, disabled);
  b.SetHoverBitmap(hover);
}

}  // namespace

BEGIN_MESSAGE_MAP(CHalvexPCReceiverDlg, CMainSkinDialog)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_SIZE()
  ON_WM_GETMINMAXINFO()
  ON_WM_SETFOCUS()
  ON_WM_MOUSEWHEEL()
  ON_WM_ACTIVATE()
  ON_WM_TIMER()
  ON_WM_CLOSE()
  ON_WM_CTLCOLOR()
  ON_BN_CLICKED(IDC_BUTTON_SETTING, OnBnClickedButtonNewSetting)
  ON_BN_CLICKED(IDC_BUTTON_LOGOUT, OnBnClickedButtonLogout)
  ON_BN_CLICKED(IDC_SELECT_ALL, OnBnClickedSelectAllButton)
  ON_MESSAGE(ON_AUTH_DLG_OK, OnAuthDlgOK)
  ON_MESSAGE(ON_AUTH_DLG_CANCEL, OnAuthDlgCancel)
  ON_MESSAGE(ON_SELECT_ALL_OFF, OnSelectAllOff)
  ON_MESSAGE(ON_EMERGENCY_ON, OnEmergencyOn)
  ON_MESSAGE(ON_EMERGENCY_COUNT_ON, OnEmergencyCountOn)
  ON_MESSAGE(ON_EMERGENCY_TOT_ON, OnEmergencyTOTOn)
  ON_MESSAGE(ON_EMERGENCY_UNLOCKED_ON, OnEmergencyUnLockedOn)
  ON_MESSAGE(ON_DUPLICATED_LOGIN, OnDuplicatedLogin)
  ON_MESSAGE(ON_KEYPAD_DOWN, OnKeypadDown)
  ON_MESSAGE(ON_KEYPAD_UP, OnKeypadUp)
  ON_MESSAGE(ON_FAILED_CONNECTING, OnFailedConnecting)
  ON_MESSAGE(ON_MAIN_CHANNEL_INFO, OnChannelInfo)
  ON_MESSAGE(ON_SETTING, OnBnClickedButtonSetting)
END_MESSAGE_MAP()

CHalvexPCReceiverDlg::CHalvexPCReceiverDlg(const LoginEnvironment& env) : CMainSkinDialog(IDD_MAIN), env_(env) {
  RegisterMainTemplates();
  engine_ = LoadLibraryA("zarn2.dll");
}

CHalvexPCReceiverDlg::~CHalvexPCReceiverDlg() {
  if (!shut_down_ && board_) board_->Shutdown();
  if (poster_.joinable()) poster_.join();
  cleanup_.Join();
  if (exit_dlg_ && exit_dlg_->m_hWnd) exit_dlg_->DestroyWindow();
  if (relogin_ && relogin_->m_hWnd) relogin_->DestroyWindow();
  if (engine_) FreeLibrary(engine_);
}

BOOL CHalvexPCReceiverDlg::OnInitDialog() {
  CMainSkinDialog::OnInitDialog();
  ModifyStyle(0, WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_BORDER | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                     WS_MAXIMIZEBOX);
  SetWindowText("Corvala");
  top_bar_.Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(223)));
  name_mid_.Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(226)));
  name_left_.Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(227)));
  name_right_.Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(228)));
  bottom_bar_.Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(403)));
  SetMinTrackSize(CSize(kMainDefaultWidth, kMainDefaultHeight));
  RestorePlacement();
  CreateControls();
  counter_brush_.CreateSolidBrush(kCounterBack);

  demo_ = DemoRun::FromEnvironment();
  if (!board_) {
    auto board = std::make_unique<ChannelBoardHost>(this, env_.ui_text_path, [this] { return talk_.held(); });
    if (demo_.close_after_s > 0) board->ChooseOpenChannelsUnattended();
    board_ = std::move(board);
  }
  if (!board_->CreateIn(this)) board_.reset();
  GetClientRect(&client_);
  relayout_ = true;
  LayoutControls();
  CRect window;
  GetWindowRect(&window);
  Login().Update([&](LoginInfo& r) { StorePlacement(r, window, IsZoomed()); });
  SaveSettings();
  started_ = true;

  cleanup_.Start(Db().RecordFolder().str(), &Db(), Login().Copy().debug != 0);

  exit_dlg_ = std::make_unique<CExitDlg>(this, env_.ui_text_path);
  exit_dlg_->CreateNotice();
  ReadTexts();
  if (!channel_xml_.IsEmpty()) PostMessage(ON_MAIN_CHANNEL_INFO);
  emergency_.ShowWindow(SW_SHOW);
  setting_.ShowWindow(SW_SHOW);
  logout_.ShowWindow(SW_SHOW);
  if (!demo_.screenshot_folder.empty()) SetTimer(kDemoShotTimer, kDemoShotMs, nullptr);
  if (demo_.close_after_s > 0) SetTimer(kDemoCloseTimer, static_cast<UINT>(demo_.close_after_s) * 1000u, nullptr);
  return FALSE;
}

void CHalvexPCReceiverDlg::RestorePlacement() {
  const PlacementDecision d = DecidePlacement(Login().Copy(), platform::ui::display_bounds());
  switch (d.kind) {
    case PlacementDecision::kRestore:
      MoveWindow(d.rect.left, d.rect.top, d.rect.right - d.rect.left, d.rect.bottom - d.rect.top);
      window_size_ = CSize(d.rect.right - d.rect.left, d.rect.bottom - d.rect.top);
      ShowWindow(SW_SHOW);
      break;
    case PlacementDecision::kMaximise: {
      ShowWindow(SW_MAXIMIZE);
      CRect w;
      GetWindowRect(&w);
      Login().Update([&](LoginInfo& r) { StorePlacement(r, w, true); });
      window_size_ = w.Size();
      break;
    }
    case PlacementDecision::kDefaultSize:
      SetWindowPos(nullptr, 0, 0, kMainDefaultWidth, kMainDefaultHeight, SWP_NOMOVE | SWP_NOZORDER);
      break;
  }
}

void CHalvexPCReceiverDlg::CreateControls() {
  LOGFONTA menu{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof menu, &menu);
  menu.lfHeight = -13;
  name_font_.CreateFontIndirect(&menu);

  name_.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, CRect(0, 0, 165, 23), this, IDC_EDIT_NAME);
  name_.SetFont(&name_font_);
  name_.SetWindowText(Login().Copy().Name);
  name_.EnableWindow(FALSE);

  SetupButton(setting_, this, IDC_BUTTON_SETTING, 512, 514, 513, 515, 513);
  SetupButton(logout_, this, IDC_BUTTON_LOGOUT, 508, 510, 508, 511, 509);
  SetupButton(emergency_, this, IDC_BUTTON_EMERGENCY, 407, 409, 408, 410, 408);
  emergency_.EnableWindow(FALSE);

  picture_.Create("", WS_CHILD | WS_VISIBLE | SS_BITMAP, CRect(0, 0, 52, 42), this, IDC_PICTURE_EMERGENCY);
  picture_.SetBitmap(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(414)));

  select_all_.Create("", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, CRect(0, 0, 41, 42), this,
                     IDC_SELECT_ALL);
  select_all_.SetSkin(416, 415, 0, 469);
  select_all_.m_DrawMode = 0;
  select_all_.m_Border = FALSE;
  select_all_.EnableWindow(FALSE);

  for (CLabel* label : {&tot_count_, &tot_caption_}) {
    const bool count = label == &tot_count_;
    label->Create(count ? "60" : "TOT",
                  WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE | (count ? SS_RIGHT : SS_CENTER), CRect(0, 0, 20, 42), this,
                  count ? IDC_TOT_COUNT : IDC_TOT_CAPTION);
    label->SetFont(&name_font_);
    label->m_crText = kCounterInk;
    if (count) label->SetBkColor(kCounterBack, kCounterBack);
  }
}

void CHalvexPCReceiverDlg::PlaceBoard() {
  if (!board_ || !board_->Window()->m_hWnd) return;
  const int height = std::max(0, static_cast<int>(client_.Height()) - kTopBarHeight - kBottomBarHeight);
  board_->Window()->SetWindowPos(nullptr, 0, kTopBarHeight, client_.Width(), height, SWP_NOZORDER | SWP_SHOWWINDOW);
  board_->LayoutTiles();
}

void CHalvexPCReceiverDlg::LayoutControls() {
  GetClientRect(&client_);
  top_offset_ = TopOffset(client_.Width());
  bottom_offset_ = BottomOffset(client_.Width());
  PlaceBoard();
  Invalidate(FALSE);
  relayout_ = false;
  const int T = top_offset_, B = bottom_offset_, y = client_.Height() - 42;
  auto place = [&](CWnd& w, int x, int top, int cx, int cy) {
    if (w.m_hWnd) w.SetWindowPos(nullptr, x, top, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  place(setting_, T + 563, 12, 46, 31);
  place(logout_, T + 811, 12, 82, 31);
  place(name_, T + 631, 16, 165, 23);
  place(picture_, B + 259, y, 52, 42);
  place(emergency_, B + 323, y, 270, 42);
  place(select_all_, B + 213, y, 41, 42);
  place(tot_count_, B + 633, y, 20, 42);
  place(tot_caption_, B + 603, y, 30, 42);
  CString text;
  name_.GetWindowText(text);
  name_.SetWindowText(text);
}

void CHalvexPCReceiverDlg::OnSize(UINT type, int cx, int cy) {
  CMainSkinDialog::OnSize(type, cx, cy);
  // Maximised, the window, the board and its tiles paint without clipping
  // each other; at any other size the clipping is back.
  if (type == SIZE_MAXIMIZED) SetClipStyles(false);
  relayout_ = true;
  if (name_.m_hWnd && (type == SIZE_RESTORED || type == SIZE_MAXIMIZED)) LayoutControls();
  if (type != SIZE_MAXIMIZED) SetClipStyles(true);
}

void CHalvexPCReceiverDlg::SetClipStyles(bool on) {
  constexpr DWORD kClip = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  auto apply = [&](CWnd* w) { w->ModifyStyle(on ? 0 : kClip, on ? kClip : 0); };
  apply(this);
  CWnd* board = board_ ? board_->Window() : nullptr;
  if (!board || !board->m_hWnd) return;
  apply(board);
  for (HWND tile = ::GetWindow(board->m_hWnd, GW_CHILD); tile; tile = ::GetWindow(tile, GW_HWNDNEXT))
    apply(CWnd::FromHandle(tile));
}

void CHalvexPCReceiverDlg::OnGetMinMaxInfo(MINMAXINFO* info) {
  info->ptMinTrackSize.x = kMainDefaultWidth;
  info->ptMinTrackSize.y = kMainDefaultHeight;
  // Maximised, the frame's region starts 9 pixels in on the left and top
  // and ends 8 in on the right and bottom; the default place is 8 pixels
  // past each edge, which would leave the display's first column and row
  // unpainted: the window goes one pixel further up and left.
  info->ptMaxPosition.x -= 1;
  info->ptMaxPosition.y -= 1;
  info->ptMaxSize.x += 1;
  info->ptMaxSize.y += 1;
}

BOOL CHalvexPCReceiverDlg::OnEraseBkgnd(CDC*) { return FALSE; }

void CHalvexPCReceiverDlg::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  CDC mem;
  mem.CreateCompatibleDC(&dc);
  const int T = top_offset_;
  auto stretch = [&](CBitmap& b, int x, int y, int w, int h) {
    if (!b.GetSafeHandle()) return;
    const CSize s = b.GetSize();
    CBitmap* old = mem.SelectObject(&b);
    dc.StretchBlt(x, y, w, h, &mem, 0, 0, s.cx, s.cy, SRCCOPY);
    mem.SelectObject(old);
  };
  stretch(top_bar_, 0, 0, client.Width(), kTopBarHeight);
  stretch(name_left_, T + 623, 0, 6, kTopBarHeight);
  stretch(name_mid_, T + 629, 0, 168, kTopBarHeight);
  stretch(name_right_, T + 797, 0, 6, kTopBarHeight);
  stretch(bottom_bar_, 0, client.Height() - kBottomBarHeight, client.Width(), kBottomBarHeight);
  if (!IsIconic() && relayout_) LayoutControls();
}

HBRUSH CHalvexPCReceiverDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
  const int id = wnd ? wnd->GetDlgCtrlID() : 0;
  if (id == IDC_EDIT_NAME) {
    // The window clips its children, so nothing of the bar is under the
    // field: the name frame's middle is drawn into the field first, and the
    // text then goes over it transparently.
    PaintNameFrameInto(dc, wnd);
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  }
  if (id == IDC_TOT_COUNT || id == IDC_TOT_CAPTION) {
    // Both sit on the bottom bar: its rows go behind them and the text over
    // them, so neither shows as a box of its own on the bar.
    PaintBottomBarInto(dc, wnd);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(kCounterInk);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  }
  return CMainSkinDialog::OnCtlColor(dc, wnd, kind);
}

void CHalvexPCReceiverDlg::PaintNameFrameInto(CDC* dc, CWnd* field) {
  if (!name_mid_.GetSafeHandle()) return;
  CRect client, placed;
  field->GetClientRect(&client);
  field->GetWindowRect(&placed);
  ScreenToClient(&placed);
  const CSize source = name_mid_.GetSize();
  CDC mem;
  mem.CreateCompatibleDC(dc);
  CBitmap* old = mem.SelectObject(&name_mid_);
  // The middle piece is one pixel wide and as high as the bar: the rows
  // behind the field, stretched across it.
  const int rows = std::min<int>(client.Height(), std::max<int>(0, source.cy - placed.top));
  dc->StretchBlt(0, 0, client.Width(), rows, &mem, 0, placed.top, source.cx, rows, SRCCOPY);
  mem.SelectObject(old);
}

void CHalvexPCReceiverDlg::PaintBottomBarInto(CDC* dc, CWnd* control) {
  if (!bottom_bar_.GetSafeHandle()) return;
  CRect client, placed, window;
  control->GetClientRect(&client);
  control->GetWindowRect(&placed);
  ScreenToClient(&placed);
  GetClientRect(&window);
  const CSize source = bottom_bar_.GetSize();
  const int from = placed.top - (window.Height() - kBottomBarHeight);  // the bar's row at the control's top
  const int rows = std::min<int>(client.Height(), source.cy - std::max(0, from));
  if (rows <= 0) return;
  CDC mem;
  mem.CreateCompatibleDC(dc);
  CBitmap* old = mem.SelectObject(&bottom_bar_);
  dc->StretchBlt(0, 0, client.Width(), rows, &mem, 0, std::max(0, from), source.cx, rows, SRCCOPY);
  mem.SelectObject(old);
}

void CHalvexPCReceiverDlg::OnSetFocus(CWnd* old) {
  CMainSkinDialog::OnSetFocus(old);
  if (started_ && logout_.m_hWnd) PostMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(logout_.m_hWnd), TRUE);
}

BOOL CHalvexPCReceiverDlg::OnMouseWheel(UINT flags, short delta, CPoint pt) {
  if (board_) {
    const int steps = wheel_.Add(delta);
    if (steps != 0) {
      int pos = 0, min = 0, max = 0;
      board_->GetScroll(pos, min, max);
      const int next = ScrollAfterSteps(pos, steps, min, max);
      if (next != pos) board_->SetScroll(next);
      board_->LayoutTiles();
    }
  }
  return CMainSkinDialog::OnMouseWheel(flags, delta, pt);
}

void CHalvexPCReceiverDlg::OnActivate(UINT state, CWnd* other, BOOL minimised) {
  CMainSkinDialog::OnActivate(state, other, minimised);
  // A talk key held while the program loses the focus would never see its
  // key-up: release the floor now.
  if (state == WA_INACTIVE && board_) Apply(talk_.FocusLost(board_->TalkSlots()));
}

LRESULT CHalvexPCReceiverDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DEVICECHANGE && wp == DBT_DEVNODES_CHANGED && board_) board_->SetDeviceChanged();
  return CMainSkinDialog::WindowProc(msg, wp, lp);
}

// ---- talk key, emergency button ------------------------------------------

BOOL CHalvexPCReceiverDlg::PreTranslateMessage(MSG* msg) {
  const bool space = msg->wParam == VK_SPACE;
  if (msg->message == WM_KEYDOWN && space) {
    if (board_) Apply(talk_.KeyDown(board_->TalkSlots(), Login().Copy().KeyLockMode));
    return TRUE;  // the talk key never reaches the focused control
  }
  if (msg->message == WM_KEYUP && space) {
    if (board_) Apply(talk_.KeyUp(board_->TalkSlots(), Login().Copy().KeyLockMode));
    return TRUE;
  }
  if (board_ && msg->hwnd == emergency_.m_hWnd && msg->message == WM_LBUTTONDOWN) {
    // The capture makes sure the release comes back to the button even
    // when the pointer leaves it.
    Apply(talk_.EmergencyPress(board_->TalkSlots(), false));
    CMainSkinDialog::PreTranslateMessage(msg);
    return FALSE;
  }
  if (msg->message == WM_LBUTTONUP && board_) {
    if (msg->hwnd == emergency_.m_hWnd || talk_.touch_down()) Apply(talk_.EmergencyRelease(board_->TalkSlots()));
  }
  return CMainSkinDialog::PreTranslateMessage(msg);
}

void CHalvexPCReceiverDlg::Apply(const TalkEffects& effects) {
  SetEmergencyFace(effects.face);
  if (!board_) return;
  if (!effects.paced) {
    for (const TalkOrder& o : effects.orders) board_->Order(o);
    return;
  }
  // Orders to several channels go 10 ms apart, from a timer, so the UI
  // thread never sleeps; a new burst waits behind the one still running.
  const bool idle = paced_.empty();
  paced_.insert(paced_.end(), effects.orders.begin(), effects.orders.end());
  if (idle && !paced_.empty()) {
    board_->Order(paced_.front());
    paced_.pop_front();
    if (!paced_.empty()) SetTimer(kPaceTimer, kPaceMs, nullptr);
  }
}

void CHalvexPCReceiverDlg::OnTimer(UINT_PTR id) {
  if (id == kDemoShotTimer) {
    char name[32];
    std::snprintf(name, sizeof name, "main-%02d", ++demo_shots_);
    demo_.Shot(m_hWnd, name);
    if (demo_shots_ >= kDemoShotsMax) KillTimer(kDemoShotTimer);
    return;
  }
  if (id == kDemoCloseTimer) {
    // As the close box does: the notice first; its picture and the close
    // follow once it has painted.
    KillTimer(kDemoCloseTimer);
    KillTimer(kDemoShotTimer);
    ShowClosingNotice();
    SetTimer(kDemoClosingTimer, 300, nullptr);
    return;
  }
  if (id == kDemoClosingTimer) {
    KillTimer(kDemoClosingTimer);
    if (exit_dlg_ && exit_dlg_->m_hWnd) demo_.Shot(exit_dlg_->m_hWnd, "closing-notice");
    PostMessage(WM_CLOSE);
    return;
  }
  if (id != kPaceTimer) {
    CMainSkinDialog::OnTimer(id);
    return;
  }
  if (!paced_.empty() && board_) {
    board_->Order(paced_.front());
    paced_.pop_front();
  }
  if (paced_.empty()) KillTimer(kPaceTimer);
}

void CHalvexPCReceiverDlg::SetEmergencyFace(EmergencyFace face) {
  if (face == EmergencyFace::kUnchanged) return;
  emergency_face_ = face;
  if (face == EmergencyFace::kTalking) emergency_.LoadBitmaps(409, 409, 409, 410);
  else emergency_.LoadBitmaps(407, 409, 408, 410);
  emergency_.Invalidate();
}

void CHalvexPCReceiverDlg::OnBnClickedSelectAllButton() {
  if (!board_) return;
  const bool on = select_all_.GetCheck() == BST_CHECKED;
  board_->SelectAll(on);
  emergency_.EnableWindow(on);
}

LRESULT CHalvexPCReceiverDlg::OnSelectAllOff(WPARAM, LPARAM) {
  select_all_.SetCheck(BST_UNCHECKED);
  return 0;
}

LRESULT CHalvexPCReceiverDlg::OnEmergencyOn(WPARAM, LPARAM) {
  if (!board_) {
    emergency_.EnableWindow(FALSE);
    select_all_.SetCheck(BST_UNCHECKED);
    return 0;
  }
  const std::vector<TalkSlot> slots = board_->TalkSlots();
  const int selected = CountSelected(slots), leaders = CountLeaders(slots);
  emergency_.EnableWindow(selected > 0);
  select_all_.SetCheck(selected == leaders && selected > 0 ? BST_CHECKED : BST_UNCHECKED);
  return 0;
}

LRESULT CHalvexPCReceiverDlg::OnEmergencyCountOn(WPARAM, LPARAM) {
  const int leaders = board_ ? CountLeaders(board_->TalkSlots()) : 0;
  if (leaders == 0) select_all_.SetCheck(BST_UNCHECKED);
  select_all_.EnableWindow(leaders > 0);
  return 0;
}

LRESULT CHalvexPCReceiverDlg::OnEmergencyTOTOn(WPARAM wp, LPARAM) {
  CString text;
  text.Format("%d", static_cast<int>(wp));
  if (text == "0") text = "60";
  CString shown;
  tot_count_.GetWindowText(shown);
  if (text != shown) tot_count_.SetText(text);
  return 0;
}

LRESULT CHalvexPCReceiverDlg::OnEmergencyUnLockedOn(WPARAM, LPARAM) {
  tot_count_.SetText("60");
  return 0;
}

LRESULT CHalvexPCReceiverDlg::OnKeypadDown(WPARAM, LPARAM) {
  if (board_) Apply(talk_.KeyDown(board_->TalkSlots(), Login().Copy().KeyLockMode));
  return 0;
}

LRESULT CHalvexPCReceiverDlg::OnKeypadUp(WPARAM, LPARAM) {
  if (board_) Apply(talk_.KeyUp(board_->TalkSlots(), Login().Copy().KeyLockMode));
  return 0;
}

// ---- configuration, notices, log-out ---------------------------------------

void CHalvexPCReceiverDlg::ReadTexts() {
  const UiTextFile texts = UiTextFile::Open(env_.ui_text_path);
  data10_ = texts.Get("Data10");
  data11_ = texts.Get("Data11");
  data12_ = texts.Get("Data12");
  data15_ = texts.Get("Data15");
  data40_ = texts.Get("Data40");
}

int CHalvexPCReceiverDlg::ShowNotice(const CString& title, const CString& message, int type) {
  if (show_notice) return show_notice(title, message);
  CNotification notice(this, title, message, type);
  return static_cast<int>(notice.DoModal());
}

LRESULT CHalvexPCReceiverDlg::OnChannelInfo(WPARAM, LPARAM) {
  duplicate_shown_ = false;
  if (board_) board_->SetChannelInfo(channel_xml_);
  return 0;
}

void CHalvexPCReceiverDlg::OnFaildConnecting(const CString& failure) {
  if (!board_) return;
  ShowNotice(data10_, failure == "401-Invalid account" ? data12_ : data11_);
  PostMessage(ON_FAILED_CONNECTING);
}

void CHalvexPCReceiverDlg::OnFailRequest(int) { ShowNotice(data10_, data12_); }

void CHalvexPCReceiverDlg::OnXmlParse(int) {
  const CString name = GetProvisionInfo().UserName;
  if (name.IsEmpty()) return;
  Login().Update([&](LoginInfo& r) { r.Name = name; });
  name_.SetWindowText(name);
  name_.EnableWindow(FALSE);
}

LRESULT CHalvexPCReceiverDlg::OnDuplicatedLogin(WPARAM, LPARAM) {
  if (duplicate_shown_) return 0;
  duplicate_shown_ = true;
  // The notice asks whether to log out here: OK logs out, Cancel stays.
  if (ShowNotice(data15_, data40_, 4) == IDOK) OnBnClickedButtonLogout();
  return 0;
}

void CHalvexPCReceiverDlg::OnBnClickedButtonLogout() {
  {
    // Under the database's lock, so that no channel writes its row between
    // the test and the drop.
    auto hold = Db().Hold();
    Db().DropConnectChannels();
  }
  Login().Update([](LoginInfo& r) { r.loggedIn = false; });
  if (board_) {
    board_->Disconnect();
    board_->SetListButtons(false);
  }
  name_.SetWindowText("");
  emergency_.EnableWindow(FALSE);
  // The log-out leaves no tile selected: ALL goes off with them. The next
  // log-in only enables it again (as its channels connect), so a check
  // kept from before would light it over a board with nothing selected.
  select_all_.SetCheck(BST_UNCHECKED);
  select_all_.EnableWindow(FALSE);
  Login().Update([](LoginInfo& r) {
    r.relogin = 1;
    r.Name = "";
  });
  SaveSettings();
  Login().Update([](LoginInfo& r) {
    r.Address = "";
    r.loginId = "";
    r.loginPassword = "";
    r.server = ServerInfo();
  });
  Db().ReplaceServers(Login().Copy());
  if (!relogin_) {
    relogin_ = std::make_unique<AuthDlg2>(env_, this);
    relogin_->Create();
  }
  // The login comes up before the main window goes, so that the screen is
  // never left empty in between.
  relogin_->ShowWindow(SW_SHOW);
  ShowWindow(SW_HIDE);
  LayoutControls();
}

LRESULT CHalvexPCReceiverDlg::OnAuthDlgOK(WPARAM, LPARAM) {
  if (!relogin_) return 0;
  channel_xml_ = relogin_->getChannelInfo();
  if (!channel_xml_.IsEmpty()) PostMessage(ON_MAIN_CHANNEL_INFO);
  // The board comes up before the login goes, so that the screen is never
  // left empty in between.
  ShowWindow(SW_SHOW);
  relogin_->ShowWindow(SW_HIDE);
  return 0;
}

LRESULT CHalvexPCReceiverDlg::OnAuthDlgCancel(WPARAM, LPARAM) {
  if (relogin_) relogin_->ShowWindow(SW_HIDE);
  ShowClosingNotice();
  PostMessage(WM_CLOSE);
  return 0;
}

// ---- settings ----------------------------------------------------------------

void CHalvexPCReceiverDlg::OnBnClickedButtonNewSetting() {
  if (poster_running_.exchange(true)) return;  // one click, one dialog
  if (poster_.joinable()) poster_.join();      // the last run has ended
  const HWND target = m_hWnd;
  poster_ = std::thread([this, target] {
    platform::set_thread_name("settings post");
    Sleep(100);
    ::PostMessageA(target, ON_SETTING, 0, 0);
    poster_running_ = false;
  });
}

LRESULT CHalvexPCReceiverDlg::OnBnClickedButtonSetting(WPARAM, LPARAM) {
  SettingDlg dialog(this, env_.ui_text_path, env_.settings_path);
  dialog.DoModal();
  return 0;
}

void CHalvexPCReceiverDlg::SaveSettings() {
  const LoginInfo info = Login().Copy();
  ::SaveSettings(env_.settings_path, info, env_.store);
  // The login dialogs' writer leaves the talk key's mode alone; this one
  // keeps it.
  IniFile(env_.settings_path).WriteInt("KeyLockMode", "Config", info.KeyLockMode);
}

// ---- closing -----------------------------------------------------------------

void CHalvexPCReceiverDlg::OnBoxReleased(int box) {
  if (box == corvala::skin::kCloseBox) ShowClosingNotice();
  CMainSkinDialog::OnBoxReleased(box);
}

void CHalvexPCReceiverDlg::ShowClosingNotice() {
  if (!exit_dlg_ || !exit_dlg_->m_hWnd) return;
  exit_dlg_->ShowWindow(SW_SHOW);
  // The UI thread goes on to close the channels at once, so the notice and
  // its labels are painted now: their own paint messages would come only
  // after the closing.
  exit_dlg_->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void CHalvexPCReceiverDlg::OnClose() { Close(); }

void CHalvexPCReceiverDlg::Close() {
  if (closed_) return;
  closed_ = true;
  KillTimer(kPaceTimer);
  KillTimer(kDemoShotTimer);
  KillTimer(kDemoCloseTimer);
  paced_.clear();
  CRect window;
  GetWindowRect(&window);
  const bool maximised = IsZoomed();
  Login().Update([&](LoginInfo& r) { StorePlacement(r, window, maximised); });
  SaveSettings();
  // The rest waits until the modal loop has ended (Shutdown): a close can
  // arrive while one of the board's own handlers is on the stack.
  EndDialog(IDCANCEL);
}

BOOL CHalvexPCReceiverDlg::DestroyWindow() {
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) Close();
  return CMainSkinDialog::DestroyWindow();
}

void CHalvexPCReceiverDlg::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  // A close that did not come through the close box (a quit: SIGTERM or
  // SIGINT) shows the notice too, before the channels are left.
  if (exit_dlg_ && exit_dlg_->m_hWnd && !exit_dlg_->IsWindowVisible() &&
      platform::ui::display_failure().empty()) {
    ShowClosingNotice();
  }
  Close();
  // The board's channels end first; the HTTP worker after them, so that no
  // reply reaches a board that is gone.
  if (board_) board_->Shutdown();
  if (CHttpThread* worker = SharedHttpThread()) {
    SetSharedHttpThread(nullptr);
    worker->Stop();
    delete worker;
  }
  board_.reset();
  cleanup_.Join();
  if (poster_.joinable()) poster_.join();
}
