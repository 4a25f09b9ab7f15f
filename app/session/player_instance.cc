#include "app/session/player_instance.h"

#include "app/session/session_codes.h"
#include "app/session/start_lock.h"
#include "app/session/wave_recorder.h"
#include "platform/core/sync.h"
#include "platform/core/thread.h"

namespace {

std::string MakeTlsConfiguration(const SessionAccount& a) {
  return "Vantrel.dll;CertHome=Key#CertFile=" + a.tlsCertFile + "#KeyFile=" + a.tlsKeyFile +
         "#PEMPassPhrase=" + a.tlsPassPhrase;
}

}  // namespace

PlayerInstance::CallbackScope::CallbackScope(PlayerInstance* p) : p_(p) {
  std::lock_guard<std::mutex> hold(p_->callback_mutex_);
  ++p_->callback_depth_;
  p_->event_thread_.store(std::this_thread::get_id());
}

PlayerInstance::CallbackScope::~CallbackScope() {
  std::lock_guard<std::mutex> hold(p_->callback_mutex_);
  if (--p_->callback_depth_ == 0) p_->callback_done_.notify_all();
}

PlayerInstance::PlayerInstance(zelbase::DllInvoker& engine_module, ClipStore* clips)
    : engine_module_(engine_module),
      channel_recorder_(std::make_unique<WaveRecorder>(clips)),
      group_recorder_(std::make_unique<WaveRecorder>(clips)),
      start_answered_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      start_cancel_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      closing_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      floor_stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  if (engine_module_.loaded()) engine_ = engine_module_.call<BrivonPlayer*>("BrivonPlayerCreate");
  for (WaveRecorder* r : {channel_recorder_.get(), group_recorder_.get()})
    r->SetProblemReport([this](const std::string& problem) {
      if (window_ != nullptr) window_->ClipNotKept(CString(problem));
    });
}

PlayerInstance::~PlayerInstance() {
  // Nothing may call back into this object once it is going: end the start
  // thread, a put-off stop, the lock worker and the watchdogs first, then
  // the engine object (which ends its event thread).
  // The stop carried out on this object's own thread goes first: it may
  // still be inside the engine's stop, and it joins the start thread.
  SetEvent(closing_);
  SetEvent(start_cancel_);
  JoinDeferredStop();
  JoinStartThread();
  if (lock_queue_) lock_queue_->EndThread();
  for (Watchdog* w : {&lock_watchdog_, &unlock_watchdog_, &group_lock_watchdog_}) {
    w->Answer();
    w->Join();
  }
  if (engine_ != nullptr) {
    if (auto destroy = engine_module_.proc("BrivonPlayerDestroy"))
      reinterpret_cast<void (*)(BrivonPlayer*)>(destroy)(engine_);
    engine_ = nullptr;
  }
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    members_.clear();
  }
  lock_queue_.reset();
  CloseHandle(start_answered_);
  CloseHandle(start_cancel_);
  CloseHandle(closing_);
  CloseHandle(floor_stop_);
}

bool PlayerInstance::Initialize() {
  if (engine_ == nullptr) return false;
  if (HWND w = window_ != nullptr ? window_->Handle() : nullptr) {
    engine_->SetMixerEventCallbackWindow(w);
    engine_->SetVedioWindow(w, false);
    engine_->SetModel2VideoWindow(w);
  }
  engine_->SetPlayerEvent(this);
  engine_->SetModel2Event(this);
  engine_->SetKVRmodel(KVR_MODEL_4);
  if (!engine_->Initialize()) return false;
  engine_->SetPlayVolume(100);
  engine_->SetMicVolume(100);
  engine_->SetRecvBufferingTime(0);
  return true;
}

void PlayerInstance::UseAccount(const SessionAccount& account) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  account_ = account;
}

SessionAccount PlayerInstance::Account() const {
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    if (account_) return *account_;
  }
  return GetSessionAccount();
}

void PlayerInstance::SetChannelInfo(PTTChannelInfo channel) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  channel_ = std::move(channel);
}

PTTChannelInfo PlayerInstance::GetChannelInfo() const {
  std::lock_guard<std::mutex> hold(state_mutex_);
  return channel_;
}

ChannelStatus PlayerInstance::GetChannelStatus() const {
  std::lock_guard<std::mutex> hold(state_mutex_);
  return status_;
}

std::vector<ChannelUserInfo> PlayerInstance::GetUserList() const {
  std::lock_guard<std::mutex> hold(state_mutex_);
  return members_;
}

std::size_t PlayerInstance::QueuedRequests() const { return lock_queue_ ? lock_queue_->Queued() : 0; }

bool PlayerInstance::LockWorkerRunning() const { return lock_queue_ && lock_queue_->HasThread(); }

void PlayerInstance::Start() {
  {
    // A start must not overlap a stop of this object still running (the
    // reconnect after an error, a channel picked onto a slot being
    // stopped): it is carried out by that stop once it is done.
    std::lock_guard<std::mutex> hold(order_mutex_);
    if (stops_running_ > 0) {
      start_after_stop_ = true;
      return;
    }
  }
  StartNow();
}

