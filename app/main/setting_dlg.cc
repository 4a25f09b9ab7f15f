/*
 * Builds the settings dialog and its folder page from code, with texts from the UI text file, and
 * moves values between the controls and the shared login record. The page's key-lock buttons write
 * to that record at once, while the folder stays in its edit field until the dialog's Save checks
 * it and passes it to the record, the database and the settings file. Cancel, the close box and
 * Escape share one way out, which restores the key-lock mode. The debug switch stands apart: it
 * takes effect and is written to the file on the click that completes it.
 */
#include "app/main/setting_dlg.h"

#include "app/main/main_messages.h"
#include "app/main/shared_state.h"
#include "app/main/trace_log.h"
#include "app/ptt/notification.h"
#include "app/records/ini_file.h"
#include "app/records/record_db.h"
#include "app/records/ui_text_file.h"
#include "platform/ui/controls/common_dialogs.h"

namespace {

// Both erase handlers and the filled labels use this one colour, so the labels blend into the
// page.
constexpr COLORREF kPageBack = RGB(0xFB, 0xFB, 0xFB);

// The style is compared as a whole for the focus margin: BS_AUTOCHECKBOX combined with further
// style bits would get the push-button margin of 3.
void SkinBox(CxSkinButton& b, CWnd* parent, int id, const CRect& r, UINT normal, UINT down, UINT over, UINT off,
             DWORD style) {
  b.Create("", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, r, parent, static_cast<UINT>(id));
  b.SetSkin(normal, down, over, off);
  b.m_DrawMode = 0;
  b.m_Border = FALSE;
  // Tab reaches every one of them: the focus shows as a frame inside.
  b.m_FocusRectMargin = style == BS_AUTOCHECKBOX ? 1 : 3;
}

// Shrinks the 13-pixel font it is given to 12; the negative height asks for character height, not
// cell height. The m_lf changes must precede ReconstructFont. A label created with back false sets
// no background of its own, so its id must also be listed in SettingFolder::OnCtlColor to let the
// page show through.
void SmallLabel(CLabel& l, CWnd* parent, int id, const CRect& r, const CString& text, CFont* font, bool back) {
  l.Create(text, WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE, r, parent, static_cast<UINT>(id));
  l.SetFont(font);
  l.m_lf.lfWeight = FW_NORMAL;
  l.m_lf.lfHeight = -12;
  l.ReconstructFont();
  if (back) l.SetBkColor(kPageBack, kPageBack);
}

}  // namespace

// ---- the record-folder page --------------------------------------------------

BEGIN_MESSAGE_MAP(SettingFolder, CDialogEx)
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
  ON_BN_CLICKED(LowId(IDC_SETTING_BROWSE), OnBrowse)
  ON_BN_CLICKED(LowId(IDC_SETTING_KEYLOCK_ON), OnKeyLockOn)
  ON_BN_CLICKED(LowId(IDC_SETTING_KEYLOCK_OFF), OnKeyLockOff)
END_MESSAGE_MAP()

SettingFolder::SettingFolder(CWnd* parent, const std::string& ui_text_path)
    : CDialogEx(IDD_SETTING_FOLDER, parent), parent_(parent), ui_text_path_(ui_text_path) {}

// Creates a modeless child; OnInitDialog runs inside this call, so the controls exist when it
// returns.
BOOL SettingFolder::CreatePage() { return CDialogEx::Create(IDD_SETTING_FOLDER, parent_); }

