// Off-screen drawing contexts: a control draws into one and the destructor
// copies the result to the target in one blit, so no half-drawn state is
// ever visible. Both live on the stack for one paint.
#pragma once

#include "platform/ui/afxwin.h"

// A memory context over a rectangle of the target, in the target's
// coordinates.
class CMemoDC : public CDC {
 public:
  CMemoDC(const CRect& rect, CDC* target);
  ~CMemoDC() override;

 private:
  CDC* target_;
  CRect rect_;
  CBitmap bitmap_;
  CBitmap* old_ = nullptr;
};

// The same with the target's logical coordinates, filled with the target's
// background colour or a copy of its pixels. On a printer context it draws
// straight into the target.
class CMemoryDC : public CDC {
 public:
  explicit CMemoryDC(CDC* dc, const CRect* rect = nullptr, bool copy_background = false);
  ~CMemoryDC() override;
  bool IsOffscreen() const { return offscreen_; }
  const CRect& Area() const { return rect_; }

 private:
  CBitmap bitmap_;
  CBitmap* old_ = nullptr;
  CDC* target_;
  CRect rect_;
  bool offscreen_;
};