void PlayerInstance::StartNow() {
  bool refused = false;
  {
    std::lock_guard<std::mutex> run(run_mutex_);
    refused = !StartSession();
  }
  // Reported outside the lock: the window may stop the slot from its error
  // handling.
  if (refused) History(ON_ERROR, "E0029", "", 0);
}

bool PlayerInstance::StartSession() {
  ResetEvent(floor_stop_);
  const SessionAccount account = Account();
  const ServerVersion version = ParseServerVersion(account.serverVersion);
  const PTTChannelInfo channel = GetChannelInfo();
  if (engine_ != nullptr) {
    engine_->SetSendMediaCodec(account.codec == "mp3" && account.iniCodec == "mp3" ? "02" : "05");
    if (channel.URL.Left(5) == "rtsps")
      engine_->SetModule("rtsps", "Glasko.dll", "Wembry.dll", MakeTlsConfiguration(account).c_str());
    else
      engine_->SetModule("rtsp", "Glasko.dll", "Wembry.dll", ";");
    int timeout = 0;
    if (!version.AtLeast14()) timeout = account.keepAlive.empty() ? 230000 : std::atoi(account.keepAlive.c_str()) * 1000 + 10000;
    engine_->SetSokcetSoTimeOut(timeout);
    if (!account.vad.empty()) engine_->EnableVAD(std::atoi(account.vad.c_str()));
  }
  if (!lock_queue_) lock_queue_ = std::make_unique<LockControlThread>(static_cast<LockRequestHandler*>(this));
  lock_queue_->StartThread();
  if (engine_ != nullptr) {
    engine_->SetAuthKey1(account.authKey1.c_str());
    engine_->SetAuthKey2(channel.authKey2);
  }
  CString uri = channel.URL;
  if (channel.authType.Left(1) == "1") {
    if (!channel.OTPURL.IsEmpty()) {
      uri = channel.OTPURL;
    } else if (channel.OTP.IsEmpty()) {
      if (window_ == nullptr) return true;
      std::lock_guard<std::mutex> hold(state_mutex_);
      channel_.lastErrorCode = "E0029";
      return false;
    } else {
      uri = channel.URL + "?OTP=" + channel.OTP;
      if (!channel.OTP2.IsEmpty()) uri += "?OTP2=" + channel.OTP2;
    }
  }
  if (engine_ == nullptr) return true;
  engine_->SetDataSourceURI(uri);
  engine_->SetEnableAudioDecodedEvent(true);
  engine_->SetEnableKVR4DecodedEvent(true);
  std::lock_guard<std::mutex> hold(start_mutex_);
  if (start_running_.load()) return true;
  if (start_thread_.joinable()) start_thread_.join();
  ResetEvent(start_answered_);
  ResetEvent(start_cancel_);
  start_running_.store(true);
  start_thread_ = std::thread(&PlayerInstance::StartThreadRun, this);
  return true;
}

void PlayerInstance::StartThreadRun() {
  platform::set_thread_name("slot start");
  // Starts run one at a time across the slots: the lock is held from the
  // engine start until the engine answers, bounded so that a start never
  // answered does not hold the other slots back for ever.
  if (EnterStartLock(start_cancel_)) {
    if (WaitForSingleObject(start_cancel_, 0) != WAIT_OBJECT_0) {
      engine_->Start(0);
      HANDLE waits[2] = {start_answered_, start_cancel_};
      if (WaitForMultipleObjects(2, waits, FALSE, kStartAnswerTimeoutMs) == WAIT_TIMEOUT)
        SessionTrace("%s start not answered in time; start lock released", GetChannelInfo().ID.GetString());
    }
    LeaveStartLock();
  }
  start_running_.store(false);
}

void PlayerInstance::JoinStartThread() {
  std::thread t;
  {
    std::lock_guard<std::mutex> hold(start_mutex_);
    t = std::move(start_thread_);
  }
  if (t.joinable()) t.join();
}

bool PlayerInstance::OnEventThread() const { return event_thread_.load() == std::this_thread::get_id(); }

void PlayerInstance::Stop() {
  {
    // Counted at once, so that a Start after this call waits for it, and a
    // start put off by an earlier stop is dropped: the last call wins.
    std::lock_guard<std::mutex> hold(order_mutex_);
    ++stops_running_;
    start_after_stop_ = false;
  }
  if (OnEventThread()) {
    // Carried out by a helper once the callback in progress has returned:
    // the engine object cannot stop itself from inside its own callback.
    LaunchDeferredStop();
    return;
  }
  JoinDeferredStop();
  StopNow();
}

void PlayerInstance::StopAsync() {
  {
    std::lock_guard<std::mutex> hold(order_mutex_);
    ++stops_running_;
    start_after_stop_ = false;
  }
  LaunchDeferredStop();
}

