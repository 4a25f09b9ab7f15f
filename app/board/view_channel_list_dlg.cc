/*
 * Builds the picker window, fills its list from a copy of the channel records and reports a pick
 * to the owner by message. Update takes the copy into shown_, and each row carries its index in
 * that copy as item data. Picking, sorting and the lock pictures go through this index, so shown_
 * may change only together with the rows. A pick is stored in picked_ before the message is
 * posted, so the owner finds it there.
 */
#include "app/board/view_channel_list_dlg.h"

#include <numeric>

#include "app/board/board_messages.h"
#include "app/board/board_templates.h"
#include "app/board/channel_list_rows.h"
#include "app/records/ui_text_file.h"
#include "app/skin/bitmap_buttons.h"

namespace {

constexpr int kWidth = 472;
constexpr int kHeight = 305;

}  // namespace

BEGIN_MESSAGE_MAP(ViewChannelListDlg, CDialog)
  ON_NOTIFY(NM_DBLCLK, IDC_PICKER_LIST, OnNMDblclkChannelList)
  ON_NOTIFY(LVN_COLUMNCLICK, IDC_PICKER_LIST, OnColumnClick)
  ON_NOTIFY(NM_CLICK, IDC_PICKER_LIST, OnRowClick)
  ON_NOTIFY(LVN_ITEMCHANGED, IDC_PICKER_LIST, OnItemChanged)
  ON_WM_CLOSE()
  ON_BN_CLICKED(IDC_PICKER_CLOSE, OnCloseButton)
  ON_WM_LBUTTONDOWN()
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

ViewChannelListDlg::ViewChannelListDlg(CWnd* owner, PTTChannelList* channels, std::string texts)
    : CDialog(IDD_PICKER, owner), owner_(owner), channels_(channels), texts_(std::move(texts)) {
  RegisterBoardTemplates();
}

BOOL ViewChannelListDlg::CreatePicker(CWnd* tile) { return CDialog::Create(IDD_PICKER, tile); }

BOOL ViewChannelListDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Without a caption the window can't be dragged by the system alone; OnLButtonDown stands in for
  // it.
  ModifyStyle(WS_CAPTION, WS_SYSMENU);
  background_.Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(563)));
  close_.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(436, 5, 461, 31), this, IDC_PICKER_CLOSE);
  close_.LoadBitmaps(192, 194, 193, 195);
  close_.SetHoverBitmap(193);

  const UiTextFile texts = UiTextFile::Open(texts_.empty() ? UiTextFile::DefaultPath() : texts_);
  list_.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, CRect(19, 50, 19 + 414, 50 + 217), this,
               IDC_PICKER_LIST);
  list_.InitScrollBars();
  list_.DeleteAllItems();
  list_.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_SUBITEMIMAGES | LVS_EX_FULLROWSELECT);
  // Column 0 is empty and has no width; the visible columns start at 1, which is the subitem
  // OnColumnClick tests for the number.
  list_.InsertColumn(0, "", LVCFMT_LEFT, 0);
  list_.InsertColumn(1, texts.Get("Data8"), LVCFMT_CENTER, 70);
  list_.InsertColumn(2, texts.Get("Data9"), LVCFMT_CENTER, 165);
  list_.InsertColumn(3, texts.Get("Data5"), LVCFMT_CENTER, 180);

  images_.Create(32, 32, ILC_COLOR32 | ILC_MASK, 4, 0);
  const UINT pictures[] = {291, 387, 389, 388};
  // The order fixes the image numbers used elsewhere: 0 lock, 1 selected lock, 2 selected blank, 3
  // blank.
  CBitmap* targets[] = {&lock_, &lockSelected_, &blankSelected_, &blank_};
  for (int i = 0; i < 4; ++i) {
    targets[i]->Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(pictures[i])));
    // Magenta is the mask colour and comes out transparent.
    images_.Add(targets[i], RGB(255, 0, 255));
  }
  list_.SetImageList(&images_, LVSIL_SMALL);
  Update();
  list_.PositionScrollBars();

  // Without a main window this rectangle stays, and the centring below gives 0, 0: 472 / 2 - 236
  // and 305 / 2 - 152.
  CRect main(0, 0, kWidth, kHeight);
  if (CWnd* app = AfxGetMainWnd()) app->GetWindowRect(&main);
  SetWindowPos(nullptr, (main.left + main.right) / 2 - kWidth / 2, (main.top + main.bottom) / 2 - kHeight / 2,
               kWidth, kHeight, SWP_NOZORDER | SWP_SHOWWINDOW);
  return TRUE;
}