BOOL SettingFolder::OnInitDialog() {
  CDialogEx::OnInitDialog();
  frame_.Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(376)));
  // In the dialog's client area the page starts below the 40-pixel band and right of the list,
  // which ends at x = 192. It reaches to x = 699 and y = 279, clear of the buttons that start at y
  // = 290.
  MoveWindow(193, 40, 506, 239);
  LOGFONTA lf{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  lf.lfHeight = -13;
  font_.CreateFontIndirect(&lf);
  const UiTextFile texts = UiTextFile::Open(ui_text_path_);

  SmallLabel(folder_label_, this, IDC_SETTING_FOLDER_LABEL, CRect(33, 71, 433, 91), texts.Get("Data37"), &font_, false);
  path_.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, CRect(34, 97, 314, 121), this,
               IDC_SETTING_PATH);
  path_.SetFont(&font_);
  SkinBox(browse_, this, IDC_SETTING_BROWSE, CRect(326, 92, 415, 123), 372, 374, 373, 375, BS_PUSHBUTTON);
  browse_.SetWindowText(texts.Get("Data29"));
  SmallLabel(note_, this, IDC_SETTING_PATH_NOTE, CRect(33, 129, 316, 149), texts.Get("Data35"), &font_, false);
  SmallLabel(key_label_, this, IDC_SETTING_KEYLOCK_LABEL, CRect(33, 169, 193, 189), texts.Get("Data51"), &font_, true);
  SmallLabel(on_label_, this, IDC_SETTING_KEYLOCK_ON_LABEL, CRect(60, 193, 110, 213), texts.Get("Data52"), &font_, true);
  SmallLabel(off_label_, this, IDC_SETTING_KEYLOCK_OFF_LABEL, CRect(147, 193, 212, 213), texts.Get("Data53"), &font_,
             true);
  SkinBox(key_on_, this, IDC_SETTING_KEYLOCK_ON, CRect(33, 193, 55, 215), 468, 467, 465, 466, BS_AUTOCHECKBOX);
  SkinBox(key_off_, this, IDC_SETTING_KEYLOCK_OFF, CRect(120, 193, 142, 215), 468, 467, 465, 466, BS_AUTOCHECKBOX);

  // One copy feeds the path and both buttons, so they show the same state of the record even if it
  // changes meanwhile.
  const LoginInfo login = Login().Copy();
  path_.SetWindowText(login.path);
  key_on_.SetCheck(login.KeyLockMode != 0 ? BST_CHECKED : BST_UNCHECKED);
  key_off_.SetCheck(login.KeyLockMode != 0 ? BST_UNCHECKED : BST_CHECKED);
  return TRUE;
}

CString SettingFolder::PathText() const {
  CString text;
  path_.GetWindowText(text);
  return text;
}

void SettingFolder::SetPathText(const CString& text) { path_.SetWindowText(text); }

// Paints into a memory bitmap and copies the result in one go, so the page does not flicker
// between the fill and the frame. Returning TRUE tells Windows that the background is done.
BOOL SettingFolder::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  CDC mem;
  mem.CreateCompatibleDC(dc);
  CBitmap buffer;
  buffer.CreateCompatibleBitmap(dc, client.Width(), client.Height());
  CBitmap* old = mem.SelectObject(&buffer);
  mem.FillSolidRect(&client, kPageBack);
  // Without the frame bitmap the page is still painted, just plain.
  if (frame_.GetSafeHandle()) {
    CDC art;
    art.CreateCompatibleDC(dc);
    CBitmap* old_art = art.SelectObject(&frame_);
    const CSize s = frame_.GetSize();
    mem.BitBlt(33, 93, s.cx, s.cy, &art, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while a device context holds it, so the old one is selected back
    // before the locals are destroyed; the same goes for the buffer below.
    art.SelectObject(old_art);
  }
  dc->BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
  mem.SelectObject(old);
  return TRUE;
}

HBRUSH SettingFolder::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
  const UINT id = wnd ? LowId(wnd->GetDlgCtrlID()) : 0;
  // These two labels get a hollow brush and transparent text, so what OnEraseBkgnd painted stays
  // visible behind them. The brush is a stock object and needs no deleting.
  if (id == LowId(IDC_SETTING_FOLDER_LABEL) || id == LowId(IDC_SETTING_PATH_NOTE)) {
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  }
  return CDialogEx::OnCtlColor(dc, wnd, kind);
}

// Changes the edit field alone; the chosen folder counts once Save accepts it.
void SettingFolder::OnBrowse() {
  const CString before = PathText();
  char name[MAX_PATH] = {};
  BROWSEINFOA info{};
  info.hwndOwner = m_hWnd;
  info.pszDisplayName = name;
  info.lpszTitle = "Select Folder";
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
  LPITEMIDLIST item = SHBrowseForFolderA(&info);
  char path[MAX_PATH] = {};
  // A cancelled dialog gives a null item, and a place outside the file system gives no path; both
  // leave the field as it was.
  if (item && SHGetPathFromIDListA(item, path) && path[0]) {
    SetPathText(path);
  } else {
    SetPathText(before);
  }
  // The shell allocates the item list and the caller must free it, here after its last use.
  if (item) ILFree(item);
}

