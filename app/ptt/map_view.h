// MapView: the static map around a talker's position, with zoom in and out
// (buttons, left and right double-clicks). Every zoom step fetches a new
// picture through the view's own HTTP worker; the shown picture is replaced
// (and its file deleted) only once its successor has arrived, and every
// picture file the view made is gone when it closes.
#pragma once

#include <map>
#include <string>

#include "app/skin/bitmap_buttons.h"
#include "app/web/http_thread.h"
#include "platform/ui/afxwin.h"

class MapView : public CDialogEx {
 public:
  static constexpr int kFirstZoom = 16;
  static constexpr int kMaxZoom = 19;
  static constexpr int kMinZoom = 1;

  explicit MapView(CWnd* owner);
  ~MapView() override;

  // The first picture (already on disk; the view owns its file from now on)
  // and the position it shows. size and bytes: a copy of the picture's
  // bytes when the caller has them (0 and null otherwise).
  void SetMapInfo(int size, const unsigned char* bytes, const CString& path, const CString& latitude,
                  const CString& longitude);

  int Zoom() const { return zoom_; }
  int RequestedZoom() const { return requestedZoom_; }
  const CString& Path() const { return path_; }
  const CString& Latitude() const { return latitude_; }
  const CString& Longitude() const { return longitude_; }
  bool HasPicture() const { return !picture_.IsNull(); }
  void ZoomIn() { Step(+1); }
  void ZoomOut() { Step(-1); }

 protected:
  BOOL OnInitDialog() override;
  afx_msg void OnPaint();
  afx_msg void OnLButtonDblClk(UINT flags, CPoint p);
  afx_msg void OnRButtonDblClk(UINT flags, CPoint p);
  afx_msg void OnBnClickedZoomIn();
  afx_msg void OnBnClickedZoomOut();
  afx_msg LRESULT OnPicture(WPARAM wp, LPARAM lp);
  DECLARE_MESSAGE_MAP()

 private:
  struct Pending {
    std::string path;
    int zoom;
  };
  void Step(int delta);
  void DeleteFile(const std::string& path);

  CHttpThread worker_;
  std::vector<unsigned char> bytes_;
  CString path_;
  CString latitude_, longitude_;
  CImage picture_;
  int zoom_ = 18;
  int requestedZoom_ = 18;
  std::map<std::uintptr_t, Pending> pending_;
  CxBitmapButton zoomOut_;
  CxBitmapButton zoomIn_;
};
