// The two skinned report lists with their bitmap bars and header, and the
// owner-drawn list box that takes dropped files.
#pragma once

#include <vector>

#include "app/skin/list_scrollbars.h"

class CSkinHeaderCtrl : public CHeaderCtrl {
 public:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC*) { return FALSE; }
  DECLARE_MESSAGE_MAP()
};

// What the two lists share; VBar and HBar are their bar classes.
class CSkinListBase : public CListCtrl {
 public:
  CSkinListBase(CListVerticalScrollbar& vbar, CListHorizontalScrollbar& hbar, COLORREF back);
  ~CSkinListBase() override = default;

  void PreSubclassWindow() override;
  void InitScrollBars();
  void PositionScrollBars();
  // Narrows the last column so that the columns fit the list's client width
  // (call once the rows are in, so that a vertical bar is accounted for).
  void FitLastColumn();
  void UpdateThumbs();
  // Shows each bar while the list can scroll its way, hides it otherwise.
  void ShowNeededBars();

  afx_msg void OnNcCalcSize(BOOL calc, NCCALCSIZE_PARAMS* params);
  afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint p);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnPaint();
  afx_msg void OnCustomDraw(NMHDR* nm, LRESULT* result);

  CSkinHeaderCtrl m_SkinHeaderCtrl;
  COLORREF m_clrSelectedText;
  COLORREF m_clrSelectedBack = 0xE16941;

 protected:
  void BindHeader();
  CListVerticalScrollbar& vbar_;
  CListHorizontalScrollbar& hbar_;
  COLORREF back_;
  bool row_was_selected_ = false;
  bool text_back_set_ = false;  // between the two custom-draw stages of a row
  DECLARE_MESSAGE_MAP()
};

class CMainSkinListCtrl : public CSkinListBase {
 public:
  CMainSkinListCtrl() : CSkinListBase(m_SkinVerticleScrollbar, m_SkinHorizontalScrollbar, 0xFBFBFB) {}
  CMainSkinVerticleScrollbar m_SkinVerticleScrollbar;
  CMainSkinHorizontalScrollbar m_SkinHorizontalScrollbar;
};

class CSkinListCtrl : public CSkinListBase {
 public:
  CSkinListCtrl() : CSkinListBase(m_SkinVerticleScrollbar, m_SkinHorizontalScrollbar, 0xEBEBEB) {}
  CSkinVerticleScrollbar m_SkinVerticleScrollbar;
  CSkinHorizontalScrollbar m_SkinHorizontalScrollbar;
};

// An owner-drawn list box of text items, 40 pixels high, that adds the
// files dropped on it.
class COwnerDrawListBox : public CListBox {
 public:
  struct Item {
    CString text;
    HICON icon = nullptr;
    bool owns_icon = false;  // extracted from a dropped file, freed with the record
  };

  ~COwnerDrawListBox() override;
  void AddItem(const CString& text, HICON icon);
  void FreeItemData();
  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  void MeasureItem(LPMEASUREITEMSTRUCT mis) override;
  afx_msg void OnDropFiles(HDROP drop);

  Item* m_pLastItem = nullptr;
  int m_nTextLayout = 0;
  int m_nIconLayout = 0;

 protected:
  int Add(Item* item);
  DECLARE_MESSAGE_MAP()
};
