/*
 * Builds and paints the closing notice. CreateNotice makes the window without an owner, and
 * OnInitDialog then loads the texts, font and background and places it, still hidden, over
 * parent_. Painting happens in OnEraseBkgnd, with the labels left transparent by OnCtlColor so
 * that the background shows through.
 */
#include "app/main/exit_dlg.h"

#include "app/main/main_messages.h"
#include "app/records/ui_text_file.h"

BEGIN_MESSAGE_MAP(CExitDlg, CDialogEx)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CExitDlg::CExitDlg(CWnd* parent, std::string ui_text_path)
    : CDialogEx(IDD_EXIT, parent), parent_(parent), ui_text_path_(std::move(ui_text_path)) {}

CExitDlg::~CExitDlg() = default;

// Placed by the main window but not owned by it: the main window is
// destroyed when its modal loop ends, before the channels are left, and an
// owned notice would go with it. The main window's destructor destroys it.
BOOL CExitDlg::CreateNotice() { return create_from_template(IDD_EXIT, nullptr, false) ? TRUE : FALSE; }

BOOL CExitDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  ModifyStyle(WS_CAPTION, WS_SYSMENU);
  ModifyStyleEx(0, WS_EX_CONTROLPARENT | WS_EX_APPWINDOW);
  LOGFONTA lf{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  lf.lfHeight = -12;
  lf.lfWeight = FW_NORMAL;
  font_.CreateFontIndirect(&lf);
  SetFont(&font_);

  const UiTextFile texts = UiTextFile::Open(ui_text_path_);
  data15_ = texts.Get("Data15");
  data17_ = texts.Get("Data17");
  data18_ = texts.Get("Data18");
  struct Line {
    CLabel* label;
    int id;
    CRect rect;
    const CString* text;
  } lines[] = {{&title_, IDC_EXIT_TITLE, CRect(31, 16, 281, 43), &data15_},
               {&line1_, IDC_EXIT_LINE1, CRect(31, 84, 281, 104), &data17_},
               {&line2_, IDC_EXIT_LINE2, CRect(0, 104, 310, 124), &data18_}};
  for (const Line& l : lines) {
    l.label->Create(*l.text, WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE, l.rect, this,
                    static_cast<UINT>(l.id));
    l.label->SetFont(&font_);
    l.label->m_lf.lfWeight = FW_NORMAL;
    l.label->m_lf.lfHeight = -12;
    l.label->ReconstructFont();
    l.label->SetBkColor(RGB(251, 251, 251), RGB(251, 251, 251));
  }
  // Without a bitmap here OnEraseBkgnd fills the window with the labels' own background colour
  // instead.
  background_.Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(379)));

  // Placed once, centred on the main window as it is now.
  CRect owner;
  // parent_ must already have its window, since the position is taken from it. 155 and 100 are
  // half of 310 by 200: a centre of (500, 400) puts the top left corner at (345, 300).
  parent_->GetWindowRect(&owner);
  const CPoint centre = owner.CenterPoint();
  SetWindowPos(nullptr, centre.x - 155, centre.y - 100, 310, 200, SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
  return TRUE;
}

// No key or click does anything while the program shuts down.
BOOL CExitDlg::PreTranslateMessage(MSG* msg) {
  // TRUE marks the message as handled, so it is never dispatched. The key range includes the
  // WM_SYSKEY messages, so Alt+F4 is swallowed too.
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) return TRUE;
  if (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST) return TRUE;
  return CDialogEx::PreTranslateMessage(msg);
}

// Constructing the CPaintDC validates the update region; without it WM_PAINT would keep coming.
void CExitDlg::OnPaint() { CPaintDC validate(this); }

BOOL CExitDlg::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  if (background_.GetSafeHandle()) {
    CDC mem;
    mem.CreateCompatibleDC(dc);
    CBitmap* old = mem.SelectObject(&background_);
    dc->BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
    // The old bitmap goes back before mem is destroyed, so background_ is free to be selected
    // again at the next erase.
    mem.SelectObject(old);
  } else {
    dc->FillSolidRect(&client, RGB(251, 251, 251));
  }
  dc->SetBkMode(TRANSPARENT);
  title_.SetText(data15_);
  line1_.SetText(data17_);
  line2_.SetText(data18_);
  return TRUE;
}

HBRUSH CExitDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
  const UINT id = wnd ? LowId(wnd->GetDlgCtrlID()) : 0;
  // The control ids exceed 16 bits, so both sides are compared by their low words: 74401 to 74403
  // become 8865 to 8867. A null wnd gives 0, outside that range.
  if (id >= LowId(IDC_EXIT_TITLE) && id <= LowId(IDC_EXIT_LINE2)) {
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  }
  return CDialogEx::OnCtlColor(dc, wnd, kind);
}
