/*
 * Runs the log-in dialog: it fills the form from the settings, hands it to a LoginSequence and
 * shows what that decides. Steps come back through a posted ON_LOGIN_STEP, are taken on the UI
 * thread and go one by one through Apply; the accepting step stores the channel configuration and
 * posts a message that ends in Accepted. AuthDlg closes itself with EndDialog, while AuthDlg2
 * overrides Accepted and Closed to post to its owner and refills itself each time it is shown.
 * sequence_ lives from OnInitDialog to OnDestroy, and the handlers that use it test for it first.
 */
#include "app/login/auth_dlg.h"

#include "app/login/ip_dlg.h"
#include "app/login/login_messages.h"
#include "app/login/login_templates.h"
#include "app/login/login_trace.h"
#include "app/records/record_db.h"
#include "app/records/settings.h"
#include "app/records/ui_text_file.h"
#include "app/skin/bitmap_buttons.h"
#include "app/web/http_thread.h"
#include "app/web/web_api.h"
#include "platform/ui/display.h"

namespace {

constexpr UINT kBackground = 292;
constexpr int kRequestTimeoutMs = 3000;
// The band at the top that moves the window like a caption.
constexpr int kDragBandWidth = 300;
constexpr int kDragBandHeight = 40;

void SetupBox(CxSkinButton& box, CWnd* parent, int id, int top) {
  box.Create("", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, CRect(27, top, 47, top + 20), parent, id);
  box.SetSkin(386, 385, 0, 386);
  box.m_DrawMode = 0;
  box.m_Border = FALSE;
  box.m_FocusRectMargin = 1;  // Tab reaches the boxes: a frame shows which
}

// Focus and hover share one picture: connect_ passes 293, 295, 294, 296, so 294 serves for both.
void SetupButton(CxBitmapButtonHover& button, CWnd* parent, int id, const CRect& r, UINT normal, UINT pressed,
                 UINT focused, UINT disabled) {
  button.Create("", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, r, parent, id);
  button.LoadBitmaps(normal, pressed, focused, disabled);
  button.SetHoverBitmap(focused);
}

}  // namespace

BEGIN_MESSAGE_MAP(AuthDlg, CDialogEx)
  ON_BN_CLICKED(IDC_BUTTON_CONNECT, OnBnClickedButtonConnect)
  ON_BN_CLICKED(IDC_BUTTON_IP_SETTING, OnOnBnClickedButtonIPSetting)
  ON_BN_CLICKED(IDC_BUTTON_EXIT, OnBnClickedButtonClose)
  ON_BN_CLICKED(IDC_CHECK_SAVE_ID, OnBnClickedCheckSaveId)
  ON_BN_CLICKED(IDC_CHECK_SAVE_PASS, OnBnClickedCheckSavePass)
  ON_BN_CLICKED(IDC_CHECK_AUTO_LOGIN, OnBnClickedCheckAutoLogin)
  ON_MESSAGE(ON_LOGIN_CHANNEL_INFO, OnChannelInfo)
  ON_MESSAGE(ON_LOGIN_STEP, OnLoginStep)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
  ON_WM_LBUTTONDOWN()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

AuthDlg::AuthDlg(const LoginEnvironment& env, CWnd* parent) : CDialogEx(IDD_AUTH, parent), env_(env) {
  RegisterLoginTemplates();
}

AuthDlg::~AuthDlg() = default;

// Read from the record on each call, so a reload of the settings takes effect at once.
bool AuthDlg::Debug() const { return env_.login->Copy().debug != 0; }

void AuthDlg::LoadSettings() {
  // Read outside the record's lock: the secret store may ask the user.
  LoginInfo loaded = env_.login->Copy();
  ::LoadSettings(env_.settings_path, loaded, ReadsKeyLockMode(), env_.store);
  // TakeSettings gets the live record beside the loaded copy, because the record may have changed
  // since it was copied.
  env_.login->Update([&](LoginInfo& r) { TakeSettings(r, loaded, ReadsKeyLockMode()); });
  if (env_.db) env_.db->SetRecordFolder(loaded.path);
}