void PlayerInstance::LaunchDeferredStop() {
  JoinDeferredStop();
  std::lock_guard<std::mutex> hold(deferred_mutex_);
  deferred_stop_ = std::thread([this] {
    platform::set_thread_name("slot stop");
    {
      std::unique_lock<std::mutex> l(callback_mutex_);
      callback_done_.wait(l, [this] { return callback_depth_ == 0; });
    }
    StopNow();
  });
}

void PlayerInstance::JoinDeferredStop() {
  std::thread t;
  {
    std::lock_guard<std::mutex> hold(deferred_mutex_);
    if (!deferred_stop_.joinable() || deferred_stop_.get_id() == std::this_thread::get_id()) return;
    t = std::move(deferred_stop_);
  }
  t.join();
}

void PlayerInstance::StopNow() {
  {
    std::lock_guard<std::mutex> run(run_mutex_);
    StopSession();
  }
  bool start = false;
  {
    std::lock_guard<std::mutex> hold(order_mutex_);
    start = --stops_running_ == 0 && start_after_stop_;
    start_after_stop_ = false;
  }
  // No start once the object is going: its start thread is joined already.
  if (start && WaitForSingleObject(closing_, 0) != WAIT_OBJECT_0) StartNow();
}

void PlayerInstance::StopSession() {
  // The floor's pauses (the release wait, the pause before the own unlock)
  // are cut short: the stop leaves the channel, which ends the floor
  // anyway, and must not hold up the next start of the slot.
  SetEvent(floor_stop_);
  if (lock_queue_) lock_queue_->EndThread();
  for (Watchdog* w : {&lock_watchdog_, &unlock_watchdog_, &group_lock_watchdog_}) {
    w->Answer();
    w->Join();
  }
  SetEvent(start_cancel_);
  if (engine_ != nullptr) {
    const SessionAccount account = Account();
    const int join_number = GetChannelStatus().joinNumber;
    if (ParseServerVersion(account.serverVersion).AtLeast14())
      engine_->LeaveChannel2(account.userId.c_str(), account.userName.c_str(), static_cast<unsigned>(join_number),
                             account.token.c_str());
    else
      engine_->LeaveChannel(account.userId.c_str(), account.userName.c_str(), static_cast<unsigned>(join_number));
    engine_->SetEnableAudioDecodedEvent(false);
    engine_->Stop(0);
  }
  JoinStartThread();
  FinishClips();
  std::lock_guard<std::mutex> hold(state_mutex_);
  status_.connected = false;
  floorLocked_ = false;
  status_.channelLocked = false;
  status_.requestPending = false;
  lockPending_ = false;
  unlockPending_ = false;
  status_.groupCallActive = false;
  groupFloorLocked_ = false;
  status_.groupLocked = false;
  status_.groupRequestPending = false;
  groupLockPending_ = false;
  groupUnlockPending_ = false;
  status_.talkerName.Empty();
  status_.groupTalkerName.Empty();
}

void PlayerInstance::FinishClip(bool group) {
  WaveRecorder& r = group ? *group_recorder_ : *channel_recorder_;
  if (!r.Recording()) return;
  r.SetSnapshot(GetVolume(), GetMute(), group ? 0 : GetMuteModel4());
  r.StopRecord(group ? 2 : 1);
}

void PlayerInstance::StartClip(bool group, const ChannelStatus& status, const CString& name,
                               const PTTChannelInfo& channel, const AudioInfo& audio) {
  WaveRecorder& r = group ? *group_recorder_ : *channel_recorder_;
  r.SetSnapshot(GetVolume(), GetMute(), group ? 0 : GetMuteModel4());
  r.SetFormat(PcmFormat::Pcm16(audio.channels, audio.sample_rate));
  r.StartRecord(status, name, group ? 2 : 1, channel);
}

void PlayerInstance::FinishClips() {
  FinishClip(false);
  FinishClip(true);
}

void PlayerInstance::ReconStop() {
  if (window_ != nullptr) window_->StopReconnect();
  SessionTrace("%s ReconStop", GetChannelInfo().ID.GetString());
}

void PlayerInstance::SetVolume(int volume) {
  if (engine_ != nullptr) engine_->SetPlayVolume(volume);
}

int PlayerInstance::GetVolume() { return engine_ != nullptr ? engine_->GetPlayVolume() : 0; }

void PlayerInstance::SetMute(int mute) {
  mute_.store(mute);
  muteModel4_.store(mute);
  if (engine_ != nullptr) engine_->SetMute(mute);
}

void PlayerInstance::SetMuteModel4(int mute) {
  if (mute_.load() != 0) return;
  muteModel4_.store(mute);
  if (engine_ != nullptr) engine_->SetMuteModel4(mute);
}

void PlayerInstance::_UpdateBorder(int value, bool flag) {
  if (TileLink* tile = tile_.load()) tile->Post(ON_UPDATE_TILE, flag ? 0 : 1, value);
}

void PlayerInstance::_UpdateError(const CString& code, const CString& text) {
  if (TileLink* tile = tile_.load()) tile->PostError(code, text);
}

void PlayerInstance::History(int code, const CString& t1, const CString& t2, int number) {
  if (window_ != nullptr) window_->OnHistory(code, t1, t2, number);
}
