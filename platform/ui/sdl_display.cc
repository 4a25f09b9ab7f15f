#include "platform/ui/sdl_display.h"

#include "platform/ui/controls/clipboard.h"
#include "platform/ui/controls/commctrl.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/core/codepage.h"
#include "platform/core/sdl_subsystem.h"
#include "platform/core/thread.h"
#include "platform/ui/ansi_text.h"
#include "platform/ui/display.h"
#include "platform/ui/shell.h"
#include "platform/ui/input_internal.h"
#include "platform/ui/thread_queue.h"
#include "platform/ui/window_internal.h"
#include "platform/ui/x11_desktop.h"

namespace platform::ui {

UINT virtual_key_of(int sdl_keycode) {
  const SDL_Keycode k = sdl_keycode;
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<UINT>('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<UINT>('0' + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + static_cast<UINT>(k - SDLK_F1);
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return VK_NUMPAD0 + 1 + static_cast<UINT>(k - SDLK_KP_1);
  switch (k) {
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    default: return 0;
  }
}

LPARAM key_message_lparam(unsigned scan_code, bool repeat, bool up) {
  LPARAM lp = 1 | (static_cast<LPARAM>(scan_code & 0xFF) << 16);
  if (repeat || up) lp |= LPARAM{1} << 30;
  if (up) lp |= LPARAM{1} << 31;
  return lp;
}

namespace {

HWND keyboard_target() {
  HWND h = GetFocus();
  return h ? h : GetActiveWindow();
}

// Whether the queue, before any other event of the key, holds the given
// window event of `window`.
bool window_event_queued_before_key(std::uint32_t window, std::uint8_t event, int scan) {
  SDL_Event queued[64];
  const int n = SDL_PeepEvents(queued, 64, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  for (int i = 0; i < n; ++i) {
    const SDL_Event& q = queued[i];
    if (q.type == SDL_WINDOWEVENT && q.window.event == event && q.window.windowID == window) return true;
    if ((q.type == SDL_KEYDOWN || q.type == SDL_KEYUP) && q.key.keysym.scancode == scan) return false;
  }
  return false;
}

// A top-level window's text as its title on the desktop (the window list,
// the task bar): read from the window table, never by a message to the
// window's own thread, which may be waiting for this one.
std::string title_of(HWND top_level) {
  const std::string text = window_snapshot(top_level).text;
  return ansi_to_utf8(text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

SdlDisplay& SdlDisplay::instance() {
  static SdlDisplay d;
  return d;
}

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
int (*g_previous_x_error)(::Display*, ::XErrorEvent*) = nullptr;
// X_SendEvent's request code (X11/Xproto.h, whose BOOL clashes with ours).
constexpr unsigned char kSendEventRequest = 25;

// A thread that posts to the display thread wakes it through SDL, which
// sends a client message to one of our windows over its second connection
// to the X server. The server may take that message only after this thread,
// already awake, has destroyed the window: it refuses it, and Xlib's default
// handler would end the program for a wake-up nobody needs any more. Every
// other error goes on to Xlib's default handler.
int ignore_sends_to_destroyed_windows(::Display* display, ::XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == kSendEventRequest) return 0;
  if (x11::harmless_error(error->request_code, error->error_code)) return 0;
  return g_previous_x_error ? g_previous_x_error(display, error) : 0;
}
#endif

// Before SDL's video start-up, once per process. SDL puts a handler of its
// own in front while its video runs, which hands every error on to the one
// it found (this one), and puts this one back when its video ends: so the
// refused wake-ups of the last windows, which Xlib may read only while SDL
// closes its connections, are still harmless then.
void keep_x_errors_of_lost_wakeups_harmless() {
#if defined(SDL_VIDEO_DRIVER_X11)
  static std::once_flag once;
  std::call_once(once, [] { g_previous_x_error = XSetErrorHandler(ignore_sends_to_destroyed_windows); });
#endif
}

}  // namespace

SdlDisplay::~SdlDisplay() { stop(); }

void SdlDisplay::stop() {
  // Called again from the static destructor after the exit handler; the
  // display thread itself (an exit from one of its commands) cannot join.
  const bool join = thread_.joinable() && thread_.get_id() != std::this_thread::get_id();
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    if (join) ++waking_;
  }
  if (join) {
    push_wake_event();
    thread_.join();
  }
}

void SdlDisplay::push_wake_event() {
  SDL_Event e{};
  e.type = wake_event_;
  SDL_PushEvent(&e);
  std::lock_guard lock(mutex_);
  if (--waking_ == 0) cv_.notify_all();
}

void SdlDisplay::stop_at_exit_after_driver() {
  // The first window surface loads the video driver's libraries (Mesa and
  // its LLVM for the texture framebuffer), whose static destructors are
  // registered then. Exit handlers run newest first, so this one, made
  // afterwards, ends the display thread before those libraries are torn
  // down under it; the static destructor of this object runs too late for
  // that, and a display thread still presenting or closing its GL context
  // over a destroyed LLVM never finishes, so the process never exits.
  if (exit_handler_set_) return;
  exit_handler_set_ = true;
  std::atexit([] { SdlDisplay::instance().stop(); });
}

bool SdlDisplay::start_locked() {
  if (started_) return !failed_;
  started_ = true;
  thread_ = std::thread([this] { run(); });
  std::unique_lock lock(mutex_, std::adopt_lock);
  cv_.wait(lock, [this] { return ready_ || failed_; });
  lock.release();
  return !failed_;
}

bool SdlDisplay::post(Command c) {
  std::unique_lock lock(mutex_);
  if (!enqueue_locked(std::move(c))) return false;
  lock.unlock();
  wake();
  return true;
}

bool SdlDisplay::enqueue_locked(Command c) {
  if (!start_locked() || stop_) return false;
  commands_.push_back(std::move(c));
  ++posted_;
  return true;
}

void SdlDisplay::wake() {
  {
    std::lock_guard lock(mutex_);
    // Stopping: the display thread takes what is queued no more.
    if (stop_) return;
    ++waking_;
  }
  push_wake_event();
}

bool SdlDisplay::start_video() {
  // SDL falls back to its own off-screen video driver when the display
  // server cannot be reached (not running yet, gone, refused): windows then
  // go nowhere and SDL polls for events every millisecond. So the driver is
  // named after the display the environment names, unless SDL's own
  // variable names one, and anything else is a failure to show windows.
  const char* wanted = std::getenv("SDL_VIDEODRIVER");
  std::string driver = wanted && *wanted ? wanted : "";
  if (driver.empty()) {
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    driver = (x && *x) || !(wl && *wl) ? "x11" : "wayland";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.c_str());
  }
  auto where = [] {
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if (x && *x) return std::string("display ") + x;
    if (wl && *wl) return std::string("Wayland display ") + wl;
    return std::string("no display named");
  };
  if (!platform::start_sdl_subsystem(SDL_INIT_VIDEO)) {
    std::lock_guard lock(mutex_);
    failure_ = "cannot open the " + where() + " (" + SDL_GetError() + ")";
    return false;
  }
  const char* got = SDL_GetCurrentVideoDriver();
  if (!got || (!(wanted && *wanted) && (std::strcmp(got, "offscreen") == 0 || std::strcmp(got, "dummy") == 0))) {
    std::lock_guard lock(mutex_);
    failure_ = "cannot open the " + where() + " (SDL took its " + (got ? got : "no") + " video driver)";
    platform::stop_sdl_subsystem(SDL_INIT_VIDEO);
    return false;
  }
  wake_window_ = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
  if (!wake_window_) {
    std::lock_guard lock(mutex_);
    failure_ = std::string("cannot make a window on the ") + where() + " (" + SDL_GetError() + ")";
    platform::stop_sdl_subsystem(SDL_INIT_VIDEO);
    return false;
  }
  return true;
}

void SdlDisplay::window_failed(HWND top_level, const std::string& why) {
  {
    std::lock_guard lock(mutex_);
    if (failure_.empty()) failure_ = why;
  }
  const DWORD owner = GetWindowThreadProcessId(top_level, nullptr);
  if (auto q = owner ? ThreadQueue::of_thread(owner) : nullptr) q->post_quit(1);
}

std::string SdlDisplay::failure() {
  std::lock_guard lock(mutex_);
  return failure_;
}

void SdlDisplay::run() {
  platform::set_thread_name("display");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // Window surfaces are the X server's own images, not textures of a GL
  // renderer: the windows are painted in software anyway, and the software
  // GL (Mesa with its LLVM) cost more CPU per frame than the copy it saved
  // and could still be compiling on this thread when the process exited,
  // crashing it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  keep_x_errors_of_lost_wakeups_harmless();
  if (!start_video()) {
    std::lock_guard lock(mutex_);
    failed_ = true;
    cv_.notify_all();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    wake_event_ = SDL_RegisterEvents(1);
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
      SDL_Rect b;
      if (SDL_GetDisplayBounds(i, &b) == 0) bounds_.push_back(RECT{b.x, b.y, b.x + b.w, b.y + b.h});
    }
    ready_ = true;
    cv_.notify_all();
  }
  SDL_StartTextInput();
  // The X server's own events come too, for the pointer's screen place.
  x11_ = std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0;
  if (x11_) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  for (;;) {
    SDL_Event e;
    const bool got = held_keys_.empty() ? SDL_WaitEvent(&e) != 0 : SDL_WaitEventTimeout(&e, kHeldKeyWaitMs) != 0;
    pass_on_held_keys(SDL_GetTicks());
    if (!got) continue;
    std::deque<Command> batch;
    {
      std::unique_lock lock(mutex_);
      if (stop_) {
        // SDL's event queue and its wake-up of this thread go with the video
        // below: no other thread may be inside SDL_PushEvent then.
        cv_.wait(lock, [this] { return waking_ == 0; });
        break;
      }
      batch.swap(commands_);
    }
    for (auto& c : batch) c();
    if (!batch.empty()) {
      std::lock_guard lock(mutex_);
      done_ += batch.size();
      cv_.notify_all();
    }
    if (e.type != wake_event_) handle_event(&e);
  }
  for (auto& [h, w] : windows_) SDL_DestroyWindow(static_cast<SDL_Window*>(w));
  windows_.clear();
  SDL_DestroyWindow(static_cast<SDL_Window*>(wake_window_));
  wake_window_ = nullptr;
  platform::stop_sdl_subsystem(SDL_INIT_VIDEO);
}

SdlDisplay::Presents::Presents() : damage(cairo_region_create()) {}
SdlDisplay::Presents::~Presents() { cairo_region_destroy(static_cast<cairo_region_t*>(damage)); }

void SdlDisplay::present(HWND top_level, const RECT* damage) {
  std::unique_lock lock(mutex_);
  auto& slot = presents_[top_level];
  if (!slot) slot = std::make_unique<Presents>();
  Presents& p = *slot;
  if (!damage) {
    p.whole = true;
  } else if (!p.whole && damage->right > damage->left && damage->bottom > damage->top) {
    const cairo_rectangle_int_t r{damage->left, damage->top, damage->right - damage->left, damage->bottom - damage->top};
    cairo_region_union_rectangle(static_cast<cairo_region_t*>(p.damage), &r);
  }
  if (p.queued) return;  // the queued draw takes this part too
  if (!enqueue_locked([this, top_level] { draw(top_level); })) {
    presents_.erase(top_level);
    lock.unlock();
    window_failed(top_level, failure());
    return;
  }
  p.queued = true;
  lock.unlock();
  wake();
}

void SdlDisplay::end_joining_locked(HWND top_level) {
  auto it = presents_.find(top_level);
  if (it != presents_.end()) it->second->queued = false;
}

void SdlDisplay::draw(HWND top_level) {
  // A window the program hid stays off the screen whatever draw reaches it
  // afterwards (one queued before the hide, one for an exposure the server
  // reports late): its parts wait, and showing it draws it whole.
  if (hidden_.count(top_level)) return;
  cairo_region_t* damage = nullptr;
  bool whole = false;
  {
    std::lock_guard lock(mutex_);
    auto it = presents_.find(top_level);
    if (it == presents_.end()) return;  // the window went
    Presents& p = *it->second;
    p.queued = false;
    whole = p.whole;
    p.whole = false;
    damage = static_cast<cairo_region_t*>(p.damage);
    p.damage = cairo_region_create();
  }
  struct Release {
    cairo_region_t* r;
    ~Release() { cairo_region_destroy(r); }
  } release{damage};
  RECT r{};
  if (!GetWindowRect(top_level, &r)) return;
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return;
  BYTE alpha = 255;
  if (GetWindowLongPtrA(top_level, GWL_EXSTYLE) & WS_EX_LAYERED) GetLayeredWindowAttributes(top_level, nullptr, &alpha, nullptr);
  auto it = windows_.find(top_level);
  SDL_Window* w = nullptr;
  bool mapped_now = false;
  if (it == windows_.end()) {
    const std::string title = title_of(top_level);
    w = SDL_CreateWindow(title.c_str(), r.left, r.top, width, height, SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (!w) {
      window_failed(top_level, std::string("cannot make a window (") + SDL_GetError() + ")");
      return;
    }
    windows_[top_level] = w;
    by_id_[SDL_GetWindowID(w)] = top_level;
    // What a window manager reads as the window is mapped is set before.
    x11::set_legacy_title(w, title);
    if (HWND owner = GetWindow(top_level, GW_OWNER)) {
      owners_[top_level] = owner;
      auto o = windows_.find(owner);
      if (o != windows_.end()) x11::mark_owned(w, static_cast<SDL_Window*>(o->second));
    }
    SDL_ShowWindow(w);
    whole = true;
    mapped_now = true;
  } else {
    w = static_cast<SDL_Window*>(it->second);
    // A window hidden once and shown again (the main window after a
    // log-in again, a PTT window opened twice) is mapped again by its first
    // draw after the show, all of it.
    if (SDL_GetWindowFlags(w) & SDL_WINDOW_HIDDEN) {
      SDL_ShowWindow(w);
      whole = true;
      mapped_now = true;
    }
  }
  // Made active before it was mapped: it takes the keyboard now. (SDL
  // gives every window it maps the focus when no window manager runs, but
  // one that its closing leaves with none.) A window mapped without
  // activation is not undone here: the activation of the window the
  // program shows with it may be queued right behind, and the desktop's
  // report of a focus given back in between would activate the other.
  if (mapped_now && focus_wanted_ == top_level) give_focus(top_level);
  int cw = 0, ch = 0;
  SDL_GetWindowSize(w, &cw, &ch);
  if (cw != width || ch != height) {
    SDL_SetWindowSize(w, width, height);
    whole = true;
  }
  auto op = opacity_.find(top_level);
  if (op == opacity_.end() || op->second != alpha) {
    SDL_SetWindowOpacity(w, alpha / 255.0f);
    opacity_[top_level] = alpha;
  }
  SDL_Surface* s = SDL_GetWindowSurface(w);
  stop_at_exit_after_driver();
  if (!s) return;
  // The parts to compose and upload, cut to the surface.
  const cairo_rectangle_int_t all{0, 0, s->w, s->h};
  if (whole) {
    cairo_region_destroy(damage);
    damage = release.r = cairo_region_create_rectangle(&all);
  } else {
    cairo_region_intersect_rectangle(damage, &all);
  }
  const int n = cairo_region_num_rectangles(damage);
  if (n == 0) return;
  std::vector<SDL_Rect> rects;
  rects.reserve(static_cast<std::size_t>(n));
  const bool direct = s->format->format == SDL_PIXELFORMAT_ARGB8888 || s->format->format == SDL_PIXELFORMAT_RGB888;
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t c;
    cairo_region_get_rectangle(damage, i, &c);
    const RECT area{c.x, c.y, c.x + c.width, c.y + c.height};
    auto* at = static_cast<std::uint8_t*>(s->pixels) + static_cast<std::size_t>(c.y) * s->pitch + static_cast<std::size_t>(c.x) * 4;
    if (direct) {
      // The window surface holds 32-bit pixels in our order: composed in place.
      if (!compose_window_area(top_level, area, reinterpret_cast<std::uint32_t*>(at), s->pitch / 4)) return;
    } else {
      scratch_.resize(static_cast<std::size_t>(c.width) * c.height);
      if (!compose_window_area(top_level, area, scratch_.data(), c.width)) return;
      at = static_cast<std::uint8_t*>(s->pixels) + static_cast<std::size_t>(c.y) * s->pitch +
           static_cast<std::size_t>(c.x) * s->format->BytesPerPixel;
      SDL_ConvertPixels(c.width, c.height, SDL_PIXELFORMAT_ARGB8888, scratch_.data(), c.width * 4, s->format->format, at,
                        s->pitch);
    }
    rects.push_back(SDL_Rect{c.x, c.y, c.width, c.height});
  }
  SDL_UpdateWindowSurfaceRects(w, rects.data(), static_cast<int>(rects.size()));
}

void SdlDisplay::capture(bool on) {
  {
    std::lock_guard lock(mutex_);
    if (!started_) return;
  }
  // Pointer events keep coming while a window holds the capture, also from
  // outside it (a drag that leaves the window).
  post([on] { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); });
}

