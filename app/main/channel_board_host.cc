/*
 * Joins the main window and the channel board in both directions. The constructor fills env_ with
 * the login record, the database, the slot factory and the nested Host; CreateIn adds the close
 * call and builds the board on a pointer to env_, so env_ has to outlive the board. Calls from the
 * main window go down to the board and have no effect while there is none. Calls from the board
 * come back through Host, which passes them to the owner or answers them from this object's state.
 */
#include "app/main/channel_board_host.h"

#include "app/board/channel_border_dlg.h"
#include "app/board/channel_view_dlg.h"
#include "app/board/provision_info.h"
#include "app/board/ptt_dlg_window.h"
#include "app/board/ptt_instance.h"
#include "app/main/shared_state.h"
#include "app/records/record_db.h"
#include "app/session/session_account.h"
#include "app/skin/file_version.h"

namespace {
constexpr int kSlots = 32;
}  // namespace

// Members are built in header order, so store_ exists before engine_ takes its address, and env_
// before board_ can point to it. Destruction runs the other way round; keep that order when adding
// members.
ChannelBoardHost::ChannelBoardHost(MainBoardOwner* owner, std::string ui_text_path,
                                   std::function<bool()> talk_key_held)
    : owner_(owner),
      talk_key_held_(std::move(talk_key_held)),
      store_(Db(), [] { return Login().Copy(); }),
      engine_(&store_, &store_) {
  env_.login = &Login();
  env_.db = &Db();
  env_.uiTextPath = std::move(ui_text_path);
  env_.programVersion = GetFileVersionString();
  // The PTT windows' clip and chat pages list from the same database and
  // login record as the rest of the program.
  engine_.SetTabSources(&Db(), &Login());
  env_.factory = engine_.Factory();
  env_.host = &host_;
}

ChannelBoardHost::~ChannelBoardHost() { Shutdown(); }

bool ChannelBoardHost::CreateIn(CWnd* parent) {
  parent_ = parent;
  // The close request is posted, not sent: it is handled later from the message loop, after the
  // board code that asked for it has returned.
  env_.closeProgram = [parent] {
    if (parent && ::IsWindow(parent->m_hWnd)) parent->PostMessage(WM_CLOSE);
  };
  board_ = std::make_unique<ChannelBorderDlg>(parent, &env_);
  // On failure the board object is dropped, so later calls find board_ null and do nothing.
  if (!board_->CreateBoard(parent)) {
    board_.reset();
    return false;
  }
  return true;
}

CWnd* ChannelBoardHost::Window() { return board_.get(); }

void ChannelBoardHost::ChooseOpenChannelsUnattended() {
  // Only the start of each field is compared: an authType of "1" or "10" leaves the channel out,
  // and so does a private_ that begins with "true". The result is true even when no channel was
  // chosen.
  env_.chooseChannels = [](PTTChannelList& all, PTTChannelList& chosen) {
    for (const PTTChannelInfo& c : all.Items()) {
      if (c.private_.Left(4) != "true" && c.authType.Left(1) != "1") chosen.AddItem(c);
    }
    return true;
  };
}

void ChannelBoardHost::SetChannelInfo(const CString& xml) {
  if (board_) board_->SetChannelInfo(xml);
}

void ChannelBoardHost::Disconnect() {
  if (board_) board_->Disconnect();
}

void ChannelBoardHost::SetListButtons(bool show) {
  if (board_) board_->SetListButtons(show);
}

void ChannelBoardHost::LayoutTiles() {
  if (board_ && board_->m_hWnd) board_->LayoutTiles();
}

// The result has kSlots entries in every case and the index is the slot number. Slots without a
// tile keep the default entry, so an order can use the same index.
std::vector<TalkSlot> ChannelBoardHost::TalkSlots() {
  std::vector<TalkSlot> slots(kSlots);
  if (!board_) return slots;
  for (int i = 0; i < kSlots; ++i) {
    PTTInstance* slot = board_->GetPTTInstance(i);
    if (!slot || !slot->tile()) continue;
    slots[i].present = true;
    slots[i].selected = slot->tile()->getSelect();
    slots[i].leader = slot->GetChannelInfo().leader == "yes";
  }
  return slots;
}

