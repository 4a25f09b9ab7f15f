// The session's notification sounds, played on a thread of their own so
// that a sound (even the synchronous talk-time sound) never holds up the
// engine's event thread. Program sounds are WAV files named by their
// resource number in the program's sound folder; a channel's custom sounds
// come from its folder under the custom-sound folder, by names the server
// gave, which are checked before any path is built from them.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// True for a name usable as one path component: not empty, no separator,
// no NUL, not "." or "..".
bool IsSafePathComponent(const std::string& name);

// The custom file that replaces a floor sound (549, 550, 553) for a
// channel, or "" when the names are refused, the sound has no custom form,
// or the file is not a regular file (symlinks are not followed).
std::string CustomSoundFile(const std::string& custom_folder, const std::string& channel_id, int sound,
                            const std::string& sound_id);

class NotificationSounds {
 public:
  // The process's one player (started on first use, ended at exit).
  static NotificationSounds& Instance();

  NotificationSounds();
  ~NotificationSounds();
  NotificationSounds(const NotificationSounds&) = delete;
  NotificationSounds& operator=(const NotificationSounds&) = delete;

  // Queues a program sound by number, or a file; sync sounds finish before
  // the next queued one starts. The queue keeps the newest few.
  void PlayResource(int sound, bool sync = false);
  void PlayFile(const std::string& path);

  // Ends the player at the program's close: what is queued is dropped, the
  // sound playing is stopped and every sound thread joined. Later requests
  // play nothing. The destructor does the same.
  void Shutdown();

  // For tests: every request in order ("549", "file:/x/y.wav", "sync:552").
  std::deque<std::string> TakeLog();

 private:
  struct Request {
    std::string path;
    bool sync = false;
    std::string label;
  };
  void Queue(Request r);
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Request> queue_;
  std::deque<std::string> log_;
  bool stop_ = false;
  std::mutex join_mutex_;  // Shutdown from two threads joins once
  std::thread thread_;
};