void SdlDisplay::visibility(HWND top_level, bool shown) {
  std::unique_lock lock(mutex_);
  // A draw queued before this command may not take the parts presented
  // after it: they get a draw of their own behind it.
  end_joining_locked(top_level);
  if (shown) {
    if (!enqueue_locked([this, top_level] { hidden_.erase(top_level); })) {
      lock.unlock();
      window_failed(top_level, failure());
      return;
    }
    lock.unlock();
    wake();
    present(top_level, nullptr);
    return;
  }
  if (!enqueue_locked([this, top_level] {
        hidden_.insert(top_level);
        auto it = windows_.find(top_level);
        if (it == windows_.end()) return;
        hand_focus_away(top_level, it->second);
        SDL_HideWindow(static_cast<SDL_Window*>(it->second));
      }))
    return;
  lock.unlock();
  wake();
}

void SdlDisplay::moved(HWND top_level) {
  RECT r{};
  if (!GetWindowRect(top_level, &r)) return;
  std::unique_lock lock(mutex_);
  if (!started_) return;
  end_joining_locked(top_level);
  if (!enqueue_locked([this, top_level, r] {
        auto it = windows_.find(top_level);
        if (it == windows_.end()) return;
        auto& in_flight = moves_in_flight_[top_level];
        in_flight.push_back(POINT{r.left, r.top});
        if (in_flight.size() > kMovesInFlight) in_flight.pop_front();
        SDL_SetWindowPosition(static_cast<SDL_Window*>(it->second), r.left, r.top);
      }))
    return;
  lock.unlock();
  wake();
}

