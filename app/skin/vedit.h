// CVEdit: a single-line edit whose text line sits vertically centred in a
// taller control; the bands above and below are painted in the window
// colour.
#pragma once

#include "platform/ui/afxwin.h"

namespace corvala::skin {
struct EditBands {
  CRect above, below;  // window coordinates
  CRect client;        // the proposed client rectangle, screen
};
// From the window and client rectangles (screen), the proposed rectangle and
// the text height: the bands and the new client rectangle.
EditBands centre_edit_line(const CRect& window, const CRect& client, const CRect& proposed, int text_height);
}  // namespace corvala::skin

class CVEdit : public CEdit {
 public:
  afx_msg void OnNcCalcSize(BOOL calc, NCCALCSIZE_PARAMS* params);
  afx_msg void OnNcPaint();
  HBRUSH CtlColor(CDC* dc, UINT kind);
  const CRect& BandAbove() const { return m_rectNCTop; }
  const CRect& BandBelow() const { return m_rectNCBottom; }

 protected:
  CRect m_rectNCTop;
  CRect m_rectNCBottom;
  DECLARE_MESSAGE_MAP()
};
