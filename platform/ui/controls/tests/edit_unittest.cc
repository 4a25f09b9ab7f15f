// The edit control and the rich-edit subset as windows: keyboard input,
// notifications to the parent, clipboard, password text, composition, the
// scroll state, coloured runs and link notifications.
#include <cstring>

#include "platform/ui/controls/clipboard.h"
#include "platform/ui/controls/tests/control_test.h"

namespace platform::ui::testing {
namespace {

constexpr int kEdit = 100;

class EditTest : public ControlTest {};

TEST_F(EditTest, TypingChangesTextAndNotifiesParent) {
  HWND e = make(WC_EDITA, "", WS_TABSTOP | ES_AUTOHSCROLL, 5, 5, 200, 22, kEdit);
  SetFocus(e);
  notes_.clear();
  type(e, "hi!");
  EXPECT_EQ(text_of(e), "hi!");
  EXPECT_EQ(notes(WM_COMMAND, EN_CHANGE).size(), 3u);
  EXPECT_EQ(notes(WM_COMMAND, EN_CHANGE)[0].id, kEdit);
  EXPECT_EQ(notes(WM_COMMAND, EN_CHANGE)[0].from, e);
  EXPECT_TRUE(SendMessageA(e, EM_GETMODIFY, 0, 0));
}

TEST_F(EditTest, ShiftArrowsSelectAndTypingReplaces) {
  HWND e = make(WC_EDITA, "abcdef", 0, 5, 5, 200, 22, kEdit);
  SetFocus(e);
  SendMessageA(e, EM_SETSEL, 6, 6);
  set_key(VK_SHIFT, true);
  key(e, VK_LEFT);
  key(e, VK_LEFT);
  set_key(VK_SHIFT, false);
  DWORD s = 0, t = 0;
  SendMessageA(e, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&t));
  EXPECT_EQ(s, 4u);
  EXPECT_EQ(t, 6u);
  EXPECT_EQ(SendMessageA(e, EM_GETSEL, 0, 0), MAKELPARAM(4, 6));
  type(e, "Z");
  EXPECT_EQ(text_of(e), "abcdZ");
}

TEST_F(EditTest, SetTextNotifiesWithoutMarkingModified) {
  HWND e = make(WC_EDITA, "", 0, 5, 5, 200, 22, kEdit);
  notes_.clear();
  SetWindowTextA(e, "set");
  EXPECT_EQ(text_of(e), "set");
  EXPECT_EQ(GetWindowTextLengthA(e), 3);
  EXPECT_EQ(notes(WM_COMMAND, EN_CHANGE).size(), 1u);
  EXPECT_FALSE(SendMessageA(e, EM_GETMODIFY, 0, 0));
}

TEST_F(EditTest, LimitTextReportsMaxText) {
  HWND e = make(WC_EDITA, "", 0, 5, 5, 200, 22, kEdit);
  SendMessageA(e, EM_LIMITTEXT, 4, 0);
  notes_.clear();
  type(e, "abcdef");
  EXPECT_EQ(text_of(e), "abcd");
  EXPECT_EQ(notes(WM_COMMAND, EN_MAXTEXT).size(), 2u);
}

TEST_F(EditTest, PasswordShowsMaskButKeepsText) {
  // The plain edit takes the password style on one line only; the rich
  // edit whatever its line style.
  struct Case {
    const char* cls;
    DWORD style;
    char mask;
  } cases[] = {
      {WC_EDITA, 0, '*'},
      {WC_EDITA, ES_MULTILINE, 0},
      {RICHEDIT_CLASSA, 0, '*'},
      {RICHEDIT_CLASSA, ES_MULTILINE, '*'},
  };
  for (const Case& c : cases) {
    HWND e = make(c.cls, "", ES_PASSWORD | c.style, 5, 5, 200, 22, kEdit);
    EXPECT_EQ(SendMessageA(e, EM_GETPASSWORDCHAR, 0, 0), c.mask) << c.cls << " " << c.style;
    type(e, "secret");
    EXPECT_EQ(text_of(e), "secret");
    if (c.mask) {
      // Copying a password field gives nothing away.
      clipboard_set_text("before");
      SendMessageA(e, EM_SETSEL, 0, -1);
      SendMessageA(e, WM_COPY, 0, 0);
      EXPECT_EQ(clipboard_text(), "before") << c.cls << " " << c.style;
    }
    DestroyWindow(e);
  }
}

TEST_F(EditTest, CutCopyPasteThroughTheClipboard) {
  HWND e = make(WC_EDITA, "one two", 0, 5, 5, 200, 22, kEdit);
  SetFocus(e);
  SendMessageA(e, EM_SETSEL, 0, 4);
  set_key(VK_CONTROL, true);
  key(e, 'X');
  set_key(VK_CONTROL, false);
  EXPECT_EQ(clipboard_text(), "one ");
  EXPECT_EQ(text_of(e), "two");
  SendMessageA(e, EM_SETSEL, 3, 3);
  SendMessageA(e, WM_PASTE, 0, 0);
  EXPECT_EQ(text_of(e), "twoone ");
  // Ctrl+letters reach WM_CHAR as control characters and are not typed.
  SendMessageA(e, WM_CHAR, 0x16, 1);
  EXPECT_EQ(text_of(e), "twoone ");
}

TEST_F(EditTest, ReadOnlyEditIgnoresTyping) {
  HWND e = make(WC_EDITA, "fixed", ES_READONLY, 5, 5, 200, 22, kEdit);
  type(e, "x");
  key(e, VK_DELETE);
  EXPECT_EQ(text_of(e), "fixed");
  SendMessageA(e, EM_SETREADONLY, FALSE, 0);
  SendMessageA(e, EM_SETSEL, 5, 5);
  type(e, "!");
  EXPECT_EQ(text_of(e), "fixed!");
}

TEST_F(EditTest, CompositionIsShownNotTypedUntilTheResult) {
  HWND e = make(WC_EDITA, "", 0, 5, 5, 200, 22, kEdit);
  SetFocus(e);
  set_ime_composition(reinterpret_cast<std::uintptr_t>(e), "\xea\xb0");
  SendMessageA(e, WM_IME_COMPOSITION, 0, GCS_COMPSTR);
  EXPECT_EQ(text_of(e), "");
  SendMessageA(e, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
  EXPECT_EQ(ime_composition(reinterpret_cast<std::uintptr_t>(e)), "");
  type(e, "\xea\xb0\x80");
  EXPECT_EQ(text_of(e), "\xea\xb0\x80");
}

TEST_F(EditTest, MultilineScrollStateFollowsLines) {
  HWND e = make(WC_EDITA, "", ES_MULTILINE | WS_VSCROLL, 5, 5, 200, 60, kEdit);
  std::string text;
  for (int i = 0; i < 20; ++i) text += "line " + std::to_string(i) + "\r\n";
  SetWindowTextA(e, text.c_str());
  EXPECT_EQ(SendMessageA(e, EM_GETLINECOUNT, 0, 0), 21);
  SCROLLINFO si{sizeof(si), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(e, SB_VERT, &si));
  EXPECT_EQ(si.nMax, 20);
  EXPECT_GT(si.nPage, 0u);
  EXPECT_EQ(si.nPos, 0);
  notes_.clear();
  SendMessageA(e, WM_VSCROLL, SB_LINEDOWN, 0);
  SendMessageA(e, EM_LINESCROLL, 0, 2);
  EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 3);
  EXPECT_EQ(GetScrollPos(e, SB_VERT), 3);
  EXPECT_EQ(notes(WM_COMMAND, EN_VSCROLL).size(), 2u);
}

class RichEditTest : public ControlTest {
 protected:
  HWND rich() {
    HWND r = make(RICHEDIT_CLASSA, "", ES_MULTILINE | ES_READONLY | WS_VSCROLL, 5, 5, 300, 120, kEdit);
    SendMessageA(r, EM_SETEVENTMASK, 0, ENM_LINK | ENM_CHANGE);
    return r;
  }
  // Appends text at the end in a colour, as the chat log does.
  static void append(HWND r, const char* text, COLORREF color, bool link) {
    const auto end = static_cast<LONG>(GetWindowTextLengthA(r));
    CHARRANGE at{end, end};
    SendMessageA(r, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&at));
    CHARFORMAT2A cf{};
    cf.cbSize = sizeof(cf);
    cf.dwMask = CFM_COLOR | CFM_LINK | CFM_SIZE;
    cf.crTextColor = color;
    cf.dwEffects = link ? CFE_LINK : 0;
    cf.yHeight = 180;
    SendMessageA(r, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    SendMessageA(r, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  }
};

TEST_F(RichEditTest, RunsKeepTheirFormat) {
  HWND r = rich();
  append(r, "plain ", RGB(0, 0, 0), false);
  append(r, "blue", RGB(0, 0, 255), false);
  EXPECT_EQ(text_of(r), "plain blue");
  CHARRANGE second{6, 10};
  SendMessageA(r, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&second));
  CHARFORMAT2A cf{};
  cf.cbSize = sizeof(cf);
  SendMessageA(r, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  EXPECT_EQ(cf.crTextColor, RGB(0, 0, 255));
  EXPECT_EQ(cf.yHeight, 180);
  char sel[32] = {};
  EXPECT_EQ(SendMessageA(r, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(sel)), 4);
  EXPECT_STREQ(sel, "blue");
}

TEST_F(RichEditTest, ClickOnALinkNotifiesItsRange) {
  HWND r = rich();
  append(r, "Kim(7) \n", RGB(255, 255, 255), true);
  append(r, "Lee(8) \n", RGB(255, 0, 84), false);
  notes_.clear();
  on_notify_ = [](NMHDR*) -> LRESULT { return 0; };
  RECT fr{};
  SendMessageA(r, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&fr));
  SendMessageA(r, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(fr.left + 3, fr.top + 3));
  const auto links = notes(WM_NOTIFY, EN_LINK);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].a, 0);
  EXPECT_EQ(links[0].b, 8);
  EXPECT_EQ(link_msgs_.back(), WM_LBUTTONDOWN);
  // The second line is no link: nothing is sent.
  const LRESULT second = SendMessageA(r, EM_POSFROMCHAR, 9, 0);
  notes_.clear();
  SendMessageA(r, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(GET_X_LPARAM(second) + 3, GET_Y_LPARAM(second) + 3));
  EXPECT_TRUE(notes(WM_NOTIFY, EN_LINK).empty());
}