// The two buttons are separate check boxes, not a radio pair, and a click toggles the one it hits.
// Setting both states keeps exactly one checked, even when the checked one is clicked again.
void SettingFolder::OnKeyLockOn() {
  key_on_.SetCheck(BST_CHECKED);
  key_off_.SetCheck(BST_UNCHECKED);
  Login().Update([](LoginInfo& r) { r.KeyLockMode = 1; });
}

void SettingFolder::OnKeyLockOff() {
  key_on_.SetCheck(BST_UNCHECKED);
  key_off_.SetCheck(BST_CHECKED);
  Login().Update([](LoginInfo& r) { r.KeyLockMode = 0; });
}

// ---- the dialog ----------------------------------------------------------------

BEGIN_MESSAGE_MAP(SettingDlg, CDialogEx)
  ON_WM_ERASEBKGND()
  ON_WM_LBUTTONDOWN()
  ON_CONTROL(LBN_SELCHANGE, IDC_SETTING_LIST, OnSelChange)
  ON_BN_CLICKED(LowId(IDC_SETTING_CLOSE), OnCloseButton)
  ON_BN_CLICKED(LowId(IDC_SETTING_SAVE), OnSaveButton)
  ON_BN_CLICKED(LowId(IDC_SETTING_CANCEL), OnCancelButton)
END_MESSAGE_MAP()

SettingDlg::SettingDlg(CWnd* parent, std::string ui_text_path, std::string settings_path)
    : CDialogEx(IDD_SETTING, parent), ui_text_path_(std::move(ui_text_path)), settings_path_(std::move(settings_path)) {}

SettingDlg::~SettingDlg() = default;

BOOL SettingDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  ModifyStyle(WS_CAPTION, WS_SYSMENU);
  debug_switch_.Reset();
  // Taken before the page exists, because its buttons overwrite the mode in the shared record and
  // Cancel needs the old value.
  key_lock_at_open_ = Login().Copy().KeyLockMode;
  LOGFONTA lf{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  lf.lfHeight = -13;
  font_.CreateFontIndirect(&lf);
  SetFont(&font_);
  const UiTextFile texts = UiTextFile::Open(ui_text_path_);
  data27_ = texts.Get("Data27");
  data31_ = texts.Get("Data31");
  data32_ = texts.Get("Data32");
  data30_ = texts.Get("Data30");
  data33_ = texts.Get("Data33");

  close_.Create("", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, CRect(664, 8, 689, 34), this,
                IDC_SETTING_CLOSE);
  close_.LoadBitmaps(297, 299, 298, 300);
  close_.SetHoverBitmap(298);
  SkinBox(save_, this, IDC_SETTING_SAVE, CRect(490, 290, 579, 325), 364, 366, 365, 367, BS_PUSHBUTTON);
  save_.SetWindowText(data31_);
  SkinBox(cancel_, this, IDC_SETTING_CANCEL, CRect(589, 290, 678, 325), 364, 366, 365, 367, BS_PUSHBUTTON);
  cancel_.SetWindowText(data32_);
  SmallLabel(debug_, this, IDC_SETTING_DEBUG, CRect(230, 290, 319, 325), "Debug Mode", &font_, true);
  debug_.ShowWindow(Login().Copy().debug != 0 ? SW_SHOW : SW_HIDE);

  pages_.Create(WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY, CRect(16, 53, 192, 324),
                this, IDC_SETTING_LIST);
  pages_.AddItem(data27_, ::LoadIconA(nullptr, MAKEINTRESOURCEA(128)));
  pages_.SetCurSel(0);

  page_ = std::make_unique<SettingFolder>(this, ui_text_path_);
  page_->CreatePage();
  page_->ShowWindow(SW_SHOW);

  CRect owner;
  CWnd* main = GetParent();
  if (main) main->GetWindowRect(&owner);
  const CPoint centre = owner.CenterPoint();
  // Centres the 700 by 340 dialog on its parent by stepping back half its size. A parent centred
  // at (600, 400) puts the corner at (250, 230).
  SetWindowPos(nullptr, centre.x - 350, centre.y - 170, 700, 340, SWP_NOZORDER | SWP_SHOWWINDOW);
  // Enter saves, from any control of the dialog and its page.
  SetDefID(LowId(IDC_SETTING_SAVE));
  // The keys start in the path field, what the dialog is for.
  GotoDlgCtrl(page_->GetDlgItem(IDC_SETTING_PATH));
  // FALSE keeps the focus just set; TRUE would let the dialog manager move it to the first tab
  // stop.
  return FALSE;
}

