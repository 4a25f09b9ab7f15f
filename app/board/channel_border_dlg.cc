#include "app/board/channel_border_dlg.h"

#include "app/board/board_messages.h"
#include "app/board/board_templates.h"
#include "app/board/channel_view_dlg.h"
#include "app/board/main_channel_list_dlg.h"
#include "app/board/provision_info.h"
#include "app/ptt/notification.h"
#include "app/board/ptt_instance.h"
#include "app/board/version_check.h"
#include "app/records/record_db.h"
#include "app/records/ui_text_file.h"
#include "platform/ui/shell.h"

namespace {

constexpr UINT_PTR kReconnectTimer = 1;
constexpr UINT kReconnectPauseMs = 300;
// Between the stops of two slots when all are disconnected.
constexpr DWORD kSlotStopSpacingMs = 50;

}  // namespace

BEGIN_MESSAGE_MAP(ChannelBorderDlg, CSkinDialog)
  ON_MESSAGE(ON_AUTH_DLG_OK, OnChannelInfo)
  ON_MESSAGE(ON_CHANNEL_DISCONNECT, ChannelDisconnect)
  ON_MESSAGE(ON_CHANNEL_RECONNECT, ChannelReConnect)
  ON_MESSAGE(ON_CHANNEL_CONNECT_FAIL, ChannelConnectFail)
  ON_MESSAGE(ON_CHANNEL_SELECT, ChannelSelect)
  ON_MESSAGE(ON_CHANNEL_EMERGENCY, ChannelEmergency)
  ON_MESSAGE(ON_CHANNEL_EMERGENCY_COUNT, ChannelEmergencyCount)
  ON_MESSAGE(ON_CHANNEL_EMERGENCY_TOT, ChannelEmergencyToT)
  ON_MESSAGE(ON_CHANNEL_EMERGENCY_UNLOCKED, ChannelEmergencyUnlocked)
  ON_MESSAGE(ON_CHANNEL_DUPLICATED, ChannelDuplicated)
  ON_MESSAGE(EVENT_KEY_LOCK, ChannelKeypadDown)
  ON_MESSAGE(EVENT_KEY_UNLOCK, ChannelKeypadUp)
  ON_WM_VSCROLL()
  ON_WM_SIZE()
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_COMMAND_RANGE(30001, 31001, OnSwallowCommand)
END_MESSAGE_MAP()

ChannelBorderDlg::ChannelBorderDlg(CWnd* parent, BoardEnvironment* env) : CSkinDialog(parent, IDD_BOARD), env_(env) {
  RegisterBoardTemplates();
}

ChannelBorderDlg::~ChannelBorderDlg() {
  StopConnectedSlots();
  // In board order; each slot waits for its own stop before it frees its
  // objects.
  slots_.clear();
  all_.Clear();
  if (m_hWnd) DestroyWindow();  // while this class still handles WM_DESTROY
}

BOOL ChannelBorderDlg::CreateBoard(CWnd* parent) { return CDialog::Create(IDD_BOARD, parent); }

BOOL ChannelBorderDlg::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  ModifyStyle(0, WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
  SetMinTrackSize(CSize(941, 233));
  background_.Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(213)));
  const UiTextFile texts = UiTextFile::Open(env_->uiTextPath.empty() ? UiTextFile::DefaultPath() : env_->uiTextPath);
  updateTitle_ = texts.Get("Data15");
  updateText_ = texts.Get("Data14");
  busyText_ = texts.Get("Data24");

  CRect client;
  GetClientRect(&client);
  scroll_.Create(WS_CHILD | WS_VISIBLE | SBS_VERT, client, this, IDC_BOARD_SCROLL);
  scroll_.SetBitmap(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(241)));
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 1, 0, 0};
  scroll_.SetScrollInfo(&info);

  for (int i = 0; i < kBoardSlots; ++i) {
    auto slot = std::make_unique<PTTInstance>(env_->factory, i, m_hWnd);
    auto tile = std::make_unique<ChannelViewDlg>(this, &all_, &chosen_, env_);
    ChannelViewDlg* shown = tile.get();
    slot->SetTile(std::move(tile));
    shown->SetPTTInstance(slot.get());
    shown->CreateTile(this);
    slot->mailbox().SetWindow(shown->m_hWnd);
    slot->SetBorderNumber(i);
    shown->ShowWindow(SW_SHOW);
    shown->SetVolume(slot->GetVolume());
    slot->UpdateTileText();
    slots_.push_back(std::move(slot));
  }
  LayoutTiles();
  return TRUE;
}

// Kept from the XML declaration on; what came before it is no XML.
void ChannelBorderDlg::SetChannelInfo(const CString& text) {
  const int start = text.Find("<?xml");
  channelText_ = start >= 0 ? text.Mid(start) : text;
  PostMessage(ON_AUTH_DLG_OK, 0, 0);
}

