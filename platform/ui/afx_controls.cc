/*
 * Holds the wrapper code that needs more than a single message: reflected drawing, structure
 * filling, text buffers, bitmap loading and message boxes. A parent's WM_DRAWITEM or
 * WM_MEASUREITEM reaches the control through OnChildNotify, which calls the virtual DrawItem or
 * MeasureItem. Bitmaps are registered by number in one table guarded by a mutex, and LoadBitmapA
 * hands out copies that CBitmapButton keeps and draws. A number must be registered before it is
 * loaded, because a button does not look it up again when drawing.
 */
#include "platform/ui/afx_controls.h"

#include "platform/ui/afx_app.h"
#include "platform/ui/controls/common_dialogs.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

// --- reflection hooks ----------------------------------------------------------

BOOL CButton::OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  // The message counts as handled even when DrawItem is not overridden, so the base class never
  // sees it. The caller may pass a null result.
  if (msg == WM_DRAWITEM) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lp));
    if (result) *result = TRUE;
    return TRUE;
  }
  return CWnd::OnChildNotify(msg, wp, lp, result);
}

BOOL CStatic::OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  if (msg == WM_DRAWITEM) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lp));
    if (result) *result = TRUE;
    return TRUE;
  }
  return CWnd::OnChildNotify(msg, wp, lp, result);
}

BOOL CListBox::OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  if (msg == WM_DRAWITEM) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lp));
    if (result) *result = TRUE;
    return TRUE;
  }
  // A list box also answers for item sizes: MeasureItem fills in the structure that lp points to,
  // in place.
  if (msg == WM_MEASUREITEM) {
    MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lp));
    if (result) *result = TRUE;
    return TRUE;
  }
  return CWnd::OnChildNotify(msg, wp, lp, result);
}

// --- bitmap resources and the bitmap button -------------------------------------

namespace platform::ui {
namespace {
struct Resources {
  std::mutex mutex;
  std::map<int, HBITMAP> bitmaps;
  std::map<int, std::string> files;  // decoded at their first use
};
Resources& resources() {
  // Allocated once and never deleted, so the table and its mutex stay usable while other static
  // objects are destroyed at exit.
  static Resources* r = new Resources;
  return *r;
}
}  // namespace

void register_bitmap_resource(int id, HBITMAP bitmap) {
  std::lock_guard lock(resources().mutex);
  resources().bitmaps[id] = bitmap;
}

void register_bitmap_file(int id, const std::string& png_path) {
  std::lock_guard lock(resources().mutex);
  resources().files[id] = png_path;
}
}  // namespace platform::ui

HBITMAP LoadBitmapA(HINSTANCE, LPCSTR name) {
  // Only the numeric form made by MAKEINTRESOURCEA works here: the pointer value itself is the
  // number and is never read as text.
  const auto id = static_cast<int>(reinterpret_cast<std::uintptr_t>(name));
  HBITMAP source = nullptr;
  {
    auto& r = platform::ui::resources();
    // The lock is held through the decoding, so a second thread asking for the same number waits
    // and then finds the finished bitmap.
    std::lock_guard lock(r.mutex);
    auto it = r.bitmaps.find(id);
    // A bitmap under this number wins over a file, so registering a file for a number that already
    // has a bitmap changes nothing.
    if (it != r.bitmaps.end()) {
      source = it->second;
    } else if (auto file = r.files.find(id); file != r.files.end()) {
      // Once: a file that cannot be read stays without a picture.
      source = platform::ui::load_png_bitmap(file->second);
      // This must follow the load, because erasing the entry destroys the path that file->second
      // refers to.
      r.files.erase(file);
      if (source) r.bitmaps[id] = source;
    }
  }
  return platform::ui::copy_bitmap(source);
}

BOOL CBitmapButton::LoadBitmaps(UINT normal, UINT pressed, UINT focused, UINT disabled) {
  m_bitmap.DeleteObject();
  m_bitmapSel.DeleteObject();
  m_bitmapFocus.DeleteObject();
  m_bitmapDisabled.DeleteObject();
  // The normal picture is required: without it the method stops with all four bitmaps empty. A
  // failed optional picture only turns the result to FALSE, and the remaining ones are still
  // loaded.
  if (!m_bitmap.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(normal)))) return FALSE;
  BOOL ok = TRUE;
  if (pressed && !m_bitmapSel.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(pressed)))) ok = FALSE;
  if (focused && !m_bitmapFocus.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(focused)))) ok = FALSE;
  if (disabled && !m_bitmapDisabled.Attach(LoadBitmapA(nullptr, MAKEINTRESOURCEA(disabled)))) ok = FALSE;
  return ok;
}

