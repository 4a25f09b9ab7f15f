/*
 * Keeps a list of configured channels and paints it as a scrolling grid. SetChannelInfo parses the
 * configuration, reports the outcome to the owner and fills channels_; the tiles are not windows,
 * but are drawn by OnPaint from channels_, scroll_ and the client width. Methods that change this
 * state therefore only invalidate the window. GetScroll and OnPaint share Columns, so the scroll
 * range and the picture agree on the row length.
 */
#include "app/main/channel_list_board.h"

#include <algorithm>

#include "app/board/channel_config.h"
#include "app/main/main_messages.h"
#include "app/main/shared_state.h"
#include "app/skin/file_version.h"

namespace {

// Sizes are in pixels. With the gap, a column takes 230 + 8 = 238 and a row 96 + 8 = 104.
constexpr int kTileWidth = 230;
constexpr int kTileHeight = 96;
constexpr int kGap = 8;
constexpr COLORREF kBoardBack = RGB(0xE9, 0xEC, 0xEF);
constexpr COLORREF kTileBack = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kTileEdge = RGB(0xC8, 0xCE, 0xD4);
constexpr COLORREF kInk = RGB(0x33, 0x33, 0x33);
constexpr COLORREF kMuted = RGB(0x85, 0x85, 0x85);
constexpr COLORREF kLeaderBand = RGB(0x21, 0x6E, 0x9A);

// NameLocal is used only when NameLocalLang is set; otherwise Name is shown.
CString DisplayName(const PTTChannelInfo& c) { return c.NameLocalLang.IsEmpty() ? c.Name : c.NameLocal; }

}  // namespace

BEGIN_MESSAGE_MAP(ChannelListBoard, CDialogEx)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

ChannelListBoard::ChannelListBoard(MainBoardOwner* owner) : CDialogEx(IDD_CHANNEL_BOARD, nullptr), owner_(owner) {}

ChannelListBoard::~ChannelListBoard() { Shutdown(); }

