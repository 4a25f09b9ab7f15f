// A parent window for control tests that records the notifications its
// controls send (WM_COMMAND, WM_NOTIFY, scroll and owner-draw messages),
// copied out while the message is handled.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/ui/controls/commctrl.h"
#include "platform/ui/tests/test_window.h"
#include "platform/ui/window_table.h"

namespace platform::ui::testing {

// Holds plain values, not the message's structures, which are valid only while the message is
// handled.
struct Note {
  UINT msg;
  UINT code;  // notification code, scroll code, or DRAWITEMSTRUCT state
  int id;
  HWND from;
  int a = 0;  // item / position / stage
  int b = 0;  // sub-item / new state
};

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback holds this fixture's pointer, so the window must not outlive the fixture;
    // TearDown destroys it.
    host_ = TestWindows::get().create(
        [this](HWND, UINT msg, WPARAM wp, LPARAM lp, bool& handled) -> LRESULT { return record(msg, wp, lp, handled); },
        WS_POPUP | WS_VISIBLE, nullptr, 10, 10, 400, 300);
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override {
    // The key table is shared by the tests, so a modifier left down would change the next one.
    set_key(VK_SHIFT, false);
    set_key(VK_CONTROL, false);
    DestroyWindow(host_);
  }

  // For a child window the menu argument of CreateWindowExA carries the control id.
  HWND make(const char* cls, const char* text, DWORD style, int x, int y, int w, int h, int id) {
    return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, host_,
                           reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
  }

  // Leaves handled alone except for WM_DRAWITEM, and for WM_NOTIFY when a test has set on_notify_.
  LRESULT record(UINT msg, WPARAM wp, LPARAM lp, bool& handled) {
    switch (msg) {
      case WM_COMMAND: notes_.push_back({msg, HIWORD(wp), LOWORD(wp), reinterpret_cast<HWND>(lp)}); break;
      case WM_HSCROLL:
      case WM_VSCROLL:
        // The cast to short restores the sign: a position word of 0xFFFF is recorded as -1.
        notes_.push_back({msg, LOWORD(wp), 0, reinterpret_cast<HWND>(lp), static_cast<short>(HIWORD(wp))});
        break;
      case WM_DRAWITEM: {
        auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
        // itemState goes in as the code, so notes() can't filter drawings by a notification code.
        notes_.push_back({msg, d->itemState, static_cast<int>(d->CtlID), d->hwndItem, static_cast<int>(d->itemID)});
        handled = true;
        return TRUE;
      }
      case WM_NOTIFY: {
        auto* h = reinterpret_cast<NMHDR*>(lp);
        Note n{msg, h->code, static_cast<int>(h->idFrom), h->hwndFrom};
        // The notification code decides which larger structure lParam points to, so each cast
        // belongs under its own codes. Other codes leave a and b at 0.
        if (h->code == LVN_ITEMCHANGED || h->code == LVN_COLUMNCLICK) {
          auto* lv = reinterpret_cast<NMLISTVIEW*>(lp);
          n.a = h->code == LVN_COLUMNCLICK ? lv->iSubItem : lv->iItem;
          n.b = static_cast<int>(lv->uNewState);
        } else if (h->code == NM_CLICK || h->code == NM_DBLCLK) {
          n.a = reinterpret_cast<NMITEMACTIVATE*>(lp)->iItem;
          n.b = reinterpret_cast<NMITEMACTIVATE*>(lp)->iSubItem;
        } else if (h->code == NM_CUSTOMDRAW) {
          auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(lp);
          n.a = static_cast<int>(cd->nmcd.dwDrawStage);
          n.b = static_cast<int>(cd->nmcd.dwItemSpec);
        } else if (h->code == EN_LINK) {
          auto* l = reinterpret_cast<ENLINK*>(lp);
          n.a = l->chrg.cpMin;
          n.b = l->chrg.cpMax;
          n.code = EN_LINK;
          // Keeps the mouse message behind each link notification, as Note has no field for it.
          link_msgs_.push_back(l->msg);
        }
        notes_.push_back(n);
        // Runs after the note is stored, so a callback already finds it in notes_. Its result
        // becomes the answer to the control, for example non-zero to refuse TCN_SELCHANGING.
        if (on_notify_) {
          handled = true;
          return on_notify_(h);
        }
        break;
      }
      default: break;
    }
    return 0;
  }

  // Returns copies in the order of arrival, unaffected by a later clear of notes_.
  std::vector<Note> notes(UINT msg, UINT code) const {
    std::vector<Note> out;
    for (const auto& n : notes_)
      if (n.msg == msg && n.code == code) out.push_back(n);
    return out;
  }

  static void set_key(UINT vk, bool down) {
    // The table is shared window-system state, so it is changed under its mutex. The high bit,
    // 0x80, marks a key as down.
    std::lock_guard lock(state().mutex);
    state().keys[vk] = down ? 0x80 : 0;
  }
  // Coordinates are relative to the window's client area. The messages are sent, not posted, so
  // the control has handled them on return.
  static void click(HWND w, int x, int y) {
    SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }
  static void key(HWND w, UINT vk) {
    SendMessageA(w, WM_KEYDOWN, vk, 0);
    SendMessageA(w, WM_KEYUP, vk, 0);
  }
  static void type(HWND w, const char* s) {
    // The cast keeps characters above 127 positive where char is signed: 0xE9 is sent as 233.
    for (; *s; ++s) SendMessageA(w, WM_CHAR, static_cast<unsigned char>(*s), 1);
  }
  static std::string text_of(HWND w) {
    // Longer texts are cut to 511 characters plus the terminator.
    char buf[512] = {};
    GetWindowTextA(w, buf, sizeof(buf));
    return buf;
  }
  // Handles what is queued, including messages posted meanwhile, and returns once the queue is
  // empty instead of waiting.
  static void pump() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }

  HWND host_ = nullptr;
  std::vector<Note> notes_;
  std::vector<UINT> link_msgs_;
  // Optional; while it is empty, notifications are only recorded.
  std::function<LRESULT(NMHDR*)> on_notify_;
};

}  // namespace platform::ui::testing
