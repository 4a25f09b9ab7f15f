// The framework's control classes over the stock controls: thin wrappers
// that send the controls' messages, plus the owner-draw and reflection
// hooks (DrawItem, MeasureItem) the derived controls override.
#pragma once

#include <string>
#include <utility>

#include "platform/ui/afx_wnd.h"
#include "platform/ui/controls/commctrl.h"
#include "platform/ui/controls/image_list.h"

// Keeps no copy of the control's state: the getters ask the window each time, so they also see
// changes made by the user.
class CButton : public CWnd {
 public:
  using CWnd::Create;
  // The using-declaration above keeps the general CWnd::Create callable; this overload would
  // otherwise hide it. The same pattern recurs in the classes below.
  BOOL Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_BUTTONA, caption, style, rect, parent, id);
  }
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
  // Mixes the check state with bits such as BST_PUSHED and BST_FOCUS, so test single bits here.
  // GetCheck returns the check state alone.
  UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
  // Changes only the pressed look. It neither clicks the button nor alters its check state.
  void SetState(BOOL highlight) { SendMessage(BM_SETSTATE, highlight); }
  // The low 16 bits of a window style belong to the control class and the high ones to general WS_
  // flags: 0x5001000B gives 0x000B.
  UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
  // Returns the bitmap that was set before, or null. The button does not delete either one, so the
  // caller must keep the new bitmap alive while it is shown and free the old one.
  HBITMAP SetBitmap(HBITMAP b) { return reinterpret_cast<HBITMAP>(SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(b))); }
  HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(BM_GETIMAGE, IMAGE_BITMAP)); }
  // Owner-drawn buttons draw here (WM_DRAWITEM reflected from the parent).
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  BOOL OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;
};

// Four bitmaps (normal, pressed, focused, disabled) drawn unscaled at the
// button's top-left; the button becomes owner-drawn when it is subclassed.
class CBitmapButton : public CButton {
 public:
  // The arguments are resource numbers; 0 means that the state has no picture. May be called
  // again, since the old bitmaps are deleted first.
  BOOL LoadBitmaps(UINT normal, UINT pressed = 0, UINT focused = 0, UINT disabled = 0);
  // Takes its size from the normal bitmap, so call it after LoadBitmaps and once the window
  // exists. The position and the stacking order stay as they are.
  void SizeToContent();
  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  void PreSubclassWindow() override;

  // The fallback for every state in DrawItem and the source of the size in SizeToContent. The
  // other three may stay empty.
  CBitmap m_bitmap;
  CBitmap m_bitmapSel;
  CBitmap m_bitmapFocus;
  CBitmap m_bitmapDisabled;
};

class CStatic : public CWnd {
 public:
  using CWnd::Create;
  // The default number is the customary one for labels that are never looked up. Pass a distinct
  // id when the control must be found by number or told apart in notifications.
  BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF) {
    return CWnd::Create(WC_STATICA, text, style, rect, parent, id);
  }
  // Hands back the previous bitmap, as CButton::SetBitmap does, and leaves its deletion to the
  // caller.
  HBITMAP SetBitmap(HBITMAP b) { return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(b))); }
  HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP)); }
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  BOOL OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;
};

