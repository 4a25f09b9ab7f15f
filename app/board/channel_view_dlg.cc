/*
 * Shows one board tile and turns clicks, keys and posted messages into changes of it. Most
 * handlers change model_ first and then call Render or RenderTexts, which copy the model's view
 * into the controls. Tile clicks and state updates return TileEffects, which Apply carries out on
 * the lists, the database, the slot and the board before it renders. The controls exist only after
 * OnInitDialog, so the drawing helpers test the window handle first. slot_ can be null at any time
 * between assignments, and handlers that use it check for that.
 */
#include "app/board/channel_view_dlg.h"

#include "app/board/board_messages.h"
#include "app/board/board_templates.h"
#include "app/ptt/notification.h"
#include "app/board/channel_auth.h"
#include "app/board/provision_info.h"
#include "app/board/ptt_instance.h"
#include "app/board/view_channel_list_dlg.h"
#include "app/records/identifiers.h"
#include "app/records/record_db.h"
#include "app/records/ui_text_file.h"
#include "app/session/session_account.h"
#include "app/web/web_api.h"

namespace {

constexpr UINT_PTR kReconnectTimer = 1;
constexpr UINT kReconnectPauseMs = 300;
constexpr COLORREF kLabelBack = RGB(251, 251, 251);
// A point of the header band that no control covers, between the switch
// and the title.
constexpr int kTitleProbeX = 40, kTitleProbeY = 17;

// The six entries fill TileTexts by position, so their order here must follow the order of its
// members. An empty path means the default text file.
TileTexts ReadTexts(const std::string& path) {
  const UiTextFile file = UiTextFile::Open(path.empty() ? UiTextFile::DefaultPath() : path);
  return {file.Get("Data15"), file.Get("Data22"), file.Get("Data23"),
          file.Get("Data24"), file.Get("Data49"), file.Get("Data50")};
}

// A null face keeps the label's current typeface. A longer face name is cut to the size of
// lfFaceName and stays terminated. The m_lf edits take effect through ReconstructFont.
void SetLabelFont(CLabel& label, int height, const char* face) {
  label.m_lf.lfHeight = height;
  label.m_lf.lfWeight = 400;
  if (face != nullptr) ::snprintf(label.m_lf.lfFaceName, sizeof label.m_lf.lfFaceName, "%s", face);
  label.ReconstructFont();
  label.SetBkColor(kLabelBack, kLabelBack);
}

void Show(CWnd& w, bool on) {
  if (w.m_hWnd) w.ShowWindow(on ? SW_SHOW : SW_HIDE);
}

// Whether two looks differ in their label texts at most.
bool SameButTexts(const TileView& a, const TileView& b) {
  // Each field of the look that is not a label text belongs in this comparison: one left out would
  // let RenderTexts skip the full Render that its change needs.
  return a.offSwitch == b.offSwitch && a.onSwitch == b.onSwitch && a.openButton == b.openButton &&
         a.soundOn == b.soundOn && a.muted == b.muted && a.slider == b.slider && a.sliderEnabled == b.sliderEnabled &&
         a.leaderMark == b.leaderMark && a.titleAfterMark == b.titleAfterMark && a.talkKeyEnabled == b.talkKeyEnabled &&
         a.talkKey == b.talkKey;
}

// A label's text, set (and so repainted) only when it changes. The labels
// paint their whole rectangle over their own background colour, so nothing
// of the tile around them needs painting.
void SetChangedText(CLabel& label, const CString& text) {
  if (label.m_hWnd && !label.Shows(text)) label.SetText(text);
}

}  // namespace

