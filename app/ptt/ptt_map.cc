// The PTT window's map button: the talker's position as a static map
// picture, fetched on the application's HTTP worker and shown in MapView.
#include <unistd.h>

#include "app/ptt/map_requests.h"
#include "app/ptt/map_view.h"
#include "app/ptt/ptt_dlg.h"
#include "app/ptt/ptt_ids.h"
#include "app/web/web_api.h"

void PTTDlg::OnBnClickedPTTMapButton() { OpenMapAt(mapLatitude_, mapLongitude_); }

void PTTDlg::OpenMapAt(const CString& latitude, const CString& longitude) {
  if (latitude.IsEmpty() || longitude.IsEmpty()) return;
  CHttpThread* worker = SharedHttpThread();
  if (worker == nullptr) return;
  const std::string path = NewMapPicturePath();
  if (path.empty()) return;
  // Only the newest request opens a map; an older one is dropped with
  // whatever it left on disk.
  if (mapRequest_ != 0) {
    ForgetMapRequest(mapRequest_);
    ::unlink(mapRequestPath_.GetString());
  }
  mapRequest_ = RegisterMapRequest(m_hWnd, ON_MAP_READY);
  mapRequestPath_ = path.c_str();
  mapRequestLatitude_ = latitude;
  mapRequestLongitude_ = longitude;
  RequestStaticMap(latitude.GetString(), path, worker, reinterpret_cast<void*>(mapRequest_), longitude.GetString(),
                   MapView::kFirstZoom, &PostMapReply);
}

LRESULT PTTDlg::OnMapReady(WPARAM wp, LPARAM) {
  if (static_cast<std::uintptr_t>(wp) != mapRequest_ || mapRequest_ == 0) return 0;
  ForgetMapRequest(mapRequest_);
  mapRequest_ = 0;
  mapPath_ = mapRequestPath_;
  SessionTrace("%s map ready", channel_.ID.GetString());
  // The view owns the picture file from here and deletes it when it closes.
  MapView view(this);
  view.SetMapInfo(0, nullptr, mapPath_, mapRequestLatitude_, mapRequestLongitude_);
  if (mapViewHook_) {
    mapViewHook_(view);
  } else {
    view.DoModal();
  }
  return 0;
}