BOOL AuthDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  ModifyStyleEx(0, WS_EX_APPWINDOW | WS_EX_CONTROLPARENT);
  // The caption goes, so OnLButtonDown makes the top band drag the window.
  ModifyStyle(WS_CAPTION, 0);

  LOGFONTA lf{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  lf.lfHeight = 16;
  font_.CreateFontIndirect(&lf);

  // Has to come before the boxes, the edits and the automatic log-in below, which all read the
  // record it fills.
  LoadSettings();

  SetWindowText("Corvala");
  background_.Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(kBackground)));
  background_size_ = background_.GetSize();
  // The window takes the picture's size, so the control positions below are pixels of that
  // picture.
  SetWindowPos(nullptr, 0, 0, background_size_.cx, background_size_.cy, SWP_NOMOVE | SWP_NOZORDER);

  SetupButton(connect_, this, IDC_BUTTON_CONNECT, CRect(139, 321, 278, 361), 293, 295, 294, 296);
  SetupButton(close_, this, IDC_BUTTON_EXIT, CRect(260, 8, 285, 34), 326, 299, 298, 300);
  SetupButton(address_, this, IDC_BUTTON_IP_SETTING, CRect(21, 321, 127, 361), 497, 499, 498, 500);
  SetupBox(save_id_, this, IDC_CHECK_SAVE_ID, 222);
  SetupBox(save_pass_, this, IDC_CHECK_SAVE_PASS, 252);
  SetupBox(auto_login_, this, IDC_CHECK_AUTO_LOGIN, 282);
  GetDlgItem(IDC_LOGIN_ID)->MoveWindow(33, 82, 236, 22);
  GetDlgItem(IDC_LOGIN_PASSWORD)->MoveWindow(33, 145, 236, 22);
  int line = IDC_MESSAGE_UPPER;
  for (CLabel* label : {&upper_, &lower_}) {
    // The upper line sits at 180 and the lower at 196; line++ in the Create call then moves on to
    // the lower line's ID.
    const int top = line == IDC_MESSAGE_UPPER ? 180 : 196;
    label->Create("", WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE | SS_NOTIFY, CRect(28, top, 273, top + 15),
                  this, static_cast<UINT>(line++));
    label->SetFont(&font_);
    label->m_lf.lfWeight = FW_NORMAL;
    label->m_lf.lfHeight = -12;
    // The weight and height written into m_lf show only once the font is built again.
    label->ReconstructFont();
    label->m_crText = RGB(255, 0, 0);
    // The same colour as the plate in DrawNotice, so the labels don't stand out from it as boxes.
    label->SetBkColor(RGB(251, 251, 251), RGB(251, 251, 251));
  }
  // Kept as a member because Apply later compares the upper line with it.
  connecting_ = UiTextFile::Open(env_.ui_text_path).Get("Data24");
  ShowMessages("", "");

  // The ID's text sits 4 pixels lower, in the middle of its well.
  CWnd* id_edit = GetDlgItem(IDC_LOGIN_ID);
  id_edit->SetFocus();
  CRect text;
  id_edit->SendMessage(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&text));
  text.top += 4, text.bottom += 4;
  id_edit->SendMessage(EM_SETRECT, 0, reinterpret_cast<LPARAM>(&text));

  const LoginInfo info = env_.login->Copy();
  // The boxes have no setting of their own here: a saved ID or password means that its box is
  // checked.
  save_id_.SetCheck(info.SaveID.IsEmpty() ? BST_UNCHECKED : BST_CHECKED);
  save_pass_.SetCheck(info.SavePASS.IsEmpty() ? BST_UNCHECKED : BST_CHECKED);
  FillFromSettings(false);

  sequence_ = std::make_unique<LoginSequence>(env_, LoginTexts::Read(UiTextFile::Open(env_.ui_text_path)),
                                              [hwnd = m_hWnd] { ::PostMessageA(hwnd, ON_LOGIN_STEP, 0, 0); });
  if (CHttpThread* worker = SharedHttpThread()) {
    // The callbacks go in before the worker starts, so that no reply can arrive ahead of them.
    LoginSequence::InstallCallbacks(*worker);
    // The worker is shared and may already be running from earlier use.
    if (!worker->IsRunning()) worker->Start();
    worker->SetTimeout(kRequestTimeoutMs);
    worker->SetTrace(info.debug != 0);
  }
  CenterWindow();

  auto_login_.SetCheck(info.AutoLogin ? BST_CHECKED : BST_UNCHECKED);
  // Comes last because the handler reads the edits and boxes, auto_login_ included, and needs
  // sequence_. A nonzero relogin holds the automatic log-in back.
  if (info.AutoLogin && info.relogin == 0) OnBnClickedButtonConnect();
  // FALSE keeps the focus set above; TRUE would let the dialog manager move it to the first
  // control.
  return FALSE;
}