BEGIN_MESSAGE_MAP(ChannelViewDlg, CSkinDialog)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_TIMER()
  ON_WM_CTLCOLOR()
  ON_BN_CLICKED(IDC_TILE_OFF, OnBnClickedListButton)
  ON_BN_CLICKED(IDC_TILE_OPEN, OnBnClickedPTTOpenButton)
  ON_BN_CLICKED(IDC_TILE_SOUND_ON, OnBnClickedSoundEnableButton)
  ON_BN_CLICKED(IDC_TILE_MUTED, OnBnClickedSoundDisableButton)
  ON_BN_CLICKED(IDC_TILE_ON, OnBnClickedChannelDisconnectButton)
  ON_MESSAGE(ON_UPDATE_TILE, OnUpdateMessage)
  ON_MESSAGE(ON_CHANNEL_LIST_CLOSE, OnChannelListClose)
  ON_MESSAGE(ON_UPDATE_AUDIO, OnUpdateAudio)
  ON_MESSAGE(ON_UPDATE_USER_COUNT, OnUpdateUserCount)
  ON_MESSAGE(ON_TILE_ERROR, OnError)
  ON_MESSAGE(ON_RECONNECT, OnReconnect)
  ON_MESSAGE(ON_LOCK_VALUE, OnLockValue)
  ON_MESSAGE(ON_UPDATE_TOT_COUNT, OnUpdateTOTCount)
  ON_MESSAGE(ON_UPDATE_VOLUME, OnUpdateVolume)
  ON_MESSAGE(ON_OPEN_PTT, OpenPTT)
  ON_MESSAGE(ON_SELECT_CHANNEL, OnEvnetSelectChannel)
  ON_MESSAGE(ON_OTP, OnOTP)
  ON_MESSAGE(ON_OTPURL, OnOTPURL)
  ON_MESSAGE(WM_BITMAPSLIDER_MOVING, OnSliderMoving)
  // A key step posts MOVED alone: it applies the level as a drag does.
  ON_MESSAGE(WM_BITMAPSLIDER_MOVED, OnSliderMoving)
  ON_MESSAGE(ON_SLOT_STOPPED, OnSlotStopped)
END_MESSAGE_MAP()

ChannelViewDlg::ChannelViewDlg(CWnd* board, PTTChannelList* all, PTTChannelList* chosen, BoardEnvironment* env)
    : CSkinDialog(board, IDD_TILE), board_(board), all_(all), chosen_(chosen), env_(env) {
  // Runs in the constructor so that the templates are registered before CreateTile creates the
  // dialog from IDD_TILE.
  RegisterBoardTemplates();
  // offered_ starts as the channels of all_ that are not in chosen_; Apply later moves single
  // channels in and out of both lists.
  for (const auto& r : all_->Items()) {
    if (!chosen_->HasItem(r.ID)) offered_.AddItem(r);
  }
}

ChannelViewDlg::~ChannelViewDlg() {
  DestroyPicker();
  if (notice_ && notice_->m_hWnd) notice_->DestroyWindow();
}

CString ChannelViewDlg::NoticeTitle() const { return notice_ ? notice_->Title() : CString(); }

// A hidden notice counts as none, which is how ShowNotice tells a notice still on screen from one
// it may reuse.
HWND ChannelViewDlg::notice() const {
  return notice_ && notice_->m_hWnd && notice_->IsWindowVisible() ? notice_->m_hWnd : nullptr;
}

BOOL ChannelViewDlg::CreateTile(CWnd* board) { return CDialog::Create(IDD_TILE, board); }

BOOL ChannelViewDlg::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  // Clipping the children keeps the picture copied in OnPaint from being drawn over the controls.
  ModifyStyle(0, WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
  SharedFaces();
  // The model is built with its texts before the first Render, which already reads labels from it.
  model_ = TileModel(ReadTexts(env_->uiTextPath));
  CreateControls();
  Render();
  return TRUE;
}