// Character positions are zero-based offsets into the whole text, not into a line, and line
// numbers are zero-based too.
class CEdit : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_EDITA, "", style, rect, parent, id);
  }
  // Asks through pointers because the message's return value packs both ends into 16 bits each,
  // which cannot hold offsets above 65535.
  void GetSel(int& start, int& end) const {
    DWORD s = 0, e = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s), end = static_cast<int>(e);
  }
  // SetSel(0, -1) selects everything, and a start of -1 removes the selection. EM_SETSEL does not
  // scroll by itself, hence the second message unless no_scroll is set.
  void SetSel(int start, int end, BOOL no_scroll = FALSE) {
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
    if (!no_scroll) SendMessage(EM_SCROLLCARET);
  }
  // With nothing selected the text is inserted at the caret. The second argument is ignored and
  // wParam is always 0, so the control is told not to make the change undoable.
  void ReplaceSel(LPCTSTR text, BOOL = FALSE) { SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text)); }
  void SetLimitText(UINT n) { SendMessage(EM_LIMITTEXT, n); }
  // Zero asks for the control's largest limit, not for an empty field. The limit holds for what
  // the user enters, not for text set by the program.
  void LimitText(int n = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(n)); }
  UINT GetLimitText() const { return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT)); }
  // The cast through unsigned char prevents sign extension: where char is signed, 0x95 would
  // otherwise arrive as a large value ending in FF95. A zero character shows the text plainly
  // again.
  void SetPasswordChar(TCHAR c) { SendMessage(EM_SETPASSWORDCHAR, static_cast<unsigned char>(c)); }
  BOOL SetReadOnly(BOOL on = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, on)); }
  int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
  // Gives the position of a line's first character; -1 stands for the line with the caret. A line
  // past the end returns -1.
  int LineIndex(int line = -1) const { return static_cast<int>(SendMessage(EM_LINEINDEX, static_cast<WPARAM>(line))); }
  int LineLength(int pos = -1) const { return static_cast<int>(SendMessage(EM_LINELENGTH, static_cast<WPARAM>(pos))); }
  int LineFromChar(int pos = -1) const { return static_cast<int>(SendMessage(EM_LINEFROMCHAR, static_cast<WPARAM>(pos))); }
  int GetFirstVisibleLine() const { return static_cast<int>(SendMessage(EM_GETFIRSTVISIBLELINE)); }
  // The message wants the horizontal amount in wParam and the vertical one in lParam, the reverse
  // of the argument order here. Both are relative to the current position.
  void LineScroll(int lines, int chars = 0) { SendMessage(EM_LINESCROLL, static_cast<WPARAM>(chars), lines); }
  void GetRect(LPRECT r) const { SendMessage(EM_GETRECT, 0, reinterpret_cast<LPARAM>(r)); }
  void SetRect(LPCRECT r) { SendMessage(EM_SETRECT, 0, reinterpret_cast<LPARAM>(r)); }
  // Like SetRect, but the control is not repainted, so the caller has to do that when the change
  // should show.
  void SetRectNP(LPCRECT r) { SendMessage(EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(r)); }
  // User edits set this flag and saving does not clear it; call SetModify(FALSE) once the text is
  // stored.
  BOOL GetModify() const { return static_cast<BOOL>(SendMessage(EM_GETMODIFY)); }
  void SetModify(BOOL on = TRUE) { SendMessage(EM_SETMODIFY, on); }
  void Copy() { SendMessage(WM_COPY); }
  void Cut() { SendMessage(WM_CUT); }
  void Paste() { SendMessage(WM_PASTE); }
  void Clear() { SendMessage(0x0303); }
};

