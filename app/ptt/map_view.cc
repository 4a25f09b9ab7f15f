/*
 * Paints a map picture from a file and swaps it as zoom steps are answered. Step registers a
 * request, notes its file and zoom in pending_ and gives the download to the worker; the answer
 * comes back as WM_MAP_PICTURE, and OnPicture turns the noted file into the shown one. The zoom on
 * screen and the zoom last asked for are kept apart, since answers lag behind clicks.
 */
#include "app/ptt/map_view.h"

#include <unistd.h>

#include "app/ptt/map_requests.h"
#include "app/ptt/ptt_ids.h"
#include "app/ptt/ptt_templates.h"
#include "app/web/web_api.h"

BEGIN_MESSAGE_MAP(MapView, CDialogEx)
  ON_WM_PAINT()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_RBUTTONDBLCLK()
  ON_BN_CLICKED(CommandId(IDC_MAP_ZOOM_IN), OnBnClickedZoomIn)
  ON_BN_CLICKED(CommandId(IDC_MAP_ZOOM_OUT), OnBnClickedZoomOut)
  ON_MESSAGE(WM_MAP_PICTURE, OnPicture)
END_MESSAGE_MAP()

MapView::MapView(CWnd* owner) : CDialogEx(IDD_MAP_VIEW, owner) {
  RegisterPttTemplates();
  worker_.SetTimeout(10000);
  worker_.Start();
}

MapView::~MapView() {
  // The worker ends first, so no file appears after the clean-up below; a
  // reply it still gives finds no request and posts nothing.
  for (const auto& p : pending_) ForgetMapRequest(p.first);
  worker_.Stop();
  for (const auto& p : pending_) DeleteFile(p.second.path);
  pending_.clear();
  picture_.Destroy();
  DeleteFile(path_.GetString());
  if (m_hWnd != nullptr) DestroyWindow();
}

void MapView::DeleteFile(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

void MapView::SetMapInfo(int size, const unsigned char* bytes, const CString& path, const CString& latitude,
                         const CString& longitude) {
  if (size > 0 && bytes != nullptr) {
    bytes_.assign(bytes, bytes + size);
    picture_.Destroy();
  }
  zoom_ = requestedZoom_ = kFirstZoom;
  latitude_ = latitude;
  longitude_ = longitude;
  path_ = path;
  picture_.Destroy();
  picture_.Load(path_);
}

BOOL MapView::OnInitDialog() {
  CDialogEx::OnInitDialog();
  ModifyStyleEx(0, WS_EX_APPWINDOW | WS_EX_CONTROLPARENT);
  CRect client;
  GetClientRect(&client);
  const int w = client.Width();
  zoomIn_.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(w - 92, 0, w - 40, 51), this, IDC_MAP_ZOOM_IN);
  zoomIn_.LoadBitmaps(186, 186);
  zoomOut_.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(w - 144, 0, w - 92, 51), this, IDC_MAP_ZOOM_OUT);
  zoomOut_.LoadBitmaps(187, 187);
  return TRUE;
}

void MapView::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  if (picture_.IsNull()) {
    dc.FillSolidRect(&client, RGB(0xEB, 0xEB, 0xEB));
    return;
  }
  picture_.Draw(dc.m_hDC, client);
}

void MapView::Step(int delta) {
  // Counts from the zoom last asked for, not the one shown: two quick steps from 16 ask for 17 and
  // then 18, even if neither picture has come yet.
  const int zoom = requestedZoom_ + delta;
  if (zoom > kMaxZoom || zoom < kMinZoom) return;
  const std::string path = NewMapPicturePath();
  if (path.empty()) return;
  // Registration comes before the request starts, or a quick reply would find no target and be
  // dropped.
  const std::uintptr_t id = RegisterMapRequest(m_hWnd, WM_MAP_PICTURE);
  pending_[id] = {path, zoom};
  requestedZoom_ = zoom;
  RequestStaticMap(latitude_.GetString(), path, &worker_, reinterpret_cast<void*>(id), longitude_.GetString(), zoom,
                   &PostMapReply);
}

LRESULT MapView::OnPicture(WPARAM wp, LPARAM) {
  const auto it = pending_.find(static_cast<std::uintptr_t>(wp));
  // A message that was already queued when a newer picture cleared its entry ends here.
  if (it == pending_.end()) return 0;
  const Pending arrived = it->second;
  const std::uintptr_t arrived_id = it->first;
  // Requests older than this one can only bring an older view: they go.
  const auto last = std::next(it);
  // Request numbers only grow and the map is sorted by them, so everything up to the arrived entry
  // is older. With 3, 4 and 5 pending and 4 arriving, 3 and 4 leave the map, the file of 3 is
  // deleted, and 5 stays.
  for (auto old = pending_.begin(); old != last;) {
    ForgetMapRequest(old->first);
    if (old->first != arrived_id) DeleteFile(old->second.path);
    old = pending_.erase(old);
  }
  CImage next;
  // Tried in a separate image first, because picture_ must be destroyed before it can take the new
  // file. Nonzero means the load failed.
  if (next.Load(arrived.path.c_str()) != 0) {
    // An unreadable picture: the shown one stays.
    DeleteFile(arrived.path);
    return 0;
  }
  picture_.Destroy();
  picture_.Load(arrived.path.c_str());
  DeleteFile(path_.GetString());
  path_ = arrived.path.c_str();
  zoom_ = arrived.zoom;
  // These were the bytes of the first picture, which is no longer the one shown.
  bytes_.clear();
  Invalidate(FALSE);
  UpdateWindow();
  return 0;
}

void MapView::OnLButtonDblClk(UINT, CPoint) { ZoomIn(); }
void MapView::OnRButtonDblClk(UINT, CPoint) { ZoomOut(); }
void MapView::OnBnClickedZoomIn() { ZoomIn(); }
void MapView::OnBnClickedZoomOut() { ZoomOut(); }
