/*
 * Plays notification sound files on one background thread, so callers only queue a request and go
 * on. PlayResource and PlayFile turn their arguments into a path and a label; Queue logs the label
 * and hands the request to Run, which plays it with the lock released. The queue, the log and the
 * stop flag share one mutex. After Shutdown, requests are still logged but no longer played.
 * CustomSoundFile stands apart: it only works out the path of a channel's own sound.
 */
#include "app/session/notification_sounds.h"

#include <sys/stat.h>

#include "app/session/session_account.h"
#include "app/session/session_codes.h"
#include "platform/audio/play_sound.h"
#include "platform/core/thread.h"

namespace {

// Both limits drop the oldest entry: a ninth waiting request pushes out the first.
constexpr std::size_t kMaxQueued = 8;
constexpr std::size_t kMaxLog = 64;

// lstat does not follow links, so a symbolic link is refused even when it points to a regular
// file.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool IsSafePathComponent(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

std::string CustomSoundFile(const std::string& custom_folder, const std::string& channel_id, int sound,
                            const std::string& sound_id) {
  const char* prefix = nullptr;
  switch (sound) {
    case SOUND_LOCKED_BY_OTHER: prefix = "ptt-lockedbyother_"; break;
    case SOUND_UNLOCKED: prefix = "ptt-unlocked_"; break;
    case SOUND_LOCKED: prefix = "ptt-locked_"; break;
    default: return "";
  }
  // The ID is checked as part of the whole file name. Folder "/s", channel "c1", SOUND_LOCKED and
  // ID "7" give "/s/c1/ptt-locked_7.wav".
  const std::string file = prefix + sound_id + ".wav";
  if (custom_folder.empty() || !IsSafePathComponent(channel_id) || !IsSafePathComponent(file)) {
    // Two empty IDs return without a trace line; otherwise the line leaves out the refused name.
    if (!channel_id.empty() || !sound_id.empty()) SessionTrace("custom sound name refused");
    return "";
  }
  std::string path = custom_folder;
  if (path.back() != '/') path += '/';
  path += channel_id + "/" + file;
  return IsRegularFile(path) ? path : "";
}

NotificationSounds& NotificationSounds::Instance() {
  static NotificationSounds sounds;
  return sounds;
}

// Run starts at once and uses the mutex, queue and stop flag, so these must be declared before
// thread_ in the class.
NotificationSounds::NotificationSounds() : thread_(&NotificationSounds::Run, this) {}

NotificationSounds::~NotificationSounds() { Shutdown(); }

void NotificationSounds::Shutdown() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  {
    // A separate mutex, because Run needs mutex_ to leave its wait: joining under that one would
    // deadlock. The joinable test lets a second call, such as the destructor's, pass.
    std::lock_guard<std::mutex> hold(join_mutex_);
    if (thread_.joinable()) thread_.join();
  }
  // The last asynchronous sound plays on without this thread: stopped and
  // its device closed here.
  platform::audio::end_sounds();
}

void NotificationSounds::PlayResource(int sound, bool sync) {
  std::string folder = GetSessionAccount().soundFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  Request r;
  // Without a sound folder the path stays empty: the request is logged, and Run skips it.
  r.path = folder.empty() ? "" : folder + std::to_string(sound) + ".wav";
  r.sync = sync;
  r.label = (sync ? "sync:" : "") + std::to_string(sound);
  Queue(std::move(r));
}

void NotificationSounds::PlayFile(const std::string& path) {
  Request r;
  r.path = path;
  r.label = "file:" + path;
  Queue(std::move(r));
}

std::deque<std::string> NotificationSounds::TakeLog() {
  std::lock_guard<std::mutex> hold(mutex_);
  std::deque<std::string> out;
  out.swap(log_);
  return out;
}

void NotificationSounds::Queue(Request r) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (log_.size() == kMaxLog) log_.pop_front();
    log_.push_back(r.label);
    if (stop_) return;  // closing: nothing plays any more
    if (queue_.size() == kMaxQueued) queue_.pop_front();
    queue_.push_back(std::move(r));
  }
  wake_.notify_one();
}

void NotificationSounds::Run() {
  // Named, or it would carry the name of the thread that first asked for a
  // sound (an engine's event thread).
  platform::set_thread_name("sounds");
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    // Tested before the queue is read, since the wait also ends on stop with nothing queued.
    if (stop_) return;
    Request r = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    // A sound file that is missing is skipped: PlaySound reports it.
    if (!r.path.empty() && !PlaySoundA(r.path.c_str(), nullptr, SND_FILENAME | (r.sync ? SND_SYNC : SND_ASYNC)))
      SessionTrace("sound %s not played", r.label.c_str());
    lock.lock();
  }
}