void CBitmapButton::SizeToContent() {
  const CSize s = m_bitmap.GetSize();
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CBitmapButton::PreSubclassWindow() {
  // BS_OWNERDRAW is a value within the type bits, not a separate flag, so the old type is cleared
  // first. Or-ing it into type 5, for example, would give 0xF instead of 0xB.
  const DWORD s = GetStyle();
  ::SetWindowLongPtrA(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>((s & ~BS_TYPEMASK) | BS_OWNERDRAW));
}

void CBitmapButton::DrawItem(LPDRAWITEMSTRUCT dis) {
  CBitmap* pick = &m_bitmap;
  // The order sets the priority: a pressed button that also has the focus shows the pressed
  // picture. A state without a picture of its own falls through to the next test and finally to
  // the normal one.
  if ((dis->itemState & ODS_SELECTED) && m_bitmapSel.m_hObject) pick = &m_bitmapSel;
  else if ((dis->itemState & ODS_FOCUS) && m_bitmapFocus.m_hObject) pick = &m_bitmapFocus;
  else if ((dis->itemState & ODS_DISABLED) && m_bitmapDisabled.m_hObject) pick = &m_bitmapDisabled;
  if (!pick->m_hObject) return;
  HDC mem = CreateCompatibleDC(dis->hDC);
  HGDIOBJ old = SelectObject(mem, pick->m_hObject);
  const CSize s = pick->GetSize();
  BitBlt(dis->hDC, dis->rcItem.left, dis->rcItem.top, s.cx, s.cy, mem, 0, 0, SRCCOPY);
  // The bitmap has to leave the memory context before that is deleted, since a bitmap can be
  // selected into only one context at a time.
  SelectObject(mem, old);
  DeleteDC(mem);
}

// --- rich edit, list box, list view, scroll bar, tab -----------------------------

CString CRichEditCtrl::GetSelText() const {
  CHARRANGE r{};
  GetSel(r);
  CString out;
  // A selection from 3 to 7 gives 4 characters; an empty one gives 0 and so an empty string.
  const int n = std::max(0, static_cast<int>(r.cpMax - r.cpMin));
  char* buf = out.GetBufferSetLength(n);
  SendMessage(EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buf));
  out.ReleaseBuffer(n);
  return out;
}

long CRichEditCtrl::GetTextRange(int first, int last, CString& out) const {
  // A negative last means the end of the text: with 10 characters and first 4, n is 6, and the
  // buffer gets one more byte for the terminator.
  const int n = std::max(0, (last < 0 ? static_cast<int>(GetTextLength()) : last) - first);
  std::vector<char> buf(static_cast<std::size_t>(n) + 1, '\0');
  TEXTRANGEA tr{{first, last}, buf.data()};
  const long got = static_cast<long>(SendMessage(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr)));
  out = buf.data();
  return got;
}

void CListBox::GetText(int i, CString& out) const {
  const int n = GetTextLen(i);
  // GetTextLen returns LB_ERR (-1) for a bad index, which must not reach the buffer size below.
  if (n < 0) {
    out.Empty();
    return;
  }
  // An owner-drawn list box without LBS_HASSTRINGS writes the item's pointer-sized data instead of
  // text; the extra bytes leave room for that.
  std::vector<char> buf(static_cast<std::size_t>(n) + sizeof(ULONG_PTR) + 1, '\0');
  SendMessage(LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf.data()));
  out = buf.data();
}

int CListCtrl::InsertColumn(int col, LPCTSTR heading, int format, int width, int sub) {
  LVCOLUMN c{};
  c.mask = LVCF_TEXT | LVCF_FMT;
  c.pszText = const_cast<LPSTR>(heading);
  c.fmt = format;
  // A negative width or sub leaves its mask bit clear, so the control ignores that field and uses
  // its default. Zero is passed on as a real value.
  if (width >= 0) c.mask |= LVCF_WIDTH, c.cx = width;
  if (sub >= 0) c.mask |= LVCF_SUBITEM, c.iSubItem = sub;
  return static_cast<int>(SendMessage(LVM_INSERTCOLUMNA, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&c)));
}