class CRichEditCtrl : public CWnd {
 public:
  using CWnd::Create;
  // The rich-edit window class must be registered before this runs, so call AfxInitRichEdit or
  // AfxInitRichEdit2 first.
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(RICHEDIT_CLASSA, "", style, rect, parent, id);
  }
  void GetSel(CHARRANGE& r) const { SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&r)); }
  void GetSel(long& start, long& end) const {
    CHARRANGE r{};
    GetSel(r);
    start = r.cpMin, end = r.cpMax;
  }
  void SetSel(CHARRANGE& r) { SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r)); }
  // Uses a named range because the overload above takes a non-const reference, to which a
  // temporary cannot bind. As in CEdit, 0 and -1 select everything.
  void SetSel(long start, long end) {
    CHARRANGE r{static_cast<LONG>(start), static_cast<LONG>(end)};
    SetSel(r);
  }
  CString GetSelText() const;
  void ReplaceSel(LPCTSTR text, BOOL = FALSE) { SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text)); }
  // cbSize tells the control which version of the structure it got, so it is set here and the
  // caller need not. On return, dwMask shows which attributes are the same throughout the
  // selection.
  DWORD GetSelectionCharFormat(CHARFORMAT& cf) const {
    cf.cbSize = sizeof(cf);
    return static_cast<DWORD>(SendMessage(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf)));
  }
  DWORD GetSelectionCharFormat(CHARFORMAT2& cf) const {
    cf.cbSize = sizeof(cf);
    return static_cast<DWORD>(SendMessage(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf)));
  }
  // The setters pass the structure on as it is: the caller fills in cbSize, and dwMask to name the
  // attributes to change. Fields outside the mask are ignored.
  BOOL SetSelectionCharFormat(CHARFORMAT& cf) { return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf))); }
  BOOL SetSelectionCharFormat(CHARFORMAT2& cf) { return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf))); }
  BOOL SetDefaultCharFormat(CHARFORMAT& cf) { return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf))); }
  BOOL SetDefaultCharFormat(CHARFORMAT2& cf) { return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf))); }
  // When system is nonzero the control uses the system's window colour and ignores c. Returns the
  // previous colour.
  COLORREF SetBackgroundColor(BOOL system, COLORREF c) { return static_cast<COLORREF>(SendMessage(EM_SETBKGNDCOLOR, system, c)); }
  // Selects which notifications the parent gets, and replaces the whole mask. To add one, combine
  // it with GetEventMask() first. Returns the old mask.
  DWORD SetEventMask(DWORD mask) { return static_cast<DWORD>(SendMessage(EM_SETEVENTMASK, 0, mask)); }
  DWORD GetEventMask() const { return static_cast<DWORD>(SendMessage(EM_GETEVENTMASK)); }
  BOOL SetReadOnly(BOOL on = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, on)); }
  long GetTextLength() const { return static_cast<long>(SendMessage(WM_GETTEXTLENGTH)); }
  int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
  int GetFirstVisibleLine() const { return static_cast<int>(SendMessage(EM_GETFIRSTVISIBLELINE)); }
  void LineScroll(int lines, int chars = 0) { SendMessage(EM_LINESCROLL, static_cast<WPARAM>(chars), lines); }
  void GetRect(LPRECT r) const { SendMessage(EM_GETRECT, 0, reinterpret_cast<LPARAM>(r)); }
  void SetRect(LPCRECT r) { SendMessage(EM_SETRECT, 0, reinterpret_cast<LPARAM>(r)); }
  // The message returns 0 for success, so the comparison turns that into TRUE.
  BOOL SetAutoURLDetect(BOOL on = TRUE) { return SendMessage(EM_AUTOURLDETECT, on) == 0; }
  long GetTextRange(int first, int last, CString& out) const;
};

// Indexes are zero-based, and most calls that take one return LB_ERR (-1) when it is out of range.
class CListBox : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_LISTBOXA, "", style, rect, parent, id);
  }
  // A sorted list box puts the string at its sorted place, so use the returned index, not the old
  // count, for a following SetItemData. InsertString does not sort.
  int AddString(LPCTSTR s) { return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
  int InsertString(int i, LPCTSTR s) { return static_cast<int>(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s))); }
  // Later items move down by one index, so a loop that deletes several should run from the end to
  // the start. Returns the number of items left.
  int DeleteString(UINT i) { return static_cast<int>(SendMessage(LB_DELETESTRING, i)); }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
  int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
  // An index of -1 clears the selection and returns LB_ERR although nothing failed. The parent
  // gets no LBN_SELCHANGE for a change made this way.
  int SetCurSel(int i) { return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(i))); }
  DWORD_PTR GetItemData(int i) const { return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(i))); }
  int SetItemData(int i, DWORD_PTR d) { return static_cast<int>(SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(d))); }
  // The list box stores just the pointer value. Whoever set it must free the object, before
  // DeleteString or ResetContent drops the item.
  void* GetItemDataPtr(int i) const { return reinterpret_cast<void*>(GetItemData(i)); }
  int SetItemDataPtr(int i, void* p) { return SetItemData(i, reinterpret_cast<DWORD_PTR>(p)); }
  // The buffer must hold GetTextLen(i) + 1 characters, since the control is given no size to check
  // against. The CString overload sizes its own buffer.
  int GetText(int i, LPTSTR out) const { return static_cast<int>(SendMessage(LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(out))); }
  void GetText(int i, CString& out) const;
  int GetTextLen(int i) const { return static_cast<int>(SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(i))); }
  int GetItemRect(int i, LPRECT r) const { return static_cast<int>(SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(r))); }
  // With variable-height owner drawing this sets the height of one item; otherwise all items share
  // a height and the index should be 0.
  int SetItemHeight(int i, UINT h) { return static_cast<int>(SendMessage(LB_SETITEMHEIGHT, static_cast<WPARAM>(i), h)); }
  int GetItemHeight(int i) const { return static_cast<int>(SendMessage(LB_GETITEMHEIGHT, static_cast<WPARAM>(i))); }
  int GetTopIndex() const { return static_cast<int>(SendMessage(LB_GETTOPINDEX)); }
  int SetTopIndex(int i) { return static_cast<int>(SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(i))); }
  // Owner-drawn list boxes draw and measure their items here.
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  // An override reports the height through the structure's itemHeight; the default leaves the
  // structure untouched.
  virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
  BOOL OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;
};