void SdlDisplay::titled(HWND top_level) {
  std::unique_lock lock(mutex_);
  if (!started_) return;
  end_joining_locked(top_level);
  // The text is read when the command runs: the last of several changes
  // wins whatever order they were queued in, and a window made meanwhile
  // took the newest text already.
  if (!enqueue_locked([this, top_level] {
        auto it = windows_.find(top_level);
        if (it == windows_.end()) return;
        const std::string title = title_of(top_level);
        SDL_SetWindowTitle(static_cast<SDL_Window*>(it->second), title.c_str());
        x11::set_legacy_title(static_cast<SDL_Window*>(it->second), title);
      }))
    return;
  lock.unlock();
  wake();
}

void SdlDisplay::gone(HWND top_level) {
  std::unique_lock lock(mutex_);
  if (!started_) return;
  // The window's buffers go now; a present racing with the window's end may
  // leave one behind, which the display thread drops below.
  presents_.erase(top_level);
  if (!enqueue_locked([this, top_level] {
        {
          std::unique_lock held(mutex_);
          presents_.erase(top_level);
          // SDL wakes this thread through its newest window, which a waker
          // that came in while this thread still waited may be using now:
          // the window is destroyed once no waker is left. Later ones find
          // no window to wake through, as this thread is not waiting.
          cv_.wait(held, [this] { return waking_ == 0; });
        }
        hidden_.erase(top_level);
        auto it = windows_.find(top_level);
        if (it == windows_.end()) return;
        auto* w = static_cast<SDL_Window*>(it->second);
        hand_focus_away(top_level, w);
        if (focus_wanted_ == top_level) focus_wanted_ = nullptr;
        owners_.erase(top_level);
        opacity_.erase(top_level);
        moves_in_flight_.erase(top_level);
        by_id_.erase(SDL_GetWindowID(w));
        SDL_DestroyWindow(w);
        windows_.erase(it);
      }))
    return;
  lock.unlock();
  wake();
}