LoginInfo ChannelBorderDlg::Login() const { return env_->login ? env_->login->Copy() : LoginInfo(); }

void ChannelBorderDlg::SetLoggedIn(bool on) {
  if (env_->login) env_->login->Update([on](LoginInfo& l) { l.loggedIn = on; });
}

PTTInstance* ChannelBorderDlg::GetPTTInstance(int index) const {
  if (index < 0 || index >= static_cast<int>(slots_.size())) return nullptr;
  return slots_[static_cast<std::size_t>(index)].get();
}

void ChannelBorderDlg::SetListButtons(bool on) {
  for (auto& slot : slots_) {
    if (slot->tile()) slot->tile()->SetListButton(on);
  }
}

// The envelope's channels on the free slots and in the connected-channels
// table; the stored clips of channels that are not recorded go.
void ChannelBorderDlg::ApplySlotRows(const ChannelConfig& config) {
  std::vector<bool> free;
  for (auto& slot : slots_) free.push_back(!slot->connected() && !slot->GetChannelInfo().configured);
  std::vector<RecordDB::SlotChannel> filed;
  for (const SlotRow& row : AssignSlots(config, free)) {
    slots_[static_cast<std::size_t>(row.slot)]->SetChannelInfo(row.channel);
    filed.push_back({row.slot, row.channel});
  }
  if (env_->db) {
    // The list is filed at once: a reader of the table never sees part of it.
    env_->db->FileConnectChannels(Login(), filed);
    for (const CString& id : ChannelsWithoutRecording(config)) env_->db->DeletePTTByChannel(id);
  }
}

bool ChannelBorderDlg::Parse() {
  const LoginInfo login = Login();
  const ConfigShape shape = login.server.authType.IsEmpty() ? ConfigShape::plain : ConfigShape::envelope;
  chosen_.Clear();
  const ChannelConfig config = ParseChannelConfig(channelText_, shape, {login.Address, LocalNowText()});
  SetProvisionInfo(config.provision);
  leaderCount_ = config.leaderCount;
  if (shape == ConfigShape::envelope) errorCode_ = config.errorCode;
  if (!config.ok) return false;
  if (config.channelsRead) {
    all_.Assign(ConfiguredChannels(config));
    channelsTimestamp_ = config.channelsTimestamp;
    if (shape == ConfigShape::envelope) ApplySlotRows(config);
  }
  if (env_->host) env_->host->StartCustomSounds();
  return true;
}

// False when the program must close for an update.
bool ChannelBorderDlg::VersionAllowsUse() {
  const ProvisionInfo provision = GetProvisionInfo();
  const bool up_to_date = IsUpToDate(env_->programVersion, provision.MinAppVersion);
  if (up_to_date) return true;
  bool confirmed = false;
  if (env_->confirm) {
    confirmed = env_->confirm(updateTitle_, updateText_);
  } else {
    CNotification notice(this, updateTitle_, updateText_, 4);
    confirmed = notice.DoModal() == IDOK;
  }
  switch (DecideUpdate(false, confirmed, provision.Upgrade)) {
    case UpdateAction::proceed:
      return true;
    case UpdateAction::open_and_close:
      // Only a web address goes to the desktop; anything else is not run.
      if (IsWebAddress(provision.UpgradeURL)) {
        if (env_->openUrl) {
          env_->openUrl(provision.UpgradeURL);
        } else {
          ::ShellExecuteA(m_hWnd, "open", provision.UpgradeURL, nullptr, nullptr, SW_SHOWNORMAL);
        }
      }
      [[fallthrough]];
    case UpdateAction::close:
      if (env_->closeProgram) env_->closeProgram();
      return false;
  }
  return false;
}

bool ChannelBorderDlg::ChooseChannels() {
  if (env_->chooseChannels) return env_->chooseChannels(all_, chosen_);
  MainChannelListDlg popup(&all_, &chosen_, this, env_->uiTextPath);
  return popup.DoModal() == IDOK;
}