void ChannelViewDlg::CreateControls() {
  // Buttons made without WS_VISIBLE start hidden, and Render shows those the view asks for. off_
  // and on_ share one rectangle, as do soundOn_ and muted_, so the view decides which of each pair
  // is seen.
  const DWORD button = WS_CHILD | BS_OWNERDRAW;
  off_.Create("", button | WS_VISIBLE | WS_DISABLED, CRect(5, 5, 37, 30), this, IDC_TILE_OFF);
  off_.LoadBitmaps(248, 250, 249, 251);
  off_.SetHoverBitmap(249);
  on_.Create("", button, CRect(5, 5, 37, 30), this, IDC_TILE_ON);
  on_.LoadBitmaps(252, 254, 253, 255);
  on_.SetHoverBitmap(253);
  open_.Create("", button, CRect(178, 5, 208, 30), this, IDC_TILE_OPEN);
  open_.LoadBitmaps(244, 246, 245, 247);
  open_.SetHoverBitmap(245);
  talkKey_.Create("", button | WS_VISIBLE | WS_DISABLED, CRect(11, 148, 200, 188), this, IDC_TILE_TALK_KEY);
  talkKey_.LoadBitmaps(274, 273, 274, 272);
  const DWORD label = WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE;
  title_.Create("", label, CRect(46, 5, 170, 29), this, IDC_TILE_TITLE);
  number_.Create("", label, CRect(43, 45, 102, 71), this, IDC_TILE_NUMBER);
  members_.Create("", label, CRect(79, 125, 119, 141), this, IDC_TILE_MEMBERS);
  talkTime_.Create("", label, CRect(155, 125, 195, 141), this, IDC_TILE_TALK_TIME);
  SetLabelFont(title_, 12, nullptr);
  SetLabelFont(members_, 12, nullptr);
  SetLabelFont(talkTime_, 12, nullptr);
  SetLabelFont(number_, 20, corvala::skin::digital_font_face());
  soundOn_.Create("", button, CRect(102, 45, 127, 70), this, IDC_TILE_SOUND_ON);
  soundOn_.LoadBitmaps(256, 258, 257, 259);
  soundOn_.SetHoverBitmap(257);
  muted_.Create("", button, CRect(102, 45, 127, 70), this, IDC_TILE_MUTED);
  muted_.LoadBitmaps(260, 262, 261, 263);
  muted_.SetHoverBitmap(261);
  // The two badges differ only in place and control id, so the loop tells them apart by address.
  for (auto* badge : {&clipBadge_, &chatBadge_}) {
    const bool clip = badge == &clipBadge_;
    badge->Create("", button, clip ? CRect(47, 89, 71, 106) : CRect(155, 89, 179, 106), this,
                  clip ? IDC_TILE_CLIP_BADGE : IDC_TILE_CHAT_BADGE);
    badge->SetBitmap(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(269)));
  }
  leader_.Create("", button, CRect(43, 8, 73, 27), this, IDC_TILE_LEADER);
  // The same picture serves for all four states, so the mark does not change its look when
  // pressed.
  leader_.LoadBitmaps(452, 452, 452, 452);
  slider_.Create("", WS_CHILD | SS_NOTIFY, CRect(127, 45, 205, 70), this, IDC_TILE_SLIDER);
  slider_.SetBitmapChannel(534, 533);
  slider_.SetBitmapThumb(535, 537);
  slider_.SetRange(0, 100);
  slider_.SetPos(0);
  slider_.Enable(TRUE);
}