void ViewChannelListDlg::Update() {
  // Before the window exists there are no rows to fill; OnInitDialog calls Update itself.
  if (!m_hWnd) return;
  shown_ = channels_->Items();
  std::vector<int> order(shown_.size());
  std::iota(order.begin(), order.end(), 0);
  FillRows(order);
}

void ViewChannelListDlg::FillRows(const std::vector<int>& order) {
  list_.DeleteAllItems();
  for (std::size_t row = 0; row < order.size(); ++row) {
    const int index = order[row];
    const ChannelListRow r = MakeChannelListRow(shown_[static_cast<std::size_t>(index)]);
    const int item = list_.InsertItem(static_cast<int>(row), "");
    // The index into shown_, not the row: with the order 2, 0, 1 the top row carries 2.
    list_.SetItemData(item, static_cast<DWORD_PTR>(index));
    list_.SetItemText(item, 1, r.number);
    list_.SetItem(item, 2, LVIF_TEXT | LVIF_IMAGE, r.name, r.locked ? 0 : 3, 0, 0, 0);
    list_.SetItemText(item, 3, r.description);
  }
  list_.FitLastColumn();
}

void ViewChannelListDlg::PickRow(int row) {
  // The row is -1 when a double click hits no row or Enter finds none selected.
  if (row < 0 || row >= list_.GetItemCount()) return;
  const auto index = static_cast<std::size_t>(list_.GetItemData(row));
  if (index >= shown_.size()) return;
  picked_ = shown_[index];
  // Posted, not sent, so the list's notification handler returns before the owner acts on the
  // pick.
  if (owner_ && owner_->m_hWnd) ::PostMessageA(owner_->m_hWnd, ON_SELECT_CHANNEL, 0, 0);
}

void ViewChannelListDlg::OnNMDblclkChannelList(NMHDR* nm, LRESULT* result) {
  PickRow(reinterpret_cast<NMITEMACTIVATE*>(nm)->iItem);
  *result = 0;
}

void ViewChannelListDlg::SortByNumber() {
  ascending_ = !ascending_;
  // Refilling deletes all rows, so the selection is lost with them.
  FillRows(SortedRowOrder(shown_, ascending_));
}

void ViewChannelListDlg::OnColumnClick(NMHDR* nm, LRESULT* result) {
  if (reinterpret_cast<NMLISTVIEW*>(nm)->iSubItem == 1) SortByNumber();
  *result = 0;
}

// The lock of the selected row is drawn on the selection colour.
void ViewChannelListDlg::MarkSelectedLock(int selected_row) {
  for (int row = 0; row < list_.GetItemCount(); ++row) {
    const auto index = static_cast<std::size_t>(list_.GetItemData(row));
    // Rows without a lock keep their blank picture.
    if (index >= shown_.size() || !MakeChannelListRow(shown_[index]).locked) continue;
    // A selected_row of -1, from a click beside the rows, puts every lock back to the plain
    // picture.
    list_.SetItem(row, 2, LVIF_IMAGE, nullptr, row == selected_row ? 1 : 0, 0, 0, 0);
  }
}

void ViewChannelListDlg::OnRowClick(NMHDR* nm, LRESULT* result) {
  MarkSelectedLock(reinterpret_cast<NMITEMACTIVATE*>(nm)->iItem);
  *result = 0;
}

void ViewChannelListDlg::OnItemChanged(NMHDR* nm, LRESULT* result) {
  const auto* change = reinterpret_cast<NMLISTVIEW*>(nm);
  // Catches selection by keyboard, which sends no click. The row losing the selection reports too,
  // but without this bit, and is passed over.
  if (change->uNewState & LVIS_SELECTED) MarkSelectedLock(change->iItem);
  *result = 0;
}

// Only hides: the owner gets no message and the picker can be shown again.
void ViewChannelListDlg::OnCloseButton() { ShowWindow(SW_HIDE); }

// The base handler is not called, so the window still exists when the owner receives the message.
void ViewChannelListDlg::OnClose() {
  ShowWindow(SW_HIDE);
  if (owner_ && owner_->m_hWnd) ::PostMessageA(owner_->m_hWnd, ON_CHANNEL_LIST_CLOSE, 0, 0);
}

void ViewChannelListDlg::OnLButtonDown(UINT flags, CPoint p) {
  if (p.x <= kWidth && p.y <= 40) {
    // The press goes on as a caption press, which carries screen coordinates.
    CPoint screen = p;
    ClientToScreen(&screen);
    SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    return;
  }
  CDialog::OnLButtonDown(flags, p);
}

BOOL ViewChannelListDlg::OnEraseBkgnd(CDC* dc) {
  // The whole client area is painted here, and TRUE tells Windows not to fill it again.
  DrawBackground(dc, background_, kWidth, kHeight);
  return TRUE;
}
