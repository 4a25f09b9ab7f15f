#include "app/session/file_player_instance.h"

#include <sys/stat.h>

#include <cstdlib>

#include "app/session/session_account.h"
#include "platform/core/thread.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// "file://" and the path as stored: an absolute Linux path gives the usual
// three slashes.
std::string FileUri(const std::string& path) { return (path.rfind('/', 0) == 0 ? "file://" : "file:///") + path; }

}  // namespace

FilePlayerInstance::FilePlayerInstance(zelbase::DllInvoker& engine_module, RecordListTab* tab)
    : engine_module_(engine_module), tab_(tab) {
  if (engine_module_.loaded()) engine_ = engine_module_.call<BrivonPlayer*>("BrivonPlayerCreate");
}

FilePlayerInstance::~FilePlayerInstance() {
  {
    std::lock_guard<std::mutex> hold(helper_mutex_);
    if (helper_.joinable()) helper_.join();
  }
  if (engine_ != nullptr) {
    engine_->Stop(0);
    if (auto destroy = engine_module_.proc("BrivonPlayerDestroy"))
      reinterpret_cast<void (*)(BrivonPlayer*)>(destroy)(engine_);
    engine_ = nullptr;
  }
}

bool FilePlayerInstance::Initialize() {
  HWND window = tab_ != nullptr ? tab_->Handle() : nullptr;
  if (window == nullptr) return false;
  if (engine_ == nullptr) return false;
  engine_->SetMixerEventCallbackWindow(window);
  engine_->SetVedioWindow(window, false);
  engine_->SetModel2VideoWindow(window);
  engine_->SetPlayerEvent(this);
  engine_->SetModel2Event(this);
  engine_->SetKVRmodel(KVR_MODEL_1);
  if (!engine_->Initialize()) return false;
  engine_->SetPlayVolume(100);
  engine_->SetRecvBufferingTime(100);
  return true;
}

void FilePlayerInstance::SetPlayList(const std::vector<PlayListItem>& items) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  list_.assign(items.begin(), items.end());
}

void FilePlayerInstance::Play(const std::vector<PlayListItem>& items, const std::function<void(bool)>& begin) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  list_.assign(items.begin(), items.end());
  // Read once: a stop report that clears it after this waits for the lock
  // and then starts the first clip itself.
  const bool stopping = started_.load();
  if (begin) begin(stopping);
  if (!stopping) UpdateLocked(0);
}

std::size_t FilePlayerInstance::Remaining() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return list_.size();
}

void FilePlayerInstance::Update(int advance) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  UpdateLocked(advance);
}

void FilePlayerInstance::UpdateLocked(int advance) {
  if (started_.load()) return;  // the stopped report calls again
  while (!list_.empty()) {
    const PlayListItem item = list_.front();
    list_.pop_front();
    if (Exists(item.path)) {
      if (tab_ != nullptr && advance != 0) tab_->AdvancePlayIndex();
      Start(item.id, item.path);
      return;
    }
    // The file has gone: its row goes too, and the list goes on.
    SessionTrace("clip %s is gone; skipped", item.id.c_str());
    if (tab_ != nullptr) {
      tab_->DeleteClipRow(std::atoi(item.id.c_str()));
      tab_->ResetPlayButton(std::atoi(item.id.c_str()));
    }
  }
  if (tab_ != nullptr) tab_->SetPlayStatesIdle();
}

void FilePlayerInstance::Start(const std::string& id, const std::string& path) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (engine_ != nullptr) engine_->SetModule("file", "Glasko.dll", "Brosk.dll", ";");
  current_id_ = id;
  current_path_ = path;
  started_.store(true);
  if (engine_ == nullptr) return;
  engine_->SetDataSourceURI(FileUri(path).c_str());
  RunOnHelper([this] { engine_->Start(0); });
}

void FilePlayerInstance::Stop() {
  if (engine_ != nullptr) engine_->Stop(0);
}

void FilePlayerInstance::RunOnHelper(std::function<void()> fn) {
  std::lock_guard<std::mutex> hold(helper_mutex_);
  // A helper never starts another, so this is never the helper itself.
  if (helper_.joinable()) helper_.join();
  helper_ = std::thread([fn = std::move(fn)] {
    platform::set_thread_name("clip player");
    fn();
  });
}

void FilePlayerInstance::OnStarted(unsigned, unsigned, unsigned, VideoInfo*, AudioInfo*) {
  SessionTrace("clip playback started");
}

void FilePlayerInstance::OnStopped() {
  std::string id;
  {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    id = current_id_;
  }
  if (tab_ != nullptr) tab_->PostFilePlay(std::atoi(id.c_str()));
  started_.store(false);
  Update(1);
  busy_.store(false);
}

void FilePlayerInstance::OnCompleted() {
  // Stopping from the engine's own event thread is left to a helper.
  if (engine_ != nullptr) RunOnHelper([this] { engine_->Stop(0); });
}

void FilePlayerInstance::OnError(const char* code, const char* text) {
  started_.store(false);
  busy_.store(false);
  SessionTrace("clip playback error %s %s", code != nullptr ? code : "", text != nullptr ? text : "");
  // The run has ended: the tab's play buttons must not stay on "playing".
  if (tab_ != nullptr) tab_->SetPlayStatesIdle();
}
