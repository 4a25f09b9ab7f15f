// A window class for tests whose procedure hands every message to a
// per-window handler and records what it saw.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/ui/window.h"

namespace platform::ui::testing {

using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, bool& handled)>;

struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};

class TestWindows {
 public:
  static TestWindows& get();
  // A window of the test class; handler may be empty.
  HWND create(Handler handler = {}, DWORD style = WS_OVERLAPPED, HWND parent = nullptr, int x = 0, int y = 0,
              int w = 100, int h = 80, DWORD ex_style = 0);
  std::vector<Seen> seen(HWND hwnd, UINT msg) const;
  std::vector<UINT> sequence(HWND hwnd) const;
  void clear();
  static LRESULT proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 private:
  mutable std::mutex mutex_;
  std::map<HWND, Handler> handlers_;
  std::vector<Seen> log_;
};

}  // namespace platform::ui::testing
