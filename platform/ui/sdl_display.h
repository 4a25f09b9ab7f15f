// The SDL2 presenter. SDL wants its video calls and events on the thread
// that initialised video, so one display thread owns SDL: the window manager
// hands it commands (show, hide, move, present a copy of the pixels, close)
// and wakes it with an SDL user event; it routes input into the queues of the
// threads that own the windows. Started when the first window is shown,
// stopped and joined at process exit, before the video driver's libraries
// are torn down.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/ui_types.h"

namespace platform::ui {

struct WindowImage;

class SdlDisplay {
 public:
  static SdlDisplay& instance();
  ~SdlDisplay();

  void present(HWND top_level);
  void visibility(HWND top_level, bool shown);
  void moved(HWND top_level);
  void gone(HWND top_level);
  void capture(bool on);
  std::vector<RECT> bounds();
  bool flush(std::uint32_t real_timeout_ms);
  std::uint64_t native_window(HWND top_level);

 private:
  SdlDisplay() = default;
  using Command = std::function<void()>;
  // Runs the command on the display thread; false when SDL is not available.
  bool post(Command c);
  // The queueing half of post(), under mutex_; the caller wakes the display
  // thread after unlocking.
  bool enqueue_locked(Command c);
  void wake();
  // One top-level window's pixels on their way to the screen. A present
  // whose frame has not been taken by the display thread yet joins it (the
  // newer pixels replace the older ones) instead of queueing a second copy of
  // the window. The buffers the display thread is done with, and the older
  // pixels of a join, are kept as spares for the next composes: with one
  // buffer drawn, one waiting and one being composed, two spares are enough
  // for a window to stop allocating. All go with the window.
  static constexpr std::size_t kSpares = 2;
  struct Frame {
    std::shared_ptr<WindowImage> image;
    RECT rect{};
    unsigned char alpha = 255;
  };
  struct Presents {
    std::shared_ptr<Frame> joinable;  // queued, not taken yet
    std::vector<std::shared_ptr<WindowImage>> spares;
    void keep(std::shared_ptr<WindowImage> image) {
      if (spares.size() < kSpares) spares.push_back(std::move(image));
    }
  };
  // A command for the window other than a present: a later present is queued
  // behind it instead of joining an earlier one.
  void end_joining_locked(HWND top_level);
  void draw(HWND top_level, const std::shared_ptr<Frame>& frame);
  bool start_locked();
  // Ends and joins the display thread; again later is a no-op.
  void stop();
  // Display thread: once a window surface exists, makes the process's exit
  // end the display thread before the video driver's libraries go.
  void stop_at_exit_after_driver();
  void run();
  void handle_event(const void* sdl_event);

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Command> commands_;
  std::thread thread_;
  bool started_ = false;
  bool ready_ = false;
  bool failed_ = false;
  bool stop_ = false;
  std::uint64_t posted_ = 0;
  std::uint64_t done_ = 0;
  std::vector<RECT> bounds_;
  std::uint32_t wake_event_ = 0;
  std::map<HWND, Presents> presents_;
  // Display thread only.
  bool exit_handler_set_ = false;
  std::map<HWND, void*> windows_;     // SDL_Window*
  std::map<std::uint32_t, HWND> by_id_;
  // SDL turns a move of the keyboard focus from one of its windows to
  // another, while a key is held, into a release at the old window and,
  // a few milliseconds later, a fresh press at the new one. The program's
  // windows share one keyboard, as on Windows: the key stays down, and the
  // window that has the focus now sees it held (repeats, then the one
  // release). So a release that comes with a focus loss is held back; a
  // fresh press of the key within kHeldKeyMs goes on as a repeat of the
  // same hold, and otherwise the release is passed on, before any later
  // event of the key and at the latest once kHeldKeyMs have passed.
  static constexpr std::uint32_t kHeldKeyMs = 250;
  static constexpr int kHeldKeyWaitMs = 20;
  struct HeldKey {
    int scan;
    UINT vk;
    bool alt;
    std::uint32_t since;  // SDL ticks of the held-back release
  };
  void deliver_key(UINT vk, int scan, bool up, bool repeat, bool alt);
  void pass_on_held_keys(std::uint32_t now);
  std::vector<HeldKey> held_keys_;
};

}  // namespace platform::ui