bool ChannelListBoard::CreateIn(CWnd* parent) {
  if (!CDialogEx::Create(IDD_CHANNEL_BOARD, parent)) return false;
  LOGFONTA lf{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  // A negative height asks for the character height without internal leading, here 15 pixels. The
  // other attributes come from the stock GUI font.
  lf.lfHeight = -15;
  lf.lfWeight = FW_BOLD;
  name_font_.CreateFontIndirect(&lf);
  lf.lfHeight = -12;
  lf.lfWeight = FW_NORMAL;
  small_font_.CreateFontIndirect(&lf);
  return true;
}

// Both failure paths return before channels_ is assigned, so the tiles of the previous
// configuration stay. Only a failed parse clears loggedIn here.
void ChannelListBoard::SetChannelInfo(const CString& xml) {
  const LoginInfo login = Login().Copy();
  ConfigContext context;
  context.discoveryAddress = login.Address;
  context.nowLocal = LocalNowText();
  const ConfigShape shape = login.server.authType.IsEmpty() ? ConfigShape::plain : ConfigShape::envelope;
  const ChannelConfig config = ParseChannelConfig(xml, shape, context);
  if (!config.ok) {
    Login().Update([](LoginInfo& r) { r.loggedIn = false; });
    owner_->OnFaildConnecting(config.errorCode);
    return;
  }
  if (config.leaderCount == 0) {
    owner_->OnFailRequest(0);
    return;
  }
  // The provision data and the login flag are stored before the owner hears of success, so its
  // handler can already read them.
  SetProvisionInfo(config.provision);
  Login().Update([](LoginInfo& r) { r.loggedIn = true; });
  owner_->OnXmlParse(0);
  channels_ = ConfiguredChannels(config);
  // TalkSlots reports 32 slots, so the list stops there: of 40 channels the first 32 are kept. The
  // scroll row goes back to 0 because the old one may lie past the end of the new list.
  if (channels_.size() > 32) channels_.resize(32);
  scroll_ = 0;
  // The custom sounds of the new channels: one check per accepted
  // configuration, on its own thread.
  if (!sounds_) sounds_ = std::make_unique<CustomSoundDownload>();
  const std::string server = login.server.URL.IsEmpty() ? login.server.IP.str() : login.server.URL.str();
  sounds_->Start(channels_, server, "Windows/" + GetFileVersionString().str());
  Invalidate(FALSE);
}

void ChannelListBoard::Disconnect() {
  channels_.clear();
  scroll_ = 0;
  if (m_hWnd) Invalidate(FALSE);
}

void ChannelListBoard::Shutdown() {
  if (sounds_) sounds_.reset();  // joins the check; the worker forgets its reply
}

int ChannelListBoard::Columns() const {
  CRect r;
  GetClientRect(&r);
  // One gap is taken off for the left margin, then each tile counts with the gap after it: a width
  // of 500 gives 492 / 238 = 2 columns. The minimum of 1 keeps GetScroll from dividing by zero in
  // a narrow window.
  return std::max(1, static_cast<int>((r.Width() - kGap) / (kTileWidth + kGap)));
}

void ChannelListBoard::LayoutTiles() {
  if (m_hWnd) Invalidate(FALSE);
}

void ChannelListBoard::GetScroll(int& pos, int& min, int& max) {
  CRect r;
  GetClientRect(&r);
  const int columns = Columns();
  // Rounds up: 7 channels in 2 columns need (7 + 1) / 2 = 4 rows. With a height of 400, 392 / 104
  // = 3 full rows are visible, so max becomes 1.
  const int rows = (static_cast<int>(channels_.size()) + columns - 1) / columns;
  const int visible = std::max(1, static_cast<int>((r.Height() - kGap) / (kTileHeight + kGap)));
  pos = scroll_;
  min = 0;
  max = std::max(0, rows - visible);
}

void ChannelListBoard::SetScroll(int pos) {
  // A negative row must not get through: OnPaint turns scroll_ * columns into an unsigned index,
  // which would wrap to a huge value.
  scroll_ = std::max(0, pos);
  Invalidate(FALSE);
}

// Reports the background as done, since OnPaint fills the whole client area itself; erasing as
// well would flicker.
BOOL ChannelListBoard::OnEraseBkgnd(CDC*) { return TRUE; }

void ChannelListBoard::OnPaint() {
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  paint.FillSolidRect(&client, kBoardBack);
  const int columns = Columns();
  // Starts at the first tile of row scroll_. With 2 columns and scroll_ 1 that is channel 2, drawn
  // at index 0; channel 5 has index 3 and lands at x 246, y 112.
  for (std::size_t i = static_cast<std::size_t>(scroll_ * columns); i < channels_.size(); ++i) {
    const int index = static_cast<int>(i) - scroll_ * columns;
    const int x = kGap + (index % columns) * (kTileWidth + kGap);
    const int y = kGap + (index / columns) * (kTileHeight + kGap);
    // Rows only go downwards, so the first tile below the window ends the work.
    if (y > client.bottom) break;
    DrawTile(paint, CRect(x, y, x + kTileWidth, y + kTileHeight), channels_[i]);
  }
  if (channels_.empty()) {
    paint.SetBkMode(TRANSPARENT);
    paint.SetTextColor(kMuted);
    CFont* old = paint.SelectObject(&small_font_);
    CString text = "No channels";
    paint.DrawText(text, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    paint.SelectObject(old);
  }
}

void ChannelListBoard::DrawTile(CDC& dc, const CRect& r, const PTTChannelInfo& c) {
  // The edge colour fills the whole tile and the white area, one pixel smaller on each side,
  // covers it, which leaves a thin border.
  dc.FillSolidRect(&r, kTileEdge);
  CRect inner(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
  dc.FillSolidRect(&inner, kTileBack);
  const bool leader = c.leader == "yes";
  dc.FillSolidRect(inner.left, inner.top, 4, inner.Height(), leader ? kLeaderBand : kTileEdge);
  dc.SetBkMode(TRANSPARENT);
  CFont* old = dc.SelectObject(&name_font_);
  dc.SetTextColor(kInk);
  CRect line(inner.left + 14, inner.top + 10, inner.right - 8, inner.top + 32);
  CString name = DisplayName(c);
  dc.DrawText(name, &line, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS);
  dc.SelectObject(&small_font_);
  dc.SetTextColor(kMuted);
  // The same text rectangle is moved down for each line: its top is 10, then 36, then 58 pixels
  // below the inner edge.
  line.OffsetRect(0, 26);
  CString id = CString("Channel ") + c.ID + (leader ? "  ·  talk allowed" : "");
  dc.DrawText(id, &line, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS);
  line.OffsetRect(0, 22);
  CString state = "Not connected";
  dc.DrawText(state, &line, DT_LEFT | DT_SINGLELINE);
  // The old font goes back in, so the device context does not keep a font that this window owns.
  dc.SelectObject(old);
}