// The remembered ID and password into the edits; always: also when empty.
void AuthDlg::FillFromSettings(bool always) {
  const LoginInfo info = env_.login->Copy();
  CWnd* id_edit = GetDlgItem(IDC_LOGIN_ID);
  CWnd* password_edit = GetDlgItem(IDC_LOGIN_PASSWORD);
  // With always set, an empty saved ID clears the edit, so text typed before the dialog was hidden
  // doesn't come back.
  if (always || !info.SaveID.IsEmpty()) id_edit->SetWindowText(info.SaveID);
  if (always || !info.SavePASS.IsEmpty()) password_edit->SetWindowText(info.SavePASS);
  // The caret goes after what was filled in, where the user types on.
  for (CWnd* edit : {id_edit, password_edit}) {
    const int length = edit->GetWindowTextLength();
    // Equal start and end select nothing and just place the caret.
    edit->SendMessage(EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
  }
  // Without a saved ID the user starts there. With one, the first fill goes on to the password,
  // while a refill leaves the focus where it is.
  if (info.SaveID.IsEmpty()) {
    id_edit->SetFocus();
  } else if (!always) {
    GetDlgItem(IDC_LOGIN_PASSWORD)->SetFocus();
  }
}

void AuthDlg::OnDestroy() {
  // After this no reply of the worker reaches the dialog.
  sequence_.reset();
  CDialogEx::OnDestroy();
}

CString AuthDlg::getChannelInfo() const {
  // The trace gets the length, not the configuration itself.
  LOGIN_TRACE(Debug(), "%s: channel configuration of %d characters", Name(), channel_info_.GetLength());
  return channel_info_;
}

void AuthDlg::OnBnClickedButtonConnect() {
  if (!sequence_) return;
  LoginSequence::Form form;
  GetDlgItem(IDC_LOGIN_ID)->GetWindowText(form.login_id);
  GetDlgItem(IDC_LOGIN_PASSWORD)->GetWindowText(form.password);
  form.remember_id = save_id_.GetCheck() == BST_CHECKED;
  form.remember_password = save_pass_.GetCheck() == BST_CHECKED;
  form.auto_login = auto_login_.GetCheck() == BST_CHECKED;
  // Connect works on the values read at this press; later edits in the dialog don't reach this
  // form.
  sequence_->Connect(form);
  // What Connect decided shows at once: a second Enter finds Connect disabled.
  OnLoginStep(0, 0);
}

LRESULT AuthDlg::OnLoginStep(WPARAM, LPARAM) {
  if (!sequence_) return 0;
  // Connect's handler also calls this directly, so a message still queued for those steps may find
  // nothing more to apply.
  for (const LoginStep& step : sequence_->TakeSteps()) Apply(step);
  return 0;
}

void AuthDlg::Apply(const LoginStep& step) {
  switch (step.kind) {
    case LoginStep::kEnableButtons:
      EnableButtons(true);
      // Clears only the connecting notice. An error text that a kMessages step put there first
      // stays readable once the buttons are back.
      if (upper_.m_strText == connecting_) ShowMessages("", "");
      break;
    case LoginStep::kDisableButtons:
      // The log-in is under way: the dialog says so until its answer.
      EnableButtons(false);
      ShowMessages(connecting_, "", RGB(0x3A, 0x46, 0x53));
      break;
    case LoginStep::kMessages: ShowMessages(step.upper, step.lower); break;
    case LoginStep::kFocusLoginId: GetDlgItem(IDC_LOGIN_ID)->SetFocus(); break;
    case LoginStep::kFocusPassword: GetDlgItem(IDC_LOGIN_PASSWORD)->SetFocus(); break;
    case LoginStep::kAccepted:
      // Copied while sequence_ is still there, since ending the dialog leads to OnDestroy, which
      // frees it.
      channel_info_ = sequence_->ChannelInfo();
      // Posted, so the loop in OnLoginStep finishes before the dialog ends.
      PostMessage(ON_LOGIN_CHANNEL_INFO, 0, 0);
      break;
  }
}

void AuthDlg::ShowMessages(const CString& upper, const CString& lower, COLORREF color) {
  const bool shown = !upper.IsEmpty() || !lower.IsEmpty();
  for (CLabel* line : {&upper_, &lower_}) {
    // A label that has no window yet is passed over.
    if (line->m_hWnd == nullptr) continue;
    line->m_crText = color;
    line->SetText(line == &upper_ ? upper : lower);
    // The upper line holds the notice's place; the lower one shows only
    // with a text of its own, so a one-line notice has no empty band.
    line->ShowWindow(shown && (line == &upper_ || !lower.IsEmpty()) ? SW_SHOW : SW_HIDE);
    line->Invalidate();
  }
  if (m_hWnd != nullptr) {
    // Always the two-line plate: when a notice shrinks from two lines to one, the strip between
    // 201 and 217 must be repainted as well.
    CRect whole = NoticeRect(true);
    // No erase is needed, as OnPaint draws the background again first.
    InvalidateRect(&whole, FALSE);
  }
}

// The plate behind the message lines: round them with room on every side,
// over one line or both, as wide as the button row below.
CRect AuthDlg::NoticeRect(bool both_lines) const { return CRect(21, 174, 278, both_lines ? 217 : 201); }

void AuthDlg::DrawNotice(CDC* dc) {
  if (upper_.m_hWnd == nullptr || !upper_.IsWindowVisible()) return;
  // The plate keeps 6 pixels above and below the text: it starts at 174 for a line at 180, and
  // ends at 201 for a line ending at 195 or at 217 for one ending at 211.
  const CRect plate = NoticeRect(lower_.IsWindowVisible() != FALSE);
  CBrush fill;
  fill.CreateSolidBrush(RGB(251, 251, 251));
  CPen rim;
  rim.CreatePen(PS_SOLID, 1, RGB(0x3A, 0x46, 0x53));
  CBrush* old_brush = dc->SelectObject(&fill);
  CPen* old_pen = dc->SelectObject(&rim);
  dc->RoundRect(plate.left, plate.top, plate.right, plate.bottom, 9, 9);
  // The old pen and brush go back before fill and rim are destroyed, as GDI objects must not be
  // deleted while selected into a device context.
  dc->SelectObject(old_pen);
  dc->SelectObject(old_brush);
}

// The exit button stays usable during a log-in. The state of connect_ is also what keeps Enter
// from starting a second one.
void AuthDlg::EnableButtons(bool enable) {
  connect_.EnableWindow(enable);
  address_.EnableWindow(enable);
}

LRESULT AuthDlg::OnChannelInfo(WPARAM, LPARAM) {
  Accepted();
  return 0;
}

void AuthDlg::Accepted() {
  LOGIN_TRACE(Debug(), "%s", "OnOK");
  // Runs while the dialog still exists, so whoever set it can still read from the dialog.
  if (hand_over_) hand_over_();
  EndDialog(IDOK);
}

void AuthDlg::Closed() { EndDialog(IDCANCEL); }

void AuthDlg::OnBnClickedButtonClose() { Closed(); }

void AuthDlg::OnOnBnClickedButtonIPSetting() {
  // The address dialog works on a copy; only OK writes the result back, so a cancel leaves the
  // record as it was.
  IpDlg dialog(env_.login->Copy().Address, Debug(), this);
  if (dialog.DoModal() == IDOK) {
    const CString address = dialog.GetIP();
    env_.login->Update([&](LoginInfo& r) { r.Address = address; });
  }
  LOGIN_TRACE(Debug(), "%s", env_.login->Copy().Address.GetString());
}

void AuthDlg::OnBnClickedCheckSaveId() {
  // An automatic log-in needs both a saved ID and a saved password, so clearing either box clears
  // auto_login_ too.
  if (save_id_.GetCheck() != BST_CHECKED) auto_login_.SetCheck(BST_UNCHECKED);
}

void AuthDlg::OnBnClickedCheckSavePass() {
  if (save_pass_.GetCheck() != BST_CHECKED) auto_login_.SetCheck(BST_UNCHECKED);
}

void AuthDlg::OnBnClickedCheckAutoLogin() {
  // The same rule from the other side: checking it checks both others, while unchecking it leaves
  // them as they are.
  if (auto_login_.GetCheck() == BST_CHECKED) {
    save_id_.SetCheck(BST_CHECKED);
    save_pass_.SetCheck(BST_CHECKED);
  }
}

BOOL AuthDlg::PreTranslateMessage(MSG* msg) {
  // Enter is caught before the focused control sees it, so it connects from anywhere in the
  // dialog.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
    LOGIN_TRACE(Debug(), "%s", "VK_RETURN");
    if (connect_.IsWindowEnabled()) OnBnClickedButtonConnect();
    // Swallowed also while Connect is disabled; otherwise the dialog's own handling of Enter would
    // run in the middle of a log-in.
    return TRUE;
  }
  return CDialogEx::PreTranslateMessage(msg);
}