BOOL SettingDlg::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, kPageBack);
  // The band's height comes from DebugSwitch, so the painted strip and the area that counts clicks
  // stay equal.
  dc->FillSolidRect(0, 0, client.Width(), DebugSwitch::kBandHeight, RGB(0x21, 0x6E, 0x9A));
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(255, 255, 255));
  CRect title(16, 0, 600, DebugSwitch::kBandHeight);
  CFont* old = dc->SelectObject(&font_);
  dc->DrawText(data33_, &title, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  dc->SelectObject(old);
  return TRUE;
}

void SettingDlg::OnLButtonDown(UINT flags, CPoint point) {
  if (point.x <= DebugSwitch::kBandWidth && point.y <= DebugSwitch::kBandHeight) {
    // The band moves the dialog like a caption: the move loop runs now, while
    // the button is held, and ends at its release; then the click counts.
    CPoint screen = point;
    // The caption message takes screen coordinates, while the debug switch below needs the client
    // point, so the original is kept.
    ClientToScreen(&screen);
    SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    if (debug_switch_.Click(point.x, point.y)) {
      int debug = 0;
      // The flip and the read happen in one update, so the label, the file and ApplyDebugSetting
      // all get the value this click produced.
      Login().Update([&](LoginInfo& r) {
        r.debug = r.debug != 0 ? 0 : 1;
        debug = r.debug;
      });
      debug_.ShowWindow(debug != 0 ? SW_SHOW : SW_HIDE);
      IniFile(settings_path_).WriteInt("debug", "Config", debug);
      ApplyDebugSetting(debug);
    }
  }
  CDialogEx::OnLButtonDown(flags, point);
}

void SettingDlg::OnSelChange() {
  if (pages_.GetCurSel() != 0 || !page_) return;
  page_->ShowWindow(SW_SHOW);
  save_.ShowWindow(SW_SHOW);
  cancel_.ShowWindow(SW_SHOW);
}

// Goes through Cancel so that the close box also puts the key-lock mode back.
void SettingDlg::OnCloseButton() { OnCancelButton(); }

void SettingDlg::OnSaveButton() {
  const CString path = page_->PathText();
  // The check comes before anything is stored, so a refusal leaves the record's path, the database
  // folder and the settings file untouched.
  if (CheckRecordFolder(path.str()) != RecordFolderCheck::kOk) {
    if (show_notice) {
      show_notice(data33_, data30_);
    } else {
      CNotification notice(this, data33_, data30_, 3);
      notice.DoModal();
    }
    return;  // the dialog stays open with what the user typed
  }
  int key_lock = 0;
  // The key-lock buttons have already set the mode in the record; it is read out here so that Save
  // can make it permanent.
  Login().Update([&](LoginInfo& r) {
    r.path = path;
    key_lock = r.KeyLockMode;
  });
  Db().SetRecordFolder(path);
  const IniFile ini(settings_path_);
  ini.WriteInt("KeyLockMode", "Config", key_lock);
  // OpenRecordsAtStart reads this same entry at the next start.
  ini.WriteString("SavePath", "path", path.str());
  debug_switch_.Reset();
  pages_.FreeItemData();
  EndDialog(IDOK);
}

void SettingDlg::OnCancelButton() {
  // The key-lock buttons acted at once; leaving without saving puts the
  // mode back.
  Login().Update([&](LoginInfo& r) { r.KeyLockMode = key_lock_at_open_; });
  pages_.FreeItemData();
  debug_switch_.Reset();
  EndDialog(IDCANCEL);
}