// Adds no data members to CWnd and must stay that way, because CListCtrl::GetHeaderCtrl casts the
// CWnd it gets from FromHandle to this type.
class CHeaderCtrl : public CWnd {
 public:
  int GetItemCount() const { return static_cast<int>(SendMessage(HDM_GETITEMCOUNT)); }
  // The caller sets the structure's mask to name the fields wanted, and supplies a buffer and its
  // size when asking for text.
  BOOL GetItem(int i, HDITEM* item) const { return static_cast<BOOL>(SendMessage(HDM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item))); }
  BOOL SetItem(int i, HDITEM* item) { return static_cast<BOOL>(SendMessage(HDM_SETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item))); }
  int InsertItem(int i, HDITEM* item) { return static_cast<int>(SendMessage(HDM_INSERTITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item))); }
  BOOL GetItemRect(int i, LPRECT r) const { return static_cast<BOOL>(SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(r))); }
};

// Owns its image list handle and destroys it in the destructor. Copying is disabled, as two owners
// would destroy the same handle twice.
class CImageList {
 public:
  CImageList() = default;
  ~CImageList() { DeleteImageList(); }
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;
  // The old list is destroyed before the new one is made, so after a failure the object is empty
  // rather than unchanged.
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow) {
    DeleteImageList();
    m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
    return m_hImageList != nullptr;
  }
  // The member is set to null before the handle is destroyed, so a second call, or the destructor
  // after it, finds nothing to do and returns FALSE.
  BOOL DeleteImageList() { return m_hImageList ? ImageList_Destroy(std::exchange(m_hImageList, nullptr)) : FALSE; }
  // The pictures are copied into the list, so the caller keeps its bitmaps. Returns the index of
  // the first new image, or -1 on failure.
  int Add(CBitmap* image, CBitmap* mask) { return ImageList_Add(m_hImageList, image ? static_cast<HBITMAP>(image->m_hObject) : nullptr, mask ? static_cast<HBITMAP>(mask->m_hObject) : nullptr); }
  // Here the mask comes from a colour: pixels of that colour become transparent.
  int Add(CBitmap* image, COLORREF mask) { return ImageList_AddMasked(m_hImageList, image ? static_cast<HBITMAP>(image->m_hObject) : nullptr, mask); }
  int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
  BOOL Draw(CDC* dc, int i, POINT p, UINT style) { return ImageList_Draw(m_hImageList, i, dc->m_hDC, p.x, p.y, style); }
  HIMAGELIST GetSafeHandle() const { return m_hImageList; }
  operator HIMAGELIST() const { return m_hImageList; }  // NOLINT
  HIMAGELIST m_hImageList = nullptr;
};