void AuthDlg::OnPaint() {
  CPaintDC dc(this);
  DrawBackground(&dc, background_, background_size_.cx, background_size_.cy);
  // Drawn after the background, which would cover it; the labels are child windows and paint
  // themselves on top.
  DrawNotice(&dc);
}

// OnPaint covers the whole client area, so erasing first would only flicker.
BOOL AuthDlg::OnEraseBkgnd(CDC*) { return TRUE; }

HBRUSH AuthDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) { return CDialogEx::OnCtlColor(dc, wnd, kind); }

void AuthDlg::OnLButtonDown(UINT flags, CPoint point) {
  // The exit button lies inside this band but is a window of its own, so a press on it doesn't
  // arrive here.
  if (point.x <= kDragBandWidth && point.y <= kDragBandHeight) {
    CPoint screen = point;
    ClientToScreen(&screen);
    // Windows treats this as a press on a caption and starts its own move, which expects screen
    // coordinates.
    PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
  }
  CDialogEx::OnLButtonDown(flags, point);
}

// ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(AuthDlg2, AuthDlg)
  ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

AuthDlg2::AuthDlg2(const LoginEnvironment& env, CWnd* owner) : AuthDlg(env, owner), owner_(owner) {}

BOOL AuthDlg2::Create() { return CDialogEx::Create(IDD_AUTH, owner_); }