// The chat log's way of appending a line: caret at the end, the format
// found there with a new colour, the text, then scrolled by the lines added.
TEST_F(RichEditTest, AppendedLinesTakeTheFormatAtTheEnd) {
  HWND r = rich();
  append(r, "first", RGB(1, 2, 3), false);
  const auto end = static_cast<LONG>(GetWindowTextLengthA(r));
  CHARRANGE at{end, end};
  SendMessageA(r, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&at));
  CHARFORMAT2A cf{};
  cf.cbSize = sizeof(cf);
  SendMessageA(r, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  EXPECT_EQ(cf.crTextColor, RGB(1, 2, 3));  // the text before the caret
  const LRESULT lines_before = SendMessageA(r, EM_GETLINECOUNT, 0, 0);
  cf.dwMask = CFM_COLOR | CFM_SIZE | CFM_BOLD | CFM_UNDERLINE;
  cf.dwEffects = 0;
  cf.crTextColor = RGB(65, 105, 225);
  cf.yHeight = 180;
  SendMessageA(r, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  SendMessageA(r, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\nsecond"));
  EXPECT_EQ(SendMessageA(r, EM_GETLINECOUNT, 0, 0), lines_before + 1);
  CHARRANGE word{7, 9};
  SendMessageA(r, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&word));
  SendMessageA(r, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  EXPECT_EQ(cf.crTextColor, RGB(65, 105, 225));
  CHARRANGE old_word{0, 2};
  SendMessageA(r, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&old_word));
  SendMessageA(r, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  EXPECT_EQ(cf.crTextColor, RGB(1, 2, 3));
}

TEST_F(RichEditTest, LongLinesWrapAtWordsAndCountAsLines) {
  HWND r = make(RICHEDIT_CLASSA, "", ES_MULTILINE, 5, 5, 120, 200, kEdit);
  const std::string text = "the quick brown fox jumps over the lazy dog again and again";
  SetWindowTextA(r, text.c_str());
  const auto count = SendMessageA(r, EM_GETLINECOUNT, 0, 0);
  EXPECT_GT(count, 2);
  for (LRESULT line = 1; line < count; ++line) {
    const auto start = static_cast<std::size_t>(SendMessageA(r, EM_LINEINDEX, static_cast<WPARAM>(line), 0));
    ASSERT_LT(start, text.size());
    EXPECT_EQ(text[start - 1], ' ') << line;  // each shown line starts a word
    EXPECT_EQ(SendMessageA(r, EM_LINEFROMCHAR, start, 0), line);
  }
  // An edit that scrolls horizontally keeps one line.
  HWND e = make(WC_EDITA, text.c_str(), ES_MULTILINE | ES_AUTOHSCROLL, 5, 5, 120, 200, kEdit + 1);
  EXPECT_EQ(SendMessageA(e, EM_GETLINECOUNT, 0, 0), 1);
}

// A formatting rectangle set while the log was empty, with a margin kept
// from the right edge, keeps that margin once enough lines bring up the
// vertical scroll bar: a word longer than a line (a run of digits, which
// wraps by the character) ends each line left of the bar, not under it.
TEST_F(RichEditTest, LinesWrapWithinTheWidthLeftOfTheScrollBar) {
  HWND r = rich();
  RECT client{};
  GetClientRect(r, &client);
  RECT format{};
  SendMessageA(r, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  constexpr int kMargin = 10;
  format.left += 30;
  format.top += 10;
  format.right -= kMargin;
  SendMessageA(r, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&format));
  const LONG margin_from_client = client.right - format.right;
  append(r, std::string(300, '7').c_str(), RGB(0, 0, 0), false);
  RECT with_bar{};
  GetClientRect(r, &with_bar);
  ASSERT_LT(with_bar.right, client.right) << "the scroll bar did not come up";
  const auto count = static_cast<int>(SendMessageA(r, EM_GETLINECOUNT, 0, 0));
  ASSERT_GT(count, 3);
  const int digit = GET_X_LPARAM(SendMessageA(r, EM_POSFROMCHAR, 1, 0)) - GET_X_LPARAM(SendMessageA(r, EM_POSFROMCHAR, 0, 0));
  ASSERT_GT(digit, 0);
  for (int line = 0; line + 1 < count; ++line) {
    const auto next = static_cast<WPARAM>(SendMessageA(r, EM_LINEINDEX, static_cast<WPARAM>(line + 1), 0));
    const int last_right = GET_X_LPARAM(SendMessageA(r, EM_POSFROMCHAR, next - 1, 0)) + digit;
    EXPECT_LE(last_right, with_bar.right - margin_from_client) << "line " << line << " runs under the scroll bar";
    // Filled to the width there is: one more digit would not fit.
    EXPECT_GT(last_right + digit, with_bar.right - margin_from_client) << "line " << line << " wraps early";
  }
  // The rectangle the log reports is the one it wraps in.
  RECT now{};
  SendMessageA(r, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&now));
  EXPECT_EQ(now.right, with_bar.right - margin_from_client);
  EXPECT_EQ(now.left, format.left);
}

TEST_F(RichEditTest, ChangeNotificationOnlyWithTheEventMask) {
  HWND r = make(RICHEDIT_CLASSA, "", ES_MULTILINE, 5, 5, 300, 120, kEdit);
  notes_.clear();
  SendMessageA(r, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("a"));
  EXPECT_TRUE(notes(WM_COMMAND, EN_CHANGE).empty());
  SendMessageA(r, EM_SETEVENTMASK, 0, ENM_CHANGE);
  SendMessageA(r, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("b"));
  EXPECT_EQ(notes(WM_COMMAND, EN_CHANGE).size(), 1u);
}

// Backspace and Delete widen an empty selection by one character inside the
// control; the per-character formats must follow the text through that.
// "abcdef" is laid down as red "abc" and blue "def"; `runs` names the colour
// of each character left ('R', 'B', '?' for typed text), and a plain edit
// takes the same keys for the text alone.
TEST_F(RichEditTest, DeletingAndTypingOverKeepTheFormatsInStep) {
  struct Case {
    const char* name;
    int sel_start, sel_end;
    enum { kBackspace, kDelete, kTypeX } key;
    const char* text;
    const char* runs;
  };
  const Case cases[] = {
      {"backspace_at_start", 0, 0, Case::kBackspace, "abcdef", "RRRBBB"},
      {"backspace_in_middle", 4, 4, Case::kBackspace, "abcef", "RRRBB"},
      {"backspace_at_end", 6, 6, Case::kBackspace, "abcde", "RRRBB"},
      {"backspace_over_selection", 2, 4, Case::kBackspace, "abef", "RRBB"},
      {"delete_at_start", 0, 0, Case::kDelete, "bcdef", "RRBBB"},
      {"delete_in_middle", 2, 2, Case::kDelete, "abdef", "RRBBB"},
      {"delete_at_end", 6, 6, Case::kDelete, "abcdef", "RRRBBB"},
      {"type_over_start", 0, 2, Case::kTypeX, "xcdef", "?RBBB"},
      {"type_over_middle", 2, 4, Case::kTypeX, "abxef", "RR?BB"},
      {"type_over_end", 4, 6, Case::kTypeX, "abcdx", "RRRB?"},
  };
  const auto press = [](HWND w, const Case& c) {
    SendMessageA(w, EM_SETSEL, c.sel_start, c.sel_end);
    if (c.key == Case::kBackspace) SendMessageA(w, WM_CHAR, 0x08, 1);
    if (c.key == Case::kDelete) key(w, VK_DELETE);
    if (c.key == Case::kTypeX) type(w, "x");
  };
  int id = kEdit;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND plain = make(WC_EDITA, "abcdef", 0, 5, 5, 200, 22, ++id);
    press(plain, c);
    EXPECT_EQ(text_of(plain), c.text);
    DestroyWindow(plain);

    HWND r = make(RICHEDIT_CLASSA, "", ES_MULTILINE, 5, 5, 300, 120, ++id);
    append(r, "abc", RGB(255, 0, 0), false);
    append(r, "def", RGB(0, 0, 255), false);
    press(r, c);
    ASSERT_EQ(text_of(r), c.text);
    std::string runs;
    for (LONG i = 0; i < static_cast<LONG>(std::strlen(c.text)); ++i) {
      CHARRANGE one{i, i + 1};
      SendMessageA(r, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&one));
      CHARFORMAT2A cf{};
      cf.cbSize = sizeof(cf);
      SendMessageA(r, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
      runs += c.runs[i] == '?' ? '?' : cf.crTextColor == RGB(255, 0, 0) ? 'R' : cf.crTextColor == RGB(0, 0, 255) ? 'B' : '-';
    }
    EXPECT_EQ(runs, c.runs);
    DestroyWindow(r);
  }
}

}  // namespace
}  // namespace platform::ui::testing