// The model's look into the controls.
void ChannelViewDlg::Render() {
  if (!m_hWnd) return;
  const TileView& v = model_.view();
  Show(off_, v.offSwitch);
  // The list switch's enabling comes from the model directly and is not part of TileView, so
  // RenderTexts would not notice a change of it; SetListButton calls Render for that reason.
  off_.EnableWindow(model_.listEnabled());
  Show(on_, v.onSwitch);
  Show(open_, v.openButton);
  Show(soundOn_, v.soundOn);
  Show(muted_, v.muted);
  Show(slider_, v.slider);
  slider_.Enable(v.sliderEnabled);
  Show(leader_, v.leaderMark);
  // With the leader mark the title's left edge moves from 46 to 76 while the right edge stays at
  // 170, so its width shrinks from 124 to 94 pixels.
  title_.MoveWindow(v.titleAfterMark ? CRect(76, 5, 170, 29) : CRect(46, 5, 170, 29));
  title_.SetText(v.title);
  number_.SetText(v.number);
  members_.SetText(v.members);
  talkTime_.SetText(v.talkTime);
  // The key's pictures are loaded again only when its face changes. shownFace_ starts as ready,
  // matching the pictures CreateControls loaded, so a first look of ready loads nothing.
  if (v.talkKey != shownFace_) {
    shownFace_ = v.talkKey;
    if (v.talkKey == TalkKeyFace::ready) talkKey_.LoadBitmaps(274, 273, 274, 272);
    if (v.talkKey == TalkKeyFace::requested) talkKey_.LoadBitmaps(273, 273, 273, 272);
    if (v.talkKey == TalkKeyFace::holding) talkKey_.LoadBitmaps(271, 271, 271, 272);
  }
  talkKey_.EnableWindow(v.talkKeyEnabled);
  talkKey_.Invalidate(FALSE);
  // The tile clips its children, so the buttons drawn through their key
  // colour take the face under them from the tile's picture, and paint
  // again when the face changes.
  for (CxBitmapButtonHover* b : {&off_, &on_, &open_, &soundOn_, &muted_, &leader_}) {
    b->SetBackdrop(Face());
    if (renderedBackground_ != model_.Background() || !rendered_) b->Invalidate(FALSE);
  }
  // The title sits on the header band, whose colour says the selection.
  if (renderedBackground_ != model_.Background() || !rendered_) {
    const COLORREF head = HeaderColour();
    title_.SetBkColor(head, head);
  }
  Invalidate(FALSE);
  // Kept for RenderTexts, which compares the next look and background with these to choose between
  // a full render and single labels.
  rendered_ = v;
  renderedBackground_ = model_.Background();
}

// The model's look after a change of a count (the talk-time countdown
// ticks twice a second while anyone talks): when only label texts differ
// from what Render showed, only the labels whose text changed repaint.
void ChannelViewDlg::RenderTexts() {
  if (!m_hWnd) return;
  const TileView& v = model_.view();
  // A member count going from 4 to 5 passes this test and repaints members_ alone, while a change
  // that also touches the talk key or the background takes the full Render.
  if (!rendered_ || !SameButTexts(*rendered_, v) || renderedBackground_ != model_.Background()) {
    Render();
    return;
  }
  SetChangedText(title_, v.title);
  SetChangedText(number_, v.number);
  SetChangedText(members_, v.members);
  SetChangedText(talkTime_, v.talkTime);
  rendered_ = v;
}

// Both badges from the slot's PTT window: today's clips and unread chat.
void ChannelViewDlg::ShowBadges() {
  if (!clipBadge_.m_hWnd) return;
  SlotPttWindow* window = slot_ ? slot_->ptt_window() : nullptr;
  // Without a PTT window or a connection the text stays empty, and an empty text hides the badge
  // below.
  const CString clips = window && model_.connected() ? BadgeText(window->TodayClipCount()) : CString();
  const CString chat = window && model_.connected() ? BadgeText(window->UnreadChatCount()) : CString();
  clipBadge_.SetWindowText(clips);
  Show(clipBadge_, !clips.IsEmpty());
  chatBadge_.SetWindowText(chat);
  Show(chatBadge_, !chat.IsEmpty());
}

struct ChannelViewDlg::Faces {
  CBitmap idle, active, selected, offered;
};

ChannelViewDlg::Faces& ChannelViewDlg::SharedFaces() {
  // Loaded by the first tile, on the UI thread, and kept for the program's
  // life: 32 tiles would otherwise hold 32 copies of each picture, made
  // while the board is set up.
  static Faces* faces = [] {
    auto* f = new Faces;
    f->idle.Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(243)));
    f->active.Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(242)));
    f->selected.Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(451)));
    f->offered.Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(384)));
    return f;
  }();
  return *faces;
}

