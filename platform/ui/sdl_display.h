// The SDL2 presenter. SDL wants its video calls and events on the thread
// that initialised video, so one display thread owns SDL: the window manager
// hands it commands (show, hide, move, present what was drawn, close)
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
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/ui_types.h"

namespace platform::ui {

class SdlDisplay {
 public:
  static SdlDisplay& instance();
  ~SdlDisplay();

  // Shows what was drawn into the window's surface: `damage` (surface
  // coordinates), or all of it.
  void present(HWND top_level, const RECT* damage = nullptr);
  void visibility(HWND top_level, bool shown);
  void moved(HWND top_level);
  // The window's text changed: it is its title on the desktop.
  void titled(HWND top_level);
  // The window layer made the window active (or found it active at a
  // click): it gets the keyboard of the desktop.
  void activated(HWND top_level);
  // Whether the desktop's report that it gave a window the focus, stamped
  // `stamp` by the display thread, is newer than every activation the
  // program asked for: an older one is stale (the program chose another
  // window since) and changes nothing.
  bool report_current(std::uint64_t stamp);
  void gone(HWND top_level);
  void capture(bool on);
  std::vector<RECT> bounds();
  bool flush(std::uint32_t real_timeout_ms);
  std::uint64_t native_window(HWND top_level);
  // Why windows cannot be shown; empty while nothing failed.
  std::string failure();

 private:
  SdlDisplay() = default;
  using Command = std::function<void()>;
  // Runs the command on the display thread; false when SDL is not available.
  bool post(Command c);
  // The queueing half of post(), under mutex_; the caller wakes the display
  // thread after unlocking.
  bool enqueue_locked(Command c);
  // Wakes the display thread with an SDL event, unless it is stopping.
  void wake();
  // Pushes the wake-up event for a waker counted in waking_, and uncounts it.
  void push_wake_event();
  // What of one top-level window is to reach the screen: the parts of its
  // surface drawn since the display thread last took them. A present adds
  // its part and queues a draw unless one is queued and not taken yet; the
  // draw composes only those parts from the window's surface, on the
  // display thread, and uploads only them.
  struct Presents {
    Presents();
    ~Presents();
    Presents(const Presents&) = delete;
    Presents& operator=(const Presents&) = delete;
    void* damage;  // cairo_region_t*, surface coordinates
    bool whole = false;
    bool queued = false;
  };
  // A command for the window other than a present: a later present is queued
  // behind it instead of joining an earlier one.
  void end_joining_locked(HWND top_level);
  void draw(HWND top_level);
  bool start_locked();
  // Ends and joins the display thread; again later is a no-op.
  void stop();
  // Display thread: once a window surface exists, makes the process's exit
  // end the display thread before the video driver's libraries go.
  void stop_at_exit_after_driver();
  void run();
  // Starts SDL's video on the display that the environment names; false
  // with failure_ set when there is none to show windows on.
  bool start_video();
  // A window that cannot be shown: the reason is kept (the first one) and
  // the thread that owns the window gets WM_QUIT. Not under mutex_.
  void window_failed(HWND top_level, const std::string& why);
  void handle_event(const void* sdl_event);
  // Display thread: the X input focus to the window when it is mapped.
  void give_focus(HWND top_level);
  // Display thread: before a window that holds the X input focus is
  // unmapped or destroyed, the focus goes to the window the layer made
  // active since, or else to its owner (the window Windows activates
  // next), so keys typed meanwhile still reach the program.
  void hand_focus_away(HWND top_level, void* window);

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
  // Threads inside SDL_PushEvent for a wake-up: the display thread closes
  // SDL's video (and its event queue) only once none is, and after stop_
  // none starts but stop()'s own.
  int waking_ = 0;
  std::vector<RECT> bounds_;
  std::uint32_t wake_event_ = 0;
  std::string failure_;
  std::map<HWND, std::unique_ptr<Presents>> presents_;
  // Display thread only.
  bool exit_handler_set_ = false;
  std::map<HWND, unsigned char> opacity_;  // last set, per window
  std::vector<std::uint32_t> scratch_;     // one composed part
  // A hidden window made with the video: SDL waits for events (and our
  // wake-ups) only while a window exists and polls every millisecond
  // otherwise, so one always does.
  void* wake_window_ = nullptr;  // SDL_Window*
  std::map<HWND, void*> windows_;     // SDL_Window*
  // The owner each window had when it was made (the window table forgets
  // it when the window is destroyed, before the display hears of it).
  std::map<HWND, HWND> owners_;
  // The window the layer made active last: it holds the X input focus
  // whenever it is mapped (SDL gives each window it maps the focus).
  HWND focus_wanted_ = nullptr;
  // Activations asked for (under mutex_) and the number of the last one the
  // display thread has carried out (display thread only): the stamp of its
  // reports of the desktop's focus changes.
  std::uint64_t activations_asked_ = 0;
  std::uint64_t activations_done_ = 0;
  // The windows hidden by the last of their show and hide commands taken:
  // the order in which the program showed and hid them, whatever order
  // their draws and the server's events reach this thread in.
  std::set<HWND> hidden_;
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
  // `window`: the top-level window the display reported the key for, whose
  // queue takes it when no window of the program holds the focus yet.
  void deliver_key(UINT vk, int scan, bool up, bool repeat, bool alt, HWND window = nullptr);
  void pass_on_held_keys(std::uint32_t now);
  std::vector<HeldKey> held_keys_;
  // The pointer's place on the screen, as the X server gave it with the
  // last pointer event it sent (SDL hands the event to us just before its
  // own mouse event made of it). SDL's mouse events give the pointer
  // relative to the window as it stood when the server made them: a window
  // moved while they wait in the queue (a caption drag) would put every
  // later one off by the distance moved since.
  bool pointer_root_known_ = false;
  POINT pointer_root_{};
  bool x11_ = false;
  // The places each window was sent to and the X server has not yet
  // reported back: its report of one of them is no move of its own (a
  // report late behind the next move would put the window back a step).
  static constexpr std::size_t kMovesInFlight = 64;
  std::map<HWND, std::deque<POINT>> moves_in_flight_;
  POINT pointer_on_screen(HWND top_level, int x, int y);
};

}  // namespace platform::ui