void AuthDlg2::OnShowWindow(BOOL show, UINT status) {
  CDialogEx::OnShowWindow(show, status);
  // Being hidden changes nothing; all that follows prepares the next showing.
  if (!show) return;
  // In the middle of the screen, as at the start: the main window it
  // belongs to is being hidden and says nothing about where to look.
  CRect me, around = platform::ui::display_primary_bounds();
  GetWindowRect(&me);
  if (owner_ != nullptr && owner_->m_hWnd != nullptr) {
    CRect owner;
    owner_->GetWindowRect(&owner);
    // With several displays the dialog opens on the one its owner is on, not on the primary.
    around = platform::ui::display_bounds_of(owner);
  }
  // For example, a dialog 300 wide on a display 1920 wide that starts at x 1920 lands at 1920 +
  // 810 = 2730.
  SetWindowPos(nullptr, around.left + (around.Width() - me.Width()) / 2, around.top + (around.Height() - me.Height()) / 2,
               0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Before FillFromSettings, which shows what this loads.
  LoadSettings();
  EnableButtons(true);
  // No log-in is under way: the lines start empty, as in a new dialog. The
  // last accepted log-in hid the dialog still saying "Connecting...", so
  // that the screen showed something until the board came.
  ShowMessages("", "");
  FillFromSettings(true);
}

// Doesn't end the dialog: the owner is told by message, and the window and its sequence_ stay for
// the next log-in.
void AuthDlg2::Accepted() {
  if (owner_ && ::IsWindow(owner_->m_hWnd)) owner_->PostMessage(ON_AUTH_DLG_OK, 0, 0);
  LOGIN_TRACE(Debug(), "%s", "OnOK");
}

// Like Accepted, leaves the window alone and lets the owner decide; without a live owner window
// nothing happens.
void AuthDlg2::Closed() {
  if (owner_ && ::IsWindow(owner_->m_hWnd)) owner_->PostMessage(ON_AUTH_DLG_CANCEL, 0, 0);
}