CBitmap* ChannelViewDlg::Face() {
  Faces& faces = SharedFaces();
  switch (model_.Background()) {
    case TileBackground::active: return &faces.active;
    case TileBackground::selected: return &faces.selected;
    case TileBackground::offered: return &faces.offered;
    case TileBackground::idle: break;
  }
  return &faces.idle;
}

// The header band's colour in the shown face, beside the title.
COLORREF ChannelViewDlg::HeaderColour() {
  CDC memory;
  memory.CreateCompatibleDC(nullptr);
  CBitmap* old = memory.SelectObject(Face());
  const COLORREF head = memory.GetPixel(kTitleProbeX, kTitleProbeY);
  // The shared picture is selected out again at once: a bitmap can be in only one device context
  // at a time, and the other tiles draw from the same ones.
  memory.SelectObject(old);
  return head;
}

void ChannelViewDlg::OnPaint() {
  CPaintDC dc(this);
  CDC memory;
  memory.CreateCompatibleDC(&dc);
  CBitmap* old = memory.SelectObject(Face());
  dc.BitBlt(0, 0, 212, 200, &memory, 0, 0, SRCCOPY);
  memory.SelectObject(old);
}

HBRUSH ChannelViewDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) { return CSkinDialog::OnCtlColor(dc, wnd, kind); }

// The picker is closed before the slot changes, so none stays open from the earlier slot. The tile
// does not own the slot, null detaches it, and neither the model nor record_ is touched here.
void ChannelViewDlg::SetPTTInstance(PTTInstance* slot) {
  DestroyPicker();
  slot_ = slot;
}

void ChannelViewDlg::SetVolume(int volume) {
  // Levels outside the slider's range are pulled in: 130 becomes 100 and -5 becomes 0.
  slider_.SetPos(std::clamp(volume, 0, 100));
  if (slider_.m_hWnd) slider_.Invalidate(FALSE);
}

void ChannelViewDlg::SetListButton(bool enabled) {
  // The list buttons go off at a log-out: an open picker goes with them.
  if (!enabled) HidePicker();
  model_.SetListEnabled(enabled);
  Render();
}

void ChannelViewDlg::setSelect() {
  // Whether the channel has a leader is read from record_, so the record must be in place before
  // the tile is selected.
  model_.Select(record_.leader == "yes");
  Render();
}

void ChannelViewDlg::setSelect(const PTTChannelInfo& record) {
  if (record.ID == record_.ID) setSelect();
}

// The counterpart of setSelect with a record: that one acts on the tile showing the channel, this
// one on tiles showing another. Calling both on a set of tiles moves the selection to the matching
// one.
void ChannelViewDlg::setUnselect(const PTTChannelInfo& record) {
  if (record.ID == record_.ID) return;
  model_.Unselect();
  Render();
}

bool ChannelViewDlg::IsControlShown(int id) const {
  HWND control = ::GetDlgItem(m_hWnd, id);
  // The control's own style bit is read, so the answer holds even while the tile or the board
  // around it is hidden, where IsWindowVisible would say no.
  return control && (::GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE) != 0;
}

CString ChannelViewDlg::ControlText(int id) const {
  if (CWnd* control = GetDlgItem(id)) {
    // The title is read from the label's own string, the other controls from their window text. An
    // id without a control gives an empty string.
    if (id == IDC_TILE_TITLE) return title_.m_strText;
    CString text;
    control->GetWindowText(text);
    return text;
  }
  return CString();
}

// With no login store the tile counts as logged out.
bool ChannelViewDlg::LoggedIn() const { return env_->login && env_->login->Copy().loggedIn; }
LoginInfo ChannelViewDlg::Login() const { return env_->login ? env_->login->Copy() : LoginInfo(); }