void SdlDisplay::activated(HWND top_level) {
  std::unique_lock lock(mutex_);
  if (!started_) return;
  const std::uint64_t number = ++activations_asked_;
  if (!enqueue_locked([this, top_level, number] {
        activations_done_ = number;
        focus_wanted_ = top_level;
        give_focus(top_level);
      }))
    return;
  lock.unlock();
  wake();
}

bool SdlDisplay::report_current(std::uint64_t stamp) {
  std::lock_guard lock(mutex_);
  return activations_asked_ <= stamp;
}

void SdlDisplay::give_focus(HWND top_level) {
  if (!x11_ || hidden_.count(top_level)) return;
  auto it = windows_.find(top_level);
  if (it == windows_.end()) return;
  auto* w = static_cast<SDL_Window*>(it->second);
  if (SDL_GetWindowFlags(w) & SDL_WINDOW_HIDDEN) return;
  x11::give_input_focus(w);
}

void SdlDisplay::hand_focus_away(HWND top_level, void* window) {
  if (!x11_ || !x11::holds_input_focus(static_cast<SDL_Window*>(window))) return;
  HWND next = focus_wanted_;
  if (!next || next == top_level) {
    auto o = owners_.find(top_level);
    next = o == owners_.end() ? nullptr : o->second;
  }
  if (next && next != top_level) give_focus(next);
}