// Most item data travels in an LVITEM, whose mask names the valid fields. Rows and columns are
// zero-based, and column 0 is the item itself.
class CListCtrl : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_LISTVIEWA, "", style, rect, parent, id);
  }
  int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
  int InsertColumn(int col, LPCTSTR heading, int format = LVCFMT_LEFT, int width = -1, int sub = -1);
  BOOL DeleteColumn(int col) { return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(col))); }
  int GetColumnWidth(int col) const { return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(col))); }
  // The width is packed into 16 bits, so special widths such as LVSCW_AUTOSIZE (-1) travel as
  // 0xFFFF.
  BOOL SetColumnWidth(int col, int cx) { return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(col), MAKELPARAM(cx, 0))); }
  int InsertItem(int item, LPCTSTR text);
  int InsertItem(int item, LPCTSTR text, int image);
  // The two overloads above end here. Use the returned index afterwards, because a sorting list
  // may place the item elsewhere; -1 means failure.
  int InsertItem(const LVITEM* item) { return static_cast<int>(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(item))); }
  BOOL SetItemText(int item, int sub, LPCTSTR text);
  CString GetItemText(int item, int sub) const;
  BOOL SetItem(const LVITEM* item) { return static_cast<BOOL>(SendMessage(LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(item))); }
  BOOL SetItem(int item, int sub, UINT mask, LPCTSTR text, int image, UINT state, UINT state_mask, LPARAM param);
  BOOL GetItem(LVITEM* item) const { return static_cast<BOOL>(SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(item))); }
  BOOL SetItemState(int item, UINT state, UINT mask);
  UINT GetItemState(int item, UINT mask) const { return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(item), mask)); }
  BOOL SetItemData(int item, DWORD_PTR data);
  DWORD_PTR GetItemData(int item) const;
  BOOL DeleteItem(int item) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(item))); }
  BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
  // The search begins after start, so pass -1 to include item 0. To visit all selected items, feed
  // each result back in with LVNI_SELECTED until -1 comes back.
  int GetNextItem(int start, int flags) const { return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), MAKELPARAM(flags, 0))); }
  UINT GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }
  int GetSelectionMark() const { return static_cast<int>(SendMessage(LVM_GETSELECTIONMARK)); }
  BOOL GetItemRect(int item, LPRECT r, UINT code) const {
    // The left field serves as input: the control reads from it which part of the item is wanted,
    // then overwrites the whole rectangle.
    r->left = static_cast<LONG>(code);
    return static_cast<BOOL>(SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(r)));
  }
  BOOL GetSubItemRect(int item, int sub, int code, CRect& r) const {
    // Two fields carry the request in, the column in top and the wanted part in left, before the
    // control overwrites them with the result.
    r.top = sub, r.left = code;
    return static_cast<BOOL>(SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(static_cast<RECT*>(&r))));
  }
  // The caller fills in pt in client coordinates; the control writes the flags and the item found,
  // and the return value is -1 when there is none.
  int HitTest(LVHITTESTINFO* info) const { return static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(info))); }
  int HitTest(CPoint p, UINT* flags = nullptr) const;
  // When partial is TRUE, an item that is already partly visible is not scrolled further.
  BOOL EnsureVisible(int item, BOOL partial) { return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), partial)); }
  BOOL Scroll(CSize size) { return static_cast<BOOL>(SendMessage(LVM_SCROLL, static_cast<WPARAM>(size.cx), size.cy)); }
  int GetTopIndex() const { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
  int GetCountPerPage() const { return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)); }
  CHeaderCtrl* GetHeaderCtrl() const { return static_cast<CHeaderCtrl*>(CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)))); }
  BOOL SetBkColor(COLORREF c) { return static_cast<BOOL>(SendMessage(LVM_SETBKCOLOR, 0, c)); }
  BOOL SetTextColor(COLORREF c) { return static_cast<BOOL>(SendMessage(LVM_SETTEXTCOLOR, 0, c)); }
  BOOL SetTextBkColor(COLORREF c) { return static_cast<BOOL>(SendMessage(LVM_SETTEXTBKCOLOR, 0, c)); }
  // The zero in wParam means that the entire extended style is replaced. To add one flag, combine
  // it with GetExtendedStyle() first.
  DWORD SetExtendedStyle(DWORD style) { return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, style)); }
  DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
  CImageList* SetImageList(CImageList* list, int which);
  // Bits 12 to 15 hold the number of the state image, 1 for unchecked and 2 for checked: 0x2000
  // gives 2 - 1 = 1, so TRUE, and 0x1000 gives 0. Meant for lists with LVS_EX_CHECKBOXES.
  BOOL GetCheck(int item) const { return ((GetItemState(item, LVIS_STATEIMAGEMASK) >> 12) - 1) != 0; }
  // The inverse of GetCheck: image 2 becomes 0x2000. The mask confines the change to those bits,
  // so selection and focus remain.
  BOOL SetCheck(int item, BOOL check = TRUE) { return SetItemState(item, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK); }
};