void ChannelViewDlg::PostBoard(UINT message, WPARAM w) const {
  // Posted, not sent: the board handles it after the tile's current handler has returned to the
  // message loop.
  if (board_ && board_->m_hWnd) ::PostMessageA(board_->m_hWnd, message, w, 0);
}

void ChannelViewDlg::DeleteConnectRow(const PTTChannelInfo& record) {
  if (env_->db) env_->db->DeleteConnectChannel(Login(), record);
}

// The model's effects on the lists, the database, the board and the notice.
void ChannelViewDlg::Apply(const TileEffects& fx) {
  // The list and row changes name the slot's channel; a slot whose record
  // its stop already emptied names none.
  const PTTChannelInfo slot = slot_ ? slot_->GetChannelInfo() : PTTChannelInfo();
  const bool named = slot_ && slot.configured && !slot.ID.IsEmpty();
  if (fx.deleteConnectRow && named) DeleteConnectRow(slot);
  // The membership tests let an effect come twice without adding a channel twice or erasing one
  // that is not there.
  if (fx.addChosen && named && !chosen_->HasItem(slot.ID)) chosen_->AddItem(slot);
  if (fx.removeChosen && named && chosen_->HasItem(slot.ID)) chosen_->EraseItem(slot);
  if (fx.addOffered && named && !offered_.HasItem(slot.ID)) offered_.AddItem(slot);
  if (fx.removeOffered && named && offered_.HasItem(slot.ID)) offered_.EraseItem(slot);
  if (fx.hidePtt && slot_) slot_->PTTClose();
  if (fx.markNoticeShown && slot_) slot_->noticeShown = true;
  if (fx.resetRecord) ResetChannelRecord(record_);
  // The selection first: the board's emergency count reads the selection
  // the select made (select-all is checked after the only leader's click).
  if (fx.postSelect) PostBoard(ON_CHANNEL_SELECT, reinterpret_cast<WPARAM>(&record_));
  // A negative value means there is nothing to post; 0 is a value like the others and is sent.
  if (fx.postEmergency >= 0) PostBoard(ON_CHANNEL_EMERGENCY, static_cast<WPARAM>(fx.postEmergency));
  if (fx.postEmergencyCount) PostBoard(ON_CHANNEL_EMERGENCY_COUNT, 0);
  if (fx.hideBadges) {
    Show(clipBadge_, false);
    Show(chatBadge_, false);
  }
  if (fx.notice) ShowNotice(fx.notice->title, fx.notice->text);
  Render();
}

// One notice at a time, on the UI thread; a request while one is shown is
// dropped. The notice is kept hidden between uses.
void ChannelViewDlg::ShowNotice(const CString& title, const CString& text) {
  if (notice() != nullptr) return;
  // An object whose window is gone cannot be shown again, so it is dropped and a new one made.
  if (notice_ && !notice_->m_hWnd) notice_.reset();
  if (!notice_) {
    notice_ = std::make_unique<CNotification>(this, title, text, 3);
    if (!notice_->CreateHidden()) {
      // After a failed creation nothing is kept, so the next request tries afresh.
      notice_.reset();
      return;
    }
  }
  notice_->SetNotification(title, text, 3);
  notice_->ShowCentred();
}

LRESULT ChannelViewDlg::OnUpdateMessage(WPARAM w, LPARAM l) {
  OnUpdate(w, l);
  return 0;
}