std::vector<RECT> SdlDisplay::bounds() {
  std::lock_guard lock(mutex_);
  if (!start_locked()) return {};
  return bounds_;
}

bool SdlDisplay::flush(std::uint32_t real_timeout_ms) {
  std::unique_lock lock(mutex_);
  if (!started_ || failed_) return !started_;
  const std::uint64_t target = posted_;
  return cv_.wait_for(lock, std::chrono::milliseconds(real_timeout_ms), [&] { return done_ >= target || stop_; });
}

std::uint64_t SdlDisplay::native_window(HWND top_level) {
  // Shared with the command, which may run after this call gave up waiting.
  struct Answer {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::uint64_t id = 0;
  };
  auto answer = std::make_shared<Answer>();
  if (!post([this, top_level, answer] {
        auto it = windows_.find(top_level);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        std::uint64_t found = 0;
        if (it != windows_.end() && SDL_GetWindowWMInfo(static_cast<SDL_Window*>(it->second), &info) &&
            info.subsystem == SDL_SYSWM_X11)
          found = static_cast<std::uint64_t>(info.info.x11.window);
        std::lock_guard lock(answer->m);
        answer->id = found;
        answer->done = true;
        answer->cv.notify_all();
      }))
    return 0;
  std::unique_lock lock(answer->m);
  answer->cv.wait_for(lock, std::chrono::seconds(5), [&] { return answer->done; });
  return answer->done ? answer->id : 0;
}