LRESULT ChannelBorderDlg::OnChannelInfo(WPARAM, LPARAM) {
  if (!Parse()) {
    SetLoggedIn(false);
    SetListButtons(false);
    if (env_->host) env_->host->OnFaildConnecting(errorCode_);
    return 0;
  }
  if (leaderCount_ == 0) {
    if (env_->host) env_->host->OnFailRequest();
    return 0;
  }
  if (!VersionAllowsUse()) return 0;
  if (env_->host) env_->host->OnXmlParse(leaderCount_);
  SetLoggedIn(true);
  SetListButtons(true);
  // A new configuration opens on the first page, where the chosen channels'
  // tiles connect (slot 0 onwards), whatever page the last one was left on.
  if (scroll_.m_hWnd) {
    SCROLLINFO top{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
    scroll_.SetScrollInfo(&top);
  }
  LayoutTiles();
  if (ChooseChannels()) {
    // The chosen list as the user confirmed it, taken once: a tile's steps
    // change the list while this loop runs (a cancelled password takes its
    // channel off, and the password prompt runs the message loop, where
    // other tiles' replies are handled), so slot i is paired with the i-th
    // channel chosen, not with what the list holds at i by then.
    const std::vector<PTTChannelInfo> picked = chosen_.Items();
    const std::size_t count = std::min(picked.size(), slots_.size());
    for (std::size_t i = 0; i < count; ++i) {
      if (ChannelViewDlg* tile = slots_[i]->tile()) tile->connect(picked[i]);
    }
  }
  LayoutTiles();
  return 0;
}

PTTInstance* ChannelBorderDlg::SlotShowing(const CString& id) const {
  for (const auto& slot : slots_) {
    if (slot->GetChannelInfo().ID == id) return slot.get();
  }
  return nullptr;
}

// ON_CHANNEL_DISCONNECT, ON_CHANNEL_CONNECT_FAIL and ON_CHANNEL_DUPLICATED
// carry a copy of the channel record made for the message; the board frees
// it, also when the message is refused or still queued when the board goes.
std::unique_ptr<PTTChannelInfo> ChannelBorderDlg::TakeRecord(WPARAM w) {
  return std::unique_ptr<PTTChannelInfo>(reinterpret_cast<PTTChannelInfo*>(w));
}

void ChannelBorderDlg::OnDestroy() {
  MSG m;
  for (UINT message : {ON_CHANNEL_DISCONNECT, ON_CHANNEL_CONNECT_FAIL, ON_CHANNEL_DUPLICATED}) {
    while (::PeekMessageA(&m, m_hWnd, message, message, PM_REMOVE)) TakeRecord(m.wParam);
  }
  CSkinDialog::OnDestroy();
}

LRESULT ChannelBorderDlg::ChannelDuplicated(WPARAM w, LPARAM) {
  TakeRecord(w);
  return Relay(ON_DUPLICATED_LOGIN_MSG, 0);
}

LRESULT ChannelBorderDlg::ChannelDisconnect(WPARAM w, LPARAM) {
  const std::unique_ptr<PTTChannelInfo> record = TakeRecord(w);
  if (record == nullptr || !all_.HasItem(record->ID) || !chosen_.HasItem(record->ID)) return 0;
  if (PTTInstance* slot = SlotShowing(record->ID)) {
    slot->Disconnect();
    chosen_.EraseItem(*record);
  }
  return 0;
}

LRESULT ChannelBorderDlg::ChannelConnectFail(WPARAM w, LPARAM) {
  const std::unique_ptr<PTTChannelInfo> record = TakeRecord(w);
  if (record == nullptr || !all_.HasItem(record->ID) || !chosen_.HasItem(record->ID)) return 0;
  if (PTTInstance* slot = SlotShowing(record->ID)) {
    const CString error = record->lastErrorText;
    slot->Disconnect();
    chosen_.EraseItem(*record);
    if (slot->tile()) slot->tile()->Error(error);
  }
  return 0;
}

// The reconnect follows after a pause, on a timer.
LRESULT ChannelBorderDlg::ChannelReConnect(WPARAM w, LPARAM) {
  const auto* record = reinterpret_cast<const PTTChannelInfo*>(w);
  if (record == nullptr || !all_.HasItem(record->ID)) return 0;
  pendingReconnect_ = record->ID;
  SetTimer(kReconnectTimer, kReconnectPauseMs, nullptr);
  return 0;
}

void ChannelBorderDlg::OnTimer(UINT_PTR id) {
  if (id != kReconnectTimer) return;
  KillTimer(kReconnectTimer);
  if (!pendingReconnect_) return;
  const CString channel = *pendingReconnect_;
  pendingReconnect_.reset();
  ReconnectNow(channel);
}

void ChannelBorderDlg::ReconnectNow(const CString& id) {
  PTTInstance* slot = SlotShowing(id);
  if (slot == nullptr || slot->tile() == nullptr) return;
  ChannelViewDlg* tile = slot->tile();
  const PTTChannelInfo record = slot->GetChannelInfo();
  if (IsOtpChannel(record)) {
    tile->SetBusyLook();
    tile->RequestOtp(record);
    return;
  }
  tile->SetBusyLook();
  slot->SetChannelInfo(record);
  slot->Connect();
  slot->UpdateTileText();
}

LRESULT ChannelBorderDlg::ChannelSelect(WPARAM w, LPARAM) {
  const auto* record = reinterpret_cast<const PTTChannelInfo*>(w);
  if (record == nullptr) return 0;
  if (env_->host && env_->host->TalkKeyHeld()) return 0;
  int selected = 0;
  for (auto& slot : slots_) selected += slot->tile() && slot->tile()->getSelect();
  Relay(ON_SELECT_ALL_OFF, 0);
  const PTTChannelInfo clicked = *record;
  for (auto& slot : slots_) {
    if (!slot->tile()) continue;
    slot->tile()->setUnselect(clicked);
    if (selected >= 1) slot->tile()->setSelect(clicked);
  }
  return 0;
}

LRESULT ChannelBorderDlg::Relay(UINT message, WPARAM w) {
  HWND main = env_->host ? env_->host->Window() : nullptr;
  if (main && ::IsWindow(main)) ::PostMessageA(main, message, w, 0);
  return 0;
}

bool ChannelBorderDlg::LayoutTiles() {
  CRect client;
  GetClientRect(&client);
  SCROLLINFO info{};
  const bool has_bar = scroll_.m_hWnd && scroll_.GetScrollInfo(&info);
  layout_ = ComputeBoardLayout(client.Width(), client.Height(), has_bar ? info.nPos : 0);
  for (int i = 0; i < static_cast<int>(slots_.size()); ++i) {
    ChannelViewDlg* tile = slots_[static_cast<std::size_t>(i)]->tile();
    if (!tile || !tile->m_hWnd) continue;
    const LayoutRect& r = layout_.tiles[static_cast<std::size_t>(i)];
    tile->MoveWindow(r.x, r.y, r.width, r.height, FALSE);
  }
  if (!has_bar) return false;
  SCROLLINFO next{sizeof(SCROLLINFO), SIF_RANGE | SIF_POS, 0, layout_.scrollMax, 0, layout_.position, 0};
  scroll_.SetScrollInfo(&next);
  scroll_.MoveWindow(layout_.scrollBar.x, layout_.scrollBar.y, layout_.scrollBar.width, layout_.scrollBar.height);
  for (int i = 0; i < static_cast<int>(slots_.size()); ++i) {
    ChannelViewDlg* tile = slots_[static_cast<std::size_t>(i)]->tile();
    if (!tile || !tile->m_hWnd) continue;
    tile->ShowWindow(layout_.shown[static_cast<std::size_t>(i)] ? SW_SHOW : SW_HIDE);
    tile->Invalidate(FALSE);
  }
  return true;
}

void ChannelBorderDlg::OnVScroll(UINT code, UINT position, CScrollBar* bar) {
  if (bar == nullptr || bar->m_hWnd != scroll_.m_hWnd) return;
  SCROLLINFO info{};
  if (!scroll_.GetScrollInfo(&info)) return;
  const int track = code == SB_THUMBTRACK ? static_cast<int>(position) : info.nTrackPos;
  SCROLLINFO next{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, ScrollPositionAfter(code, info.nPos, track, info.nMax), 0};
  scroll_.SetScrollInfo(&next);
  LayoutTiles();
}

void ChannelBorderDlg::OnSize(UINT, int, int) {
  if (!slots_.empty()) LayoutTiles();
}

void ChannelBorderDlg::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  BITMAP info{};
  background_.GetBitmap(&info);
  CDC memory;
  memory.CreateCompatibleDC(&dc);
  CBitmap* old = memory.SelectObject(&background_);
  dc.SetStretchBltMode(COLORONCOLOR);
  dc.StretchBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
  memory.SelectObject(old);
}

// The connected slots stop in board order, each on its own thread, 50 ms
// after the one before: the pause is waited on the slot's thread, so the
// UI thread goes on at once. A slot with nothing open has nothing to stop
// and adds no pause; returns how many slots were stopped.
int ChannelBorderDlg::StopConnectedSlots() {
  int stopped = 0;
  for (auto& slot : slots_) {
    if (!slot->connected()) continue;
    slot->Disconnect(static_cast<DWORD>(stopped) * kSlotStopSpacingMs);
    ++stopped;
  }
  return stopped;
}

// Log-out: every connected slot stops (above); the others let their record
// go and show the stopped look at once; the configured list goes.
void ChannelBorderDlg::Disconnect() {
  for (auto& slot : slots_) {
    // A one-time password asked for before the log-out places nothing.
    if (slot->tile()) slot->tile()->ForgetOtpRequest();
    if (slot->connected()) continue;
    PTTChannelInfo record = slot->GetChannelInfo();
    ResetChannelRecord(record);
    slot->SetChannelInfo(record);
    slot->mailbox().Post(ON_SLOT_STOPPED, 0, 0);
  }
  StopConnectedSlots();
  all_.Clear();
}