void ChannelBoardHost::Order(const TalkOrder& order) {
  PTTInstance* slot = board_ ? board_->GetPTTInstance(order.slot) : nullptr;
  if (!slot) return;
  // The slot's PTT window queues the request for the channel's lock worker.
  if (auto* window = dynamic_cast<PttDlgWindow*>(slot->ptt_window())) {
    PTTDlg& dialog = window->dialog();
    switch (order.command) {
      case TalkCommand::kLock: dialog.OnBnClickedButtonLock2(); break;
      case TalkCommand::kUnlock: dialog.OnBnClickedButtonUnLock2(); break;
      case TalkCommand::kEmergencyLock: dialog.OnBnClickedButtonEMGLock(); break;
    }
    return;
  }
  // A slot without its window: the session, with the window's checks.
  auto* session = dynamic_cast<PlayerSession*>(slot->session());
  // The cast gives null both for a missing session and for one of another type; either way the
  // order is dropped.
  if (!session) return;
  const ChannelStatus status = session->GetChannelStatus();
  if (!status.connected) return;
  switch (order.command) {
    case TalkCommand::kLock:
      // A lock is requested only while the channel is not locked. Unlock and emergency lock need
      // just the connection.
      if (!status.channelLocked) session->player().Lock();
      break;
    case TalkCommand::kUnlock: session->player().UnLock(); break;
    case TalkCommand::kEmergencyLock: session->player().EMGLock(); break;
  }
}

void ChannelBoardHost::SelectAll(bool select) {
  if (!board_) return;
  for (int i = 0; i < kSlots; ++i) {
    PTTInstance* slot = board_->GetPTTInstance(i);
    if (!slot || !slot->tile()) continue;
    if (select) {
      slot->tile()->setSelect();
    } else {
      slot->tile()->setUnselect(PTTChannelInfo());
    }
  }
}

void ChannelBoardHost::GetScroll(int& pos, int& min, int& max) {
  // Zeroed first, so the caller gets an empty range when there is no board, no scroll bar window
  // or no answer from it.
  pos = min = max = 0;
  if (!board_ || !board_->scrollBar().m_hWnd) return;
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  if (!board_->scrollBar().GetScrollInfo(&info)) return;
  pos = info.nPos;
  min = info.nMin;
  max = info.nMax;
}

void ChannelBoardHost::SetScroll(int pos) {
  if (!board_ || !board_->scrollBar().m_hWnd) return;
  // SIF_POS makes Windows read only the position; the zeros given for range and page are ignored.
  // Moving the bar does not move the tiles, hence the layout call after it.
  SCROLLINFO next{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, pos, 0};
  board_->scrollBar().SetScrollInfo(&next);
  board_->LayoutTiles();
}

// May run twice, since the destructor calls it again: the second pass finds both pointers null.
// The window is destroyed while the board object is still whole, so its own message handlers can
// still run.
void ChannelBoardHost::Shutdown() {
  sounds_.reset();  // joins the check; the worker forgets its reply
  if (!board_) return;
  // The board's destructor ends its 32 slots (each stops its session).
  if (board_->m_hWnd) board_->DestroyWindow();
  board_.reset();
}

void ChannelBoardHost::FillSessionAccount() {
  // Starts from the present account and stores it back whole, so fields that neither the login nor
  // the provision data sets keep their values.
  SessionAccount account = GetSessionAccount();
  FillFromLogin(account, Login().Copy());
  const ProvisionInfo p = GetProvisionInfo();
  account.token = p.Token.str();
  account.keepAlive = p.KeepAlive.str();
  account.vad = p.VAD.str();
  account.codec = p.Codec.str();
  account.serverVersion = p.ServerVersion.str();
  account.customSoundOption = p.CustomSoundEnable.str();
  account.textChatOption = p.TextChatEnable.str();
  account.versionText = GetFileVersionString().str();
  SetSessionAccount(account);
}

HWND ChannelBoardHost::Host::Window() { return self_->parent_ ? self_->parent_->m_hWnd : nullptr; }

void ChannelBoardHost::Host::OnFaildConnecting(const CString& error_code) { self_->owner_->OnFaildConnecting(error_code); }

void ChannelBoardHost::Host::OnFailRequest() { self_->owner_->OnFailRequest(0); }

void ChannelBoardHost::Host::OnXmlParse(int leader_count) {
  // The sessions that connect next read the account of this configuration.
  self_->FillSessionAccount();
  self_->owner_->OnXmlParse(leader_count);
}

// The function is tested first because calling an empty std::function throws.
bool ChannelBoardHost::Host::TalkKeyHeld() { return self_->talk_key_held_ && self_->talk_key_held_(); }

void ChannelBoardHost::Host::StartCustomSounds() {
  if (!self_->board_) return;
  // The downloader is created at the first request and used again for later ones, until Shutdown
  // drops it.
  if (!self_->sounds_) self_->sounds_ = std::make_unique<CustomSoundDownload>();
  const LoginInfo login = Login().Copy();
  // The server's URL is preferred; its IP is used only when the URL is empty.
  const std::string server = login.server.URL.IsEmpty() ? login.server.IP.str() : login.server.URL.str();
  self_->sounds_->Start(self_->board_->configured().Items(), server, "Windows/" + GetFileVersionString().str());
}