void SdlDisplay::deliver_key(UINT vk, int scan, bool up, bool repeat, bool alt, HWND window) {
  {
    std::lock_guard lock(state().mutex);
    BYTE& k = state().keys[vk];
    if (up) {
      k &= ~0x80;
    } else if (!repeat) {
      k = static_cast<BYTE>((k ^ 1) | 0x80);  // bit 0 toggles, as for lock keys
    }
  }
  // The queue the key waits in; its window is the focus when it is taken.
  HWND carrier = keyboard_target();
  if (!carrier) carrier = window;
  if (!carrier) return;
  const UINT msg = alt ? (up ? WM_SYSKEYUP : WM_SYSKEYDOWN) : (up ? WM_KEYUP : WM_KEYDOWN);
  const auto scan_code = static_cast<unsigned>(scan);
  PostMessageA(carrier, kRawKeyMessage, pack_raw_key(msg, vk), key_message_lparam(scan_code, repeat, up));
  // Keys that produce control characters give no text input event.
  if (!up && (vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK || vk == VK_TAB))
    PostMessageA(carrier, kRawKeyMessage, pack_raw_key(WM_CHAR, vk), key_message_lparam(scan_code, repeat, false));
}

void SdlDisplay::pass_on_held_keys(std::uint32_t now) {
  for (auto it = held_keys_.begin(); it != held_keys_.end();) {
    if (now - it->since <= kHeldKeyMs) {
      ++it;
      continue;
    }
    deliver_key(it->vk, it->scan, true, false, it->alt);
    it = held_keys_.erase(it);
  }
}