// Has two uses. A nonzero w only refreshes the chat badge and ignores the code; with w zero the
// code goes to the model as a change of the tile's state.
void ChannelViewDlg::OnUpdate(WPARAM w, LPARAM code) {
  if (w != 0) {
    if (!chatBadge_.m_hWnd) return;
    const int unread = slot_ && slot_->ptt_window() ? slot_->ptt_window()->UnreadChatCount() : 0;
    const CString text = slot_ ? BadgeText(unread) : CString();
    chatBadge_.SetWindowText(text);
    Show(chatBadge_, !text.IsEmpty());
    if (!slot_) Show(clipBadge_, false);
    return;
  }
  const PTTChannelInfo slot = slot_ ? slot_->GetChannelInfo() : PTTChannelInfo();
  // The slot's record when it holds one: the tile shows what was placed.
  if (slot.configured && static_cast<int>(code) == kTileStarted) record_ = slot;
  // The model gets the slot's record if there is a slot, otherwise the tile's own. noticeShown
  // lives on the slot, and Apply sets it when the effects ask, so later updates know that the
  // notice was given.
  const TileEffects fx =
      model_.Update(static_cast<int>(code), LoggedIn(), slot_ != nullptr, slot_ ? slot : record_,
                    slot_ && slot_->noticeShown);
  Apply(fx);
  // Code 0 leaves the badges as Apply left them; other codes count clips and chat anew.
  if (code != 0) ShowBadges();
}

LRESULT ChannelViewDlg::OnSlotStopped(WPARAM, LPARAM) {
  if (!slot_) return 0;
  slot_->UpdateTileText();
  // The model is marked disconnected before the update with code 0, so that the update already
  // works from a stopped tile. The PTT window closes last, after the tile has its new look.
  model_.SetConnected(false);
  OnUpdate(0, 0);
  slot_->PTTClose();
  return 0;
}

LRESULT ChannelViewDlg::OnChannelListClose(WPARAM, LPARAM) {
  DestroyPicker();
  return 0;
}

LRESULT ChannelViewDlg::OnUpdateAudio(WPARAM w, LPARAM) {
  if (!slot_) return 0;
  // Zero mutes and any other value unmutes. The click handlers do the same but also set the PTT
  // window's audio button.
  if (w == 0) {
    slot_->SetMute(1);
    model_.Mute();
  } else {
    slot_->SetMute(0);
    model_.Unmute();
  }
  Render();
  return 0;
}

LRESULT ChannelViewDlg::OnUpdateUserCount(WPARAM w, LPARAM) {
  model_.SetMembers(static_cast<int>(w));
  RenderTexts();
  return 0;
}

LRESULT ChannelViewDlg::OnUpdateTOTCount(WPARAM w, LPARAM) {
  // The value is taken as signed, so -1 sent in a WPARAM arrives as -1.
  model_.SetTalkTime(static_cast<int>(static_cast<INT_PTR>(w)));
  RenderTexts();
  return 0;
}

LRESULT ChannelViewDlg::OnUpdateVolume(WPARAM w, LPARAM) {
  SetVolume(static_cast<int>(static_cast<INT_PTR>(w)));
  return 0;
}

LRESULT ChannelViewDlg::OpenPTT(WPARAM, LPARAM) {
  OnBnClickedPTTOpenButton();
  return 0;
}

LRESULT ChannelViewDlg::OnSliderMoving(WPARAM w, LPARAM) {
  // Runs during a drag as well as at its end, so the volume follows the thumb.
  if (w == IDC_TILE_SLIDER && slot_ && slot_->ptt_window()) slot_->ptt_window()->SetAudioVolume(slider_.GetPos());
  return 0;
}

void ChannelViewDlg::OnBnClickedPTTOpenButton() {
  if (!LoggedIn() || !slot_) return;
  SlotPttWindow* window = slot_->ptt_window();
  if (window) {
    // openTab_ is a request for one opening: 1 from the clip badge, 2 from the chat badge, 0 from
    // the open button. Only 1 leads to the recordings; 0 and 2 both show the chat. It goes back to
    // 0 at the end, so the next plain opening is not affected.
    if (openTab_ == 1) window->ShowRecordListTab(); else window->ShowChatTab();
  }
  slot_->Open(openTab_);
  // Opening on the chat takes the unread badge away at once; opening on the recordings leaves it.
  if (openTab_ != 1) Show(chatBadge_, false);
  openTab_ = 0;
}