int CListCtrl::InsertItem(int item, LPCTSTR text) {
  LVITEM i{};
  i.mask = LVIF_TEXT;
  i.iItem = item;
  i.pszText = const_cast<LPSTR>(text);
  return InsertItem(&i);
}

int CListCtrl::InsertItem(int item, LPCTSTR text, int image) {
  LVITEM i{};
  i.mask = LVIF_TEXT | LVIF_IMAGE;
  i.iItem = item;
  i.pszText = const_cast<LPSTR>(text);
  i.iImage = image;
  return InsertItem(&i);
}

BOOL CListCtrl::SetItemText(int item, int sub, LPCTSTR text) {
  LVITEM i{};
  // The row travels in wParam, so only the column and the text are filled in here.
  i.iSubItem = sub;
  i.pszText = const_cast<LPSTR>(text);
  return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&i)));
}

CString CListCtrl::GetItemText(int item, int sub) const {
  // Text is cut to 1023 characters plus the terminator. The zeroed buffer yields an empty string
  // if the control writes nothing.
  std::vector<char> buf(1024, '\0');
  LVITEM i{};
  i.iSubItem = sub;
  i.pszText = buf.data();
  i.cchTextMax = static_cast<int>(buf.size());
  SendMessage(LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&i));
  return CString(buf.data());
}

BOOL CListCtrl::SetItem(int item, int sub, UINT mask, LPCTSTR text, int image, UINT state, UINT state_mask, LPARAM param) {
  LVITEM i{mask, item, sub, state, state_mask, const_cast<LPSTR>(text), 0, image, param, 0};
  return SetItem(&i);
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  LVITEM i{};
  i.state = state;
  i.stateMask = mask;
  return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&i)));
}

BOOL CListCtrl::SetItemData(int item, DWORD_PTR data) {
  LVITEM i{};
  i.mask = LVIF_PARAM;
  i.iItem = item;
  i.lParam = static_cast<LPARAM>(data);
  return SetItem(&i);
}

DWORD_PTR CListCtrl::GetItemData(int item) const {
  // Zeroed first, so a query that fills in nothing returns 0.
  LVITEM i{};
  i.mask = LVIF_PARAM;
  i.iItem = item;
  GetItem(&i);
  return static_cast<DWORD_PTR>(i.lParam);
}

int CListCtrl::HitTest(CPoint p, UINT* flags) const {
  LVHITTESTINFO info{};
  info.pt = p;
  const int r = HitTest(&info);
  if (flags) *flags = info.flags;
  return r;
}

CImageList* CListCtrl::SetImageList(CImageList* list, int which) {
  // The control receives only the handle; the CImageList still destroys it, so it must outlive its
  // use here. The previous list is not reported, as the result is always null.
  SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
  return nullptr;
}

int CScrollBar::GetScrollLimit() const {
  SCROLLINFO i{sizeof(i), SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
  if (!::GetScrollInfo(m_hWnd, SB_CTL, &i)) return 0;
  // The last reachable position keeps a full page in view: a maximum of 99 with a page of 10 gives
  // 99 - 9 = 90. A page of 0 leaves 99, and an oversized page gives 0.
  return std::max(0, i.nMax - std::max(static_cast<int>(i.nPage) - 1, 0));
}

LONG CTabCtrl::InsertItem(int i, LPCTSTR text) {
  TCITEM item{};
  item.mask = TCIF_TEXT;
  item.pszText = const_cast<LPSTR>(text);
  return static_cast<LONG>(SendMessage(TCM_INSERTITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)));
}

BOOL AfxInitRichEdit2() {
  platform::ui::register_stock_controls();
  return TRUE;
}

BOOL AfxInitRichEdit() { return AfxInitRichEdit2(); }

// Works without an application object too: the owner falls back to the active window and the title
// to an empty string. The help number is ignored.
int AfxMessageBox(LPCTSTR text, UINT type, UINT) {
  CWinApp* app = AfxGetApp();
  CWnd* main = AfxGetMainWnd();
  HWND owner = main && ::IsWindow(main->m_hWnd) ? main->m_hWnd : ::GetActiveWindow();
  return MessageBoxA(owner, text, app && app->m_pszAppName ? app->m_pszAppName : "", type);
}

int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type) {
  CWinApp* app = AfxGetApp();
  // Only a null caption is replaced; an empty one is shown as given.
  if (!caption) caption = app && app->m_pszAppName ? app->m_pszAppName : "Error";
  return ::MessageBoxA(m_hWnd, text, caption, type);
}