POINT SdlDisplay::pointer_on_screen(HWND top_level, int x, int y) {
  if (pointer_root_known_) {
    pointer_root_known_ = false;
    return pointer_root_;
  }
  if (x11_) {
    // An event SDL made of no pointer event of the server's: where the
    // pointer is now.
    int sx = 0, sy = 0;
    SDL_GetGlobalMouseState(&sx, &sy);
    return POINT{sx, sy};
  }
  // Elsewhere only the window's place in the table is known.
  RECT r{};
  GetWindowRect(top_level, &r);
  return POINT{r.left + x, r.top + y};
}

void SdlDisplay::handle_event(const void* raw) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
  auto window_of = [this](std::uint32_t id) -> HWND {
    auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : it->second;
  };
  auto post_mouse = [this](HWND top, int x, int y, RawMouse kind, int wheel) {
    if (!IsWindow(top)) return;
    const POINT screen = pointer_on_screen(top, x, y);
    // The display put the event in the window it shows on top at that
    // point: the input goes there, whatever order the window table keeps
    // (activating a window does not restack the display's windows).
    HWND target = window_from_point_in(top, screen);
    if (!target) target = top;
    // A capture is applied as its thread reads the input (cook_input), in
    // the input's order: the capture of now may be one that the input
    // before this ends (a caption drag the release still in the queue ends),
    // and a click that came after that release belongs where it was made.
    // Only a window of another thread that holds the mouse takes it here,
    // through its own thread's queue.
    HWND capture = GetCapture();
    if (capture && GetWindowThreadProcessId(capture, nullptr) != GetWindowThreadProcessId(target, nullptr))
      target = capture;
    const Uint32 b = SDL_GetMouseState(nullptr, nullptr);
    WPARAM buttons = ((b & SDL_BUTTON_LMASK) ? MK_LBUTTON : 0) | ((b & SDL_BUTTON_RMASK) ? MK_RBUTTON : 0) |
                     ((b & SDL_BUTTON_MMASK) ? MK_MBUTTON : 0);
    const SDL_Keymod mod = SDL_GetModState();
    if (mod & KMOD_SHIFT) buttons |= MK_SHIFT;
    if (mod & KMOD_CTRL) buttons |= MK_CONTROL;
    PostMessageA(target, kRawMouseMessage, pack_raw_mouse(kind, buttons, wheel), MAKELPARAM(screen.x, screen.y));
  };
  switch (e.type) {
    case SDL_MOUSEMOTION:
      if (HWND h = window_of(e.motion.windowID)) post_mouse(h, e.motion.x, e.motion.y, RawMouse::kMove, 0);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      HWND h = window_of(e.button.windowID);
      if (!h) break;
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      // Which presses pair into double clicks the window layer decides, with
      // a desktop's area (SDL's own is 32 pixels wide).
      RawMouse kind = down ? RawMouse::kLeftDown : RawMouse::kLeftUp;
      if (e.button.button == SDL_BUTTON_RIGHT) kind = down ? RawMouse::kRightDown : RawMouse::kRightUp;
      if (e.button.button == SDL_BUTTON_MIDDLE) kind = down ? RawMouse::kMiddleDown : RawMouse::kMiddleUp;
      post_mouse(h, e.button.x, e.button.y, kind, 0);
      break;
    }
    case SDL_MOUSEWHEEL: {
      HWND h = window_of(e.wheel.windowID);
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      if (h) post_mouse(h, x, y, RawMouse::kWheel, e.wheel.y * WHEEL_DELTA);
      break;
    }
    case SDL_SYSWMEVENT: {
      if (!e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) break;
#if defined(SDL_VIDEO_DRIVER_X11)
      const XEvent& x = e.syswm.msg->msg.x11.event;
      if (x.type == MotionNotify) pointer_root_ = POINT{x.xmotion.x_root, x.xmotion.y_root};
      else if (x.type == ButtonPress || x.type == ButtonRelease) pointer_root_ = POINT{x.xbutton.x_root, x.xbutton.y_root};
      else if (x.type == EnterNotify || x.type == LeaveNotify) pointer_root_ = POINT{x.xcrossing.x_root, x.xcrossing.y_root};
      else break;
      pointer_root_known_ = true;
#endif
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool up = e.type == SDL_KEYUP;
      const UINT vk = virtual_key_of(e.key.keysym.sym);
      if (!vk) break;
      const int scan = static_cast<int>(e.key.keysym.scancode);
      const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
      // A release SDL makes because its window lost the keyboard focus is
      // held back for a moment (see held_keys_).
      if (up && e.key.repeat == 0 && window_event_queued_before_key(e.key.windowID, SDL_WINDOWEVENT_FOCUS_LOST, scan)) {
        held_keys_.push_back({scan, vk, alt, e.key.timestamp});
        break;
      }
      bool repeat = e.key.repeat != 0;
      auto held = std::find_if(held_keys_.begin(), held_keys_.end(), [scan](const HeldKey& h) { return h.scan == scan; });
      if (held != held_keys_.end()) {
        const HeldKey key = *held;
        held_keys_.erase(held);
        if (!up && !repeat && e.key.timestamp - key.since <= kHeldKeyMs) repeat = true;  // the same hold
        else if (!up) deliver_key(key.vk, key.scan, true, false, key.alt);
      }
      deliver_key(vk, scan, up, repeat, alt, window_of(e.key.windowID));
      break;
    }
    case SDL_TEXTINPUT: {
      HWND target = keyboard_target();
      HWND carrier = target ? target : window_of(e.text.windowID);
      if (!carrier) break;
      auto ansi = platform::convert(e.text.text, CP_UTF8, CP_ACP);
      if (!ansi) break;
      if (target) {
        // The composition, if one was under way, ends with its result.
        set_ime_composition(reinterpret_cast<std::uintptr_t>(target), "");
        PostMessageA(target, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
      }
      // The characters follow their keys to the focus of when they are taken.
      for (unsigned char c : *ansi) PostMessageA(carrier, kRawKeyMessage, pack_raw_key(WM_CHAR, c), 1);
      break;
    }
    case SDL_TEXTEDITING: {
      // An input method composing: the text shows at the caret of the focus
      // window until the result arrives as text input.
      HWND target = keyboard_target();
      if (!target) break;
      auto ansi = platform::convert(e.edit.text, CP_UTF8, CP_ACP);
      set_ime_composition(reinterpret_cast<std::uintptr_t>(target), ansi ? *ansi : std::string());
      PostMessageA(target, WM_IME_COMPOSITION, 0, GCS_COMPSTR);
      break;
    }
    case SDL_WINDOWEVENT: {
      HWND h = window_of(e.window.windowID);
      if (!h) break;
      if (e.window.event == SDL_WINDOWEVENT_MOVED) {
        const POINT at{e.window.data1, e.window.data2};
        auto& in_flight = moves_in_flight_[h];
        auto ours = std::find_if(in_flight.begin(), in_flight.end(),
                                 [at](const POINT& p) { return p.x == at.x && p.y == at.y; });
        if (ours != in_flight.end()) {
          // The server placed the window where we sent it, some moves ago
          // perhaps: the later ones are still to be reported.
          in_flight.erase(in_flight.begin(), ours + 1);
          break;
        }
        in_flight.clear();
        RECT r{};
        GetWindowRect(h, &r);
        if (r.left != at.x || r.top != at.y)
          SetWindowPos(h, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        PostMessageA(h, WM_CLOSE, 0, 0);
      } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        // The desktop gave the window the keyboard focus: it becomes the
        // active window. A report that a later focus change overtook is
        // stale and left out.
        // The program may also have moved the focus on since (SDL learns of
        // that later): the X server says where it is now. The report is
        // stamped with the activations carried out so far (plus one: 0 is
        // no stamp), so that one the program asks for before it is taken
        // wins over it.
        SDL_Window* focused = SDL_GetKeyboardFocus();
        if (focused && SDL_GetWindowID(focused) == e.window.windowID &&
            (!x11_ || x11::holds_input_focus(focused)))
          PostMessageA(h, kSystemActivate, static_cast<WPARAM>(activations_done_ + 1), 0);
      } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
        // The server lost part of the window's picture (a window over it
        // went away): the surface still holds all of it, children
        // included, so it goes to the screen again as it is. A repaint of
        // the window alone would leave the parts under its children (it
        // clips them) showing the window that went away.
        present(h, nullptr);
      }
      break;
    }
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE: sdl_drop_event(&e, window_of(e.drop.windowID)); break;
    default: break;
  }
}

}  // namespace platform::ui
