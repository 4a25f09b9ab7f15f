/*
 * Shows the channels of all_ in a list with tick boxes and turns the ticks into the chosen list.
 * OnInitDialog adds one row for each record in list order, so a row's index is also its index in
 * all_; OnSelectAll and OnOk rely on that, and all_ must keep its order while the dialog is open.
 * OK passes the ticks to ChooseChannels and ends with IDOK, while the close button ends with
 * IDCANCEL and leaves chosen_ alone.
 */
#include "app/board/main_channel_list_dlg.h"

#include "app/board/board_messages.h"
#include "app/board/board_templates.h"
#include "app/board/channel_list_rows.h"
#include "app/records/ui_text_file.h"
#include "app/skin/bitmap_buttons.h"

namespace {

constexpr int kWidth = 472;
constexpr int kHeight = 305;
constexpr COLORREF kBack = RGB(251, 251, 251);

}  // namespace

BEGIN_MESSAGE_MAP(MainChannelListDlg, CDialog)
  ON_BN_CLICKED(IDC_SELECT_ALL, OnSelectAll)
  ON_BN_CLICKED(IDC_CHANNEL_LIST_OK, OnOk)
  ON_BN_CLICKED(IDC_CHANNEL_LIST_CLOSE, OnCloseButton)
  ON_WM_LBUTTONDOWN()
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

MainChannelListDlg::MainChannelListDlg(PTTChannelList* all, PTTChannelList* chosen, CWnd* parent, std::string texts)
    : CDialog(IDD_CHANNEL_LIST, parent), all_(all), chosen_(chosen), texts_(std::move(texts)) {
  RegisterBoardTemplates();
}

BOOL MainChannelListDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Without a caption Windows offers nothing to drag the window by, so OnLButtonDown makes the top
  // band do it.
  ModifyStyle(WS_CAPTION, WS_SYSMENU);
  background_.Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(519)));
  brush_.CreateSolidBrush(kBack);
  const UiTextFile texts = UiTextFile::Open(texts_.empty() ? UiTextFile::DefaultPath() : texts_);

  // Tab goes from the list to the select-all box and the two buttons.
  list_.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT, CRect(19, 76, 19 + 414, 76 + 152), this, IDC_CHANNEL_LIST);
  list_.InitScrollBars();
  list_.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_SUBITEMIMAGES | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  images_.Create(25, 25, ILC_COLOR32 | ILC_MASK, 1, 0);
  lock_.Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(291)));
  // Magenta is the mask colour, so those pixels of the lock picture stay transparent.
  images_.Add(&lock_, RGB(255, 0, 255));
  list_.SetImageList(&images_, LVSIL_SMALL);  // also makes the rows 25 pixels high
  list_.InsertColumn(0, "", LVCFMT_CENTER, 19);
  list_.InsertColumn(1, texts.Get("Data8"), LVCFMT_CENTER, 70);
  list_.InsertColumn(2, texts.Get("Data9"), LVCFMT_CENTER, 155);
  list_.InsertColumn(3, texts.Get("Data5"), LVCFMT_CENTER, 153);
  const std::vector<PTTChannelInfo> records = all_->Items();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ChannelListRow row = MakeChannelListRow(records[i]);
    const int item = list_.InsertItem(static_cast<int>(i), "");
    list_.SetCheck(item, FALSE);
    list_.SetItemText(item, 1, row.number);
    // Only a locked channel sets the image flag, with picture 0; the others show the name alone.
    list_.SetItem(item, 2, LVIF_TEXT | (row.locked ? LVIF_IMAGE : 0), row.name, row.locked ? 0 : -1, 0, 0, 0);
    list_.SetItemText(item, 3, row.description);
  }
  list_.FitLastColumn();
  list_.PositionScrollBars();

  selectAll_.Create("", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, CRect(24, 49, 44, 69), this, IDC_SELECT_ALL);
  selectAll_.SetCheck(BST_UNCHECKED);
  close_.Create("", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, CRect(436, 5, 461, 31), this, IDC_CHANNEL_LIST_CLOSE);
  close_.LoadBitmaps(326, 299, 298, 300);
  close_.SetHoverBitmap(298);
  ok_.Create("", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, CRect(204, 251, 266, 282), this, IDC_CHANNEL_LIST_OK);
  ok_.LoadBitmaps(520, 522, 521, 523);
  ok_.SetHoverBitmap(521);
  // Enter is OK: the ticked channels connect.
  SetDefID(IDC_CHANNEL_LIST_OK);

  CRect main(0, 0, kWidth, kHeight);
  if (CWnd* app = AfxGetMainWnd()) app->GetWindowRect(&main);
  // Centres on the main window: 236 and 152 are half of 472 and 305, rounded down. A main window
  // from x 100 to 1124 has its middle at 612, so the dialog starts at 376. With no main window the
  // rectangle is the dialog's own size and the result is 0, 0.
  SetWindowPos(nullptr, (main.left + main.right) / 2 - 236, (main.top + main.bottom) / 2 - 152, kWidth, kHeight,
               SWP_NOZORDER | SWP_SHOWWINDOW);
  // The keys start in the list: arrows move through the channels, Space
  // ticks one, Enter is OK.
  GotoDlgCtrl(&list_);
  // FALSE tells the dialog manager that the focus is already set; TRUE would move it to the first
  // tab stop.
  return FALSE;
}

void MainChannelListDlg::OnSelectAll() {
  const BOOL on = selectAll_.GetCheck() == BST_CHECKED;
  // Bounded by both counts, so no row or record beyond the shorter of the two is touched.
  for (int i = 0; i < all_->GetSize() && i < list_.GetItemCount(); ++i) list_.SetCheck(i, on);
}

void MainChannelListDlg::OnOk() {
  std::vector<bool> checked(static_cast<std::size_t>(list_.GetItemCount()));
  for (std::size_t i = 0; i < checked.size(); ++i) checked[i] = list_.GetCheck(static_cast<int>(i)) != FALSE;
  ChooseChannels(*all_, checked, *chosen_);
  selectAll_.SetCheck(BST_UNCHECKED);
  EndDialog(IDOK);
}

void MainChannelListDlg::OnCloseButton() {
  selectAll_.SetCheck(BST_UNCHECKED);
  EndDialog(IDCANCEL);
}

void MainChannelListDlg::OnLButtonDown(UINT flags, CPoint p) {
  if (p.x <= kWidth && p.y <= 40) {
    // The press goes on as a caption press, which carries screen coordinates.
    CPoint screen = p;
    ClientToScreen(&screen);
    SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
  }
  CDialog::OnLButtonDown(flags, p);
}

BOOL MainChannelListDlg::OnEraseBkgnd(CDC* dc) {
  DrawBackground(dc, background_, kWidth, kHeight);
  return TRUE;
}

HBRUSH MainChannelListDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
  if (wnd && (wnd->GetDlgCtrlID() == IDC_CHANNEL_LIST || wnd->GetDlgCtrlID() == IDC_SELECT_ALL)) {
    dc->SetBkColor(kBack);
    // Windows paints with the brush after this returns, so it is a member that lives as long as
    // the dialog.
    return static_cast<HBRUSH>(brush_.GetSafeHandle());
  }
  return CDialog::OnCtlColor(dc, wnd, kind);
}