class CScrollBar : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_SCROLLBARA, "", style, rect, parent, id);
  }
  // SB_CTL says that the handle is itself a scroll bar, not a window with built-in bars. The
  // caller sets cbSize and fMask.
  BOOL SetScrollInfo(LPSCROLLINFO info, BOOL redraw = TRUE) { return ::SetScrollInfo(m_hWnd, SB_CTL, info, redraw); }
  // Fills in the size and the mask, so the caller can pass a fresh structure. Fields that the mask
  // does not request are not filled in.
  BOOL GetScrollInfo(LPSCROLLINFO info, UINT mask = SIF_ALL) {
    info->cbSize = sizeof(SCROLLINFO);
    info->fMask = mask;
    return ::GetScrollInfo(m_hWnd, SB_CTL, info);
  }
  int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
  int SetScrollPos(int pos, BOOL redraw = TRUE) { return ::SetScrollPos(m_hWnd, SB_CTL, pos, redraw); }
  void SetScrollRange(int min, int max, BOOL redraw = TRUE) { ::SetScrollRange(m_hWnd, SB_CTL, min, max, redraw); }
  void GetScrollRange(int* min, int* max) const { ::GetScrollRange(m_hWnd, SB_CTL, min, max); }
  int GetScrollLimit() const;
};

class CSliderCtrl : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(TRACKBAR_CLASSA, "", style, rect, parent, id);
  }
  int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
  void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
  // Two messages carry the full integers, while the combined TBM_SETRANGE would cut each end to 16
  // bits. Only the second may redraw, which avoids painting a half-changed range.
  void SetRange(int min, int max, BOOL redraw = FALSE) {
    SendMessage(TBM_SETRANGEMIN, FALSE, min);
    SendMessage(TBM_SETRANGEMAX, redraw, max);
  }
  void GetRange(int& min, int& max) const {
    min = static_cast<int>(SendMessage(TBM_GETRANGEMIN));
    max = static_cast<int>(SendMessage(TBM_GETRANGEMAX));
  }
  // The page size is the step for Page Up, Page Down and clicks on the channel; the line size is
  // the step for the arrow keys. Both setters return the previous value.
  int SetPageSize(int n) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, n)); }
  int SetLineSize(int n) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, n)); }
};

class CTabCtrl : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_TABCONTROLA, "", style, rect, parent, id);
  }
  LONG InsertItem(int i, LPCTSTR text);
  int GetItemCount() const { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
  // Returns the previously selected tab, or -1. No TCN_SELCHANGE is sent for this, so the caller
  // must switch the visible page itself.
  int SetCurSel(int i) { return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(i))); }
  BOOL GetItemRect(int i, LPRECT r) const { return static_cast<BOOL>(SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(r))); }
  // Converts r in place. With larger FALSE a window rectangle becomes the area left for the page;
  // with TRUE a page area becomes the window size it needs.
  void AdjustRect(BOOL larger, LPRECT r) { SendMessage(TCM_ADJUSTRECT, larger, reinterpret_cast<LPARAM>(r)); }
  BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS)); }
};

// Rich-edit start-up: the class is always registered here.
BOOL AfxInitRichEdit2();
BOOL AfxInitRichEdit();
int AfxMessageBox(LPCTSTR text, UINT type = 0, UINT help_id = 0);

namespace platform::ui {
// Bitmaps by resource number, for LoadBitmap and the bitmap buttons: the
// program registers its pictures at start-up. LoadBitmapA returns a new
// copy that the caller owns; null for an unknown number.
void register_bitmap_resource(int id, HBITMAP bitmap);
// The same from a PNG file, read when the number is first loaded, so that
// start-up does not decode pictures that no window shows yet.
void register_bitmap_file(int id, const std::string& png_path);
}  // namespace platform::ui
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