// soundOn_ shows the present state, so a click on it mutes; muted_ and its handler are the way
// back.
void ChannelViewDlg::OnBnClickedSoundEnableButton() {
  if (slot_) {
    slot_->SetMute(1);
    if (slot_->ptt_window()) slot_->ptt_window()->SetAudioButton(1);
  }
  model_.Mute();
  // A slider drag still under way is ended, so that the mouse stops moving the level of a tile
  // just muted.
  if (::GetCapture() == slider_.m_hWnd) ::ReleaseCapture();
  Render();
}

void ChannelViewDlg::OnBnClickedSoundDisableButton() {
  if (slot_) {
    slot_->SetMute(0);
    if (slot_->ptt_window()) slot_->ptt_window()->SetAudioButton(0);
  }
  model_.Unmute();
  Render();
}

// Sees messages for the child controls before they are dispatched, which is how presses on the
// talk key and the badges are caught here without handlers in those controls.
BOOL ChannelViewDlg::PreTranslateMessage(MSG* msg) {
  const bool talk_key = msg->hwnd == talkKey_.m_hWnd;
  SlotPttWindow* window = slot_ ? slot_->ptt_window() : nullptr;
  if (msg->message == WM_POINTERDOWN) {
    // A touch locks the talk key here at once. The flag then keeps the mouse press that Windows
    // derives from the same touch from locking a second time, and the button release clears it.
    pointerDown_ = true;
    if (talk_key && window) window->ChannelViewLock();
  }
  const bool button = msg->message == WM_LBUTTONDOWN || msg->message == WM_LBUTTONUP;
  // Shift alone, without Ctrl or Alt; GetKeyState is negative while a key is down. The message
  // goes on to its window, and a press on the tile's face reaches OnLButtonDown with shiftHeld_
  // set.
  if (button && (msg->wParam & MK_SHIFT) && !(msg->wParam & MK_CONTROL) && ::GetKeyState(VK_MENU) >= 0) {
    shiftHeld_ = true;
    return CSkinDialog::PreTranslateMessage(msg);
  }
  if (msg->message == WM_LBUTTONDOWN && (msg->hwnd == clipBadge_.m_hWnd || msg->hwnd == chatBadge_.m_hWnd)) {
    // Set before the call, because the open handler reads and clears it. Returning TRUE keeps the
    // press from the badge button itself.
    openTab_ = msg->hwnd == clipBadge_.m_hWnd ? 1 : 2;
    OnBnClickedPTTOpenButton();
    return TRUE;
  }
  if (msg->message == WM_LBUTTONDOWN && !pointerDown_ && talk_key && window) window->ChannelViewLock();
  if (msg->message == WM_LBUTTONUP) {
    pointerDown_ = false;
    if (talk_key && window) window->ChannelViewUnlock();
  }
  // Enter is swallowed, since the dialog would otherwise take it as its default command. The
  // WM_SYSKEYDOWN case covers Alt+Enter.
  if ((msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) && msg->wParam == VK_RETURN) return TRUE;
  // Space goes to the board as lock and unlock and never reaches a focused button, which would
  // take it as a click. Key repeat sends WM_KEYDOWN again while Space is held, so the board can
  // get several locks before one unlock.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_SPACE) {
    PostBoard(EVENT_KEY_LOCK, 0);
    return TRUE;
  }
  if (msg->message == WM_KEYUP && msg->wParam == VK_SPACE) {
    PostBoard(EVENT_KEY_UNLOCK, 0);
    return TRUE;
  }
  return CSkinDialog::PreTranslateMessage(msg);
}

void ChannelViewDlg::OnLButtonDown(UINT, CPoint) {
  // The model decides what the click means from the leader flag and Shift, and its effects bring
  // the selection to the board.
  Apply(model_.Click(record_.leader == "yes", shiftHeld_));
}

void ChannelViewDlg::OnLButtonUp(UINT, CPoint) { shiftHeld_ = false; }
