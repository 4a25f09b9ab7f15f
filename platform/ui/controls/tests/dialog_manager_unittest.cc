// The dialog manager: tab order, Enter for the default or focused button,
// Escape for Cancel, controls that keep those keys; the message box and the
// folder picker run modally and are ended from posted messages.
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/ui/controls/common_dialogs.h"
#include "platform/ui/controls/tests/control_test.h"
#include "platform/ui/dialog.h"

namespace platform::ui::testing {
namespace {

// Feeds hand-made key messages to dialogs built from in-memory templates, then checks where the
// focus went and which commands the dialog procedure recorded. The recorded commands sit in static
// lists shared by successive dialogs, so each fixture clears its list before it creates one. The
// modal tests cannot step a box from outside, because the call blocks; they queue the input from a
// callback once the window exists and judge the value the call returns.
constexpr int kName = 201, kNote = 202, kSkip = 203, kOff = 204;

std::vector<std::pair<int, int>> g_commands;  // (id, code) the dialog saw

// BN_CLICKED is 0, so the commands that Enter and Escape produce are recorded like a real click,
// while edit notifications such as EN_CHANGE carry a nonzero code and stay out. Returning TRUE for
// WM_INITDIALOG lets the dialog manager choose the first focus.
INT_PTR CALLBACK record_proc(HWND, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) g_commands.emplace_back(LOWORD(wp), HIWORD(wp));
  return msg == WM_INITDIALOG;
}

class DialogManagerTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    g_commands.clear();
    DialogTemplate t;
    t.style = WS_POPUP | WS_VISIBLE;
    t.cx = 300, t.cy = 200;
    auto item = [&](const char* cls, int id, DWORD style, int y) {
      DialogItemTemplate i;
      i.class_name = cls;
      i.id = id;
      i.style = WS_CHILD | WS_VISIBLE | style;
      i.x = 10, i.y = y, i.cx = 120, i.cy = 22;
      t.items.push_back(i);
    };
    // The order of these calls is the tab order the tests count on: kName, kNote, IDOK, IDCANCEL,
    // with kSkip and kOff placed in between to be passed over.
    item(WC_EDITA, kName, WS_TABSTOP, 10);
    item(WC_STATICA, kSkip, 0, 35);                       // no tab stop
    item(WC_EDITA, kNote, WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN, 60);
    item(WC_BUTTONA, kOff, WS_TABSTOP | WS_DISABLED, 85);  // disabled
    item(WC_BUTTONA, IDOK, WS_TABSTOP | BS_DEFPUSHBUTTON, 110);
    item(WC_BUTTONA, IDCANCEL, WS_TABSTOP | BS_PUSHBUTTON, 135);
    dialog_ = CreateDialogIndirectParamA(nullptr, &t, nullptr, &record_proc, 0);
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(dialog_);
    ControlTest::TearDown();
  }
  HWND item(int id) const { return GetDlgItem(dialog_, id); }
  // Addresses the key to the focus window but hands it straight to the dialog manager; no message
  // loop runs, so the effect can be checked as soon as this returns.
  void press(UINT vk) {
    MSG m{GetFocus(), WM_KEYDOWN, vk, 0, 0, {}};
    IsDialogMessageA(dialog_, &m);
  }
  HWND dialog_ = nullptr;
};

TEST_F(DialogManagerTest, FirstTabStopHasTheFocus) { EXPECT_EQ(GetFocus(), item(kName)); }

TEST_F(DialogManagerTest, TabSkipsStaticsAndDisabledControlsAndWraps) {
  // The first Tab passes kSkip to reach kNote, the second passes kOff to reach IDOK, and the
  // fourth wraps from IDCANCEL to kName.
  const int forward[] = {kNote, IDOK, IDCANCEL, kName};
  for (int id : forward) {
    press(VK_TAB);
    EXPECT_EQ(GetFocus(), item(id)) << id;
  }
  set_key(VK_SHIFT, true);
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), item(IDCANCEL));
}

TEST_F(DialogManagerTest, TabIntoAnEditSelectsItsText) {
  SetWindowTextA(item(kNote), "abc");
  press(VK_TAB);
  // 9 lies outside the three-character text, so a message that wrote nothing back would fail both
  // checks.
  DWORD s = 9, e = 9;
  SendMessageA(item(kNote), EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(e, 3u);
}

TEST_F(DialogManagerTest, EnterPressesTheDefaultButton) {
  // The focus is still in kName, a single-line edit that does not keep Enter, so the key goes to
  // the default button.
  press(VK_RETURN);
  ASSERT_EQ(g_commands.size(), 1u);
  EXPECT_EQ(g_commands[0], std::make_pair(IDOK, static_cast<int>(BN_CLICKED)));
}

TEST_F(DialogManagerTest, EnterOnAFocusedButtonPressesIt) {
  // IDOK keeps the default style in the template; a focused push button takes precedence over it.
  SetFocus(item(IDCANCEL));
  press(VK_RETURN);
  ASSERT_EQ(g_commands.size(), 1u);
  EXPECT_EQ(g_commands[0].first, IDCANCEL);
}

TEST_F(DialogManagerTest, MultilineEditKeepsEnter) {
  SetFocus(item(kNote));
  // The key-down must not press IDOK, and the character must add the line break. Exactly one break
  // in the text shows that the key-down alone inserts nothing.
  MSG down{item(kNote), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  IsDialogMessageA(dialog_, &down);
  MSG ch{item(kNote), WM_CHAR, '\r', 0, 0, {}};
  IsDialogMessageA(dialog_, &ch);
  EXPECT_TRUE(g_commands.empty());
  EXPECT_EQ(text_of(item(kNote)), "\r\n");
}

TEST_F(DialogManagerTest, EscapeSendsCancel) {
  press(VK_ESCAPE);
  ASSERT_EQ(g_commands.size(), 1u);
  EXPECT_EQ(g_commands[0].first, IDCANCEL);
}

TEST_F(DialogManagerTest, SetDefIdMovesTheDefaultStyle) {
  SendMessageA(dialog_, DM_SETDEFID, IDCANCEL, 0);
  // The dialog codes report each button's present style, so the new default must gain it and the
  // old one must lose it.
  EXPECT_TRUE(SendMessageA(item(IDCANCEL), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON);
  EXPECT_TRUE(SendMessageA(item(IDOK), WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON);
  press(VK_RETURN);
  ASSERT_EQ(g_commands.size(), 1u);
  EXPECT_EQ(g_commands[0].first, IDCANCEL);
}

// A dialog with a page inside it, as a settings dialog holds its page: the
// page's controls are in the dialog's tab order when the page is part of
// the dialog (DS_CONTROL), and Enter and Escape in them reach the dialog.
// Ids above 16 bits reach the dialog by their low 16 bits.
constexpr int kClose = 301, kSave = 74102, kPath = 74108, kBrowse = 74109;

// A dialog procedure is a plain function without an object, so the list is static. The window
// handle is kept with the id because the page and its dialog share this procedure.
struct Commands {
  static inline std::vector<std::pair<HWND, int>> seen;  // (dialog, id)
  static INT_PTR CALLBACK proc(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) seen.emplace_back(dialog, LOWORD(wp));
    return msg == WM_INITDIALOG;
  }
};

class PageKeysTest : public ControlTest {
 protected:
  // Builds the outer dialog first, since the page needs it as its parent. It overwrites dialog_
  // without destroying the old one, so a test that opens again must destroy the previous dialog
  // first.
  void open(bool page_is_part, bool named_default) {
    Commands::seen.clear();
    DialogTemplate t;
    t.style = WS_POPUP | WS_VISIBLE;
    t.cx = 400, t.cy = 300;
    // BS_OWNERDRAW takes the place of the push button types, so neither button can carry the
    // default style; a default exists only if DM_SETDEFID names one.
    t.items = {button(kClose, BS_OWNERDRAW, 10), button(kSave, BS_OWNERDRAW, 40)};
    dialog_ = CreateDialogIndirectParamA(nullptr, &t, nullptr, &Commands::proc, 0);
    ASSERT_NE(dialog_, nullptr);
    DialogTemplate p;
    p.style = WS_CHILD | WS_VISIBLE | (page_is_part ? DS_CONTROL : 0);
    p.x = 150, p.cx = 240, p.cy = 200;
    DialogItemTemplate path = button(kPath, 0, 10);
    path.class_name = WC_EDITA;
    path.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
    p.items = {path, button(kBrowse, BS_OWNERDRAW, 40)};
    // Being created after the dialog's own controls, the page follows them in the tab order:
    // kClose, kSave, kPath, kBrowse.
    page_ = CreateDialogIndirectParamA(nullptr, &p, dialog_, &Commands::proc, 0);
    ASSERT_NE(page_, nullptr);
    // The mask gives the id as WM_COMMAND will carry it: 74102 - 65536 = 8566.
    if (named_default) SendMessageA(dialog_, DM_SETDEFID, kSave & 0xFFFF, 0);
  }
  void TearDown() override {
    // Null when a test has already destroyed the dialog. The page is its child and goes with it.
    if (dialog_) DestroyWindow(dialog_);
    ControlTest::TearDown();
  }
  static DialogItemTemplate button(int id, DWORD style, int y) {
    DialogItemTemplate i;
    i.class_name = WC_BUTTONA;
    i.id = id;
    i.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | style;
    i.x = 10, i.y = y, i.cx = 80, i.cy = 24;
    return i;
  }
  // GetDlgItem searches direct children only, so the page needs its own lookup. The ids must stay
  // distinct across both windows, or the dialog's control hides the page's.
  HWND control(int id) const {
    HWND in_dialog = GetDlgItem(dialog_, id);
    return in_dialog ? in_dialog : GetDlgItem(page_, id);
  }
  // The key as the message loop hands it over: to the dialog that holds
  // the focus control (the page, for its own controls).
  void key(UINT vk, bool shift = false) {
    set_key(VK_SHIFT, shift);
    HWND focus = GetFocus();
    MSG m{focus, WM_KEYDOWN, vk, 0, 0, {}};
    IsDialogMessageA(GetParent(focus), &m);
    set_key(VK_SHIFT, false);
  }
  HWND dialog_ = nullptr, page_ = nullptr;
};

TEST_F(PageKeysTest, KeysOfAPageThatIsPartOfItsDialog) {
  struct Case {
    const char* what;
    bool named_default;
    int focus;
    UINT vk;
    bool shift;
    int focus_after;       // 0: unchanged
    int command;           // to the outer dialog; 0: none
  } const cases[] = {
      {"Tab from the dialog's last control enters the page", true, kSave, VK_TAB, false, kPath, 0},
      {"Tab within the page", true, kPath, VK_TAB, false, kBrowse, 0},
      {"Tab from the page's last control wraps to the dialog", true, kBrowse, VK_TAB, false, kClose, 0},
      {"Shift+Tab from the page goes back to the dialog", true, kPath, VK_TAB, true, kSave, 0},
      {"Escape in the page cancels the dialog", true, kPath, VK_ESCAPE, false, 0, IDCANCEL},
      {"Enter in the page's edit presses the named default", true, kPath, VK_RETURN, false, 0, kSave & 0xFFFF},
      {"Enter on an owner-drawn button presses the default", true, kBrowse, VK_RETURN, false, 0, kSave & 0xFFFF},
      {"Enter without a default is IDOK to the dialog", false, kPath, VK_RETURN, false, 0, IDOK},
  };
  for (const Case& c : cases) {
    // Each row gets a new dialog and page, so the focus, default and commands of one row cannot
    // leak into the next.
    open(true, c.named_default);
    SetFocus(control(c.focus));
    key(c.vk, c.shift);
    EXPECT_EQ(GetFocus(), control(c.focus_after ? c.focus_after : c.focus)) << c.what;
    if (c.command) {
      ASSERT_EQ(Commands::seen.size(), 1u) << c.what;
      // Comparing the handle too proves that the outer dialog got the command, not the page. For
      // the kSave rows the id is 8566.
      EXPECT_EQ(Commands::seen[0], std::make_pair(dialog_, c.command)) << c.what;
    } else {
      EXPECT_TRUE(Commands::seen.empty()) << c.what;
    }
    DestroyWindow(dialog_);
    // Keeps TearDown from destroying the same window again.
    dialog_ = nullptr;
  }
}

// A child dialog that is not part of its parent keeps the keys to itself,
// as the pages of a window with tabs do.
TEST_F(PageKeysTest, APageOfItsOwnKeepsItsKeys) {
  // The two page controls form a closed ring: Tab goes from kPath to kBrowse and back, without
  // reaching kClose. Escape goes to page_ even though the outer dialog has a named default.
  open(false, true);
  SetFocus(control(kPath));
  key(VK_TAB);
  EXPECT_EQ(GetFocus(), control(kBrowse));
  key(VK_TAB);
  EXPECT_EQ(GetFocus(), control(kPath));
  key(VK_ESCAPE);
  ASSERT_EQ(Commands::seen.size(), 1u);
  EXPECT_EQ(Commands::seen[0], std::make_pair(page_, IDCANCEL));
}

TEST_F(PageKeysTest, NextDialogControlMovesAndSelects) {
  open(true, false);
  SetWindowTextA(control(kPath), "/home/dispatch");
  SetFocus(control(kSave));
  // With FALSE in the last argument, a zero WPARAM means the next control and a nonzero one the
  // previous; with TRUE, WPARAM is the handle of the control to focus.
  SendMessageA(dialog_, WM_NEXTDLGCTL, 0, FALSE);
  EXPECT_EQ(GetFocus(), control(kPath));
  DWORD s = 9, e = 9;
  SendMessageA(control(kPath), EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(e, 14u);
  SendMessageA(dialog_, WM_NEXTDLGCTL, 1, FALSE);
  EXPECT_EQ(GetFocus(), control(kSave));
  SendMessageA(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control(kBrowse)), TRUE);
  EXPECT_EQ(GetFocus(), control(kBrowse));
  // Opened without a named default, the dialog answers 0. Once one is set, the low word holds the
  // id, 8566, and the high word DC_HASDEFID.
  EXPECT_EQ(SendMessageA(dialog_, DM_GETDEFID, 0, 0), 0);
  SendMessageA(dialog_, DM_SETDEFID, kSave & 0xFFFF, 0);
  EXPECT_EQ(static_cast<UINT_PTR>(SendMessageA(dialog_, DM_GETDEFID, 0, 0)),
            static_cast<UINT_PTR>(MAKELPARAM(kSave & 0xFFFF, DC_HASDEFID)));
}

// Modal boxes: the first window the thread creates is the box; keys are
// posted to it before its loop runs.
struct Poster {
  static inline std::vector<UINT> keys;
  static void hook(HWND box, void*) {
    for (UINT vk : keys) PostMessageA(box, WM_KEYDOWN, vk, 0);
  }
};

TEST(MessageBoxTest, EnterAnswersTheDefaultButton) {
  // In the last row Escape is ignored, Tab moves from Yes to No, and Enter presses the focused No.
  struct Case {
    UINT type;
    std::vector<UINT> keys;
    int want;
  } const cases[] = {
      {MB_OK, {VK_RETURN}, IDOK},
      {MB_OK, {VK_ESCAPE}, IDOK},
      {MB_YESNO, {VK_RETURN}, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, {VK_RETURN}, IDNO},
      {MB_OKCANCEL, {VK_ESCAPE}, IDCANCEL},
      {MB_YESNO, {VK_ESCAPE, VK_TAB, VK_RETURN}, IDNO},  // no Cancel: Escape does nothing
  };
  for (const Case& c : cases) {
    // Keys and hook must be in place before MessageBoxA, which blocks until one of the keys ends
    // the box.
    Poster::keys = c.keys;
    set_creation_hook(&Poster::hook, nullptr);
    EXPECT_EQ(MessageBoxA(nullptr, "Delete the clip?", "Corvala", c.type), c.want) << c.type;
  }
}

TEST(FolderPickerTest, ListsVisibleSubFoldersSorted) {
  // The process id keeps test runs going on at the same time out of each other's folders.
  const auto root = std::filesystem::temp_directory_path() / ("picker-" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "b");
  std::filesystem::create_directories(root / "a");
  std::filesystem::create_directories(root / ".hidden");
  std::ofstream(root / "file.txt") << "x";
  // The result holds bare names, not paths, and leaves out both the dot folder and the plain file.
  EXPECT_EQ(list_sub_folders(root.string()), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(list_sub_folders((root / "missing").string()).empty());
  std::filesystem::remove_all(root);
}


TEST(FolderPickerTest, TypedFolderIsReturnedAndCancelGivesNothing) {
  const auto root = std::filesystem::temp_directory_path() / ("picked-" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  static std::string target = root.string();
  // The picker's edit is filled and OK pressed once the picker runs.
  struct Drive {
    // The edit is filled before OK is posted, so the text is there when the command is handled.
    // Posting lets this callback return first.
    static int callback(HWND picker, UINT msg, LPARAM, LPARAM data) {
      if (msg != BFFM_INITIALIZED) return 0;
      SetDlgItemTextA(picker, 1001, reinterpret_cast<const char*>(data));
      PostMessageA(picker, WM_COMMAND, data ? IDOK : IDCANCEL, 0);
      return 0;
    }
  };
  char name[MAX_PATH] = {};
  BROWSEINFOA bi{};
  bi.pszDisplayName = name;
  bi.lpszTitle = "Select Folder";
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
  bi.lpfn = &Drive::callback;
  // Only the pointer is passed, so target must stay alive and unchanged while the picker runs.
  bi.lParam = reinterpret_cast<LPARAM>(target.c_str());
  LPITEMIDLIST item = SHBrowseForFolderA(&bi);
  ASSERT_NE(item, nullptr);
  char path[MAX_PATH] = {};
  EXPECT_TRUE(SHGetPathFromIDListA(item, path));
  // The item list yields the full path, while the display name is just its last component.
  EXPECT_EQ(std::string(path), target);
  EXPECT_EQ(std::string(name), root.filename().string());
  // The caller owns the returned item list and must free it.
  ILFree(item);
  // A typed path that is no folder keeps the picker open; Cancel then ends it.
  struct DriveBad {
    static int callback(HWND picker, UINT msg, LPARAM, LPARAM) {
      if (msg != BFFM_INITIALIZED) return 0;
      SetDlgItemTextA(picker, 1001, "/no/such/folder/here");
      PostMessageA(picker, WM_COMMAND, IDOK, 0);
      // Both commands are queued in order. Had OK accepted the bad path, the call would return an
      // item instead of null.
      PostMessageA(picker, WM_COMMAND, IDCANCEL, 0);
      return 0;
    }
  };
  bi.lpfn = &DriveBad::callback;
  EXPECT_EQ(SHBrowseForFolderA(&bi), nullptr);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace platform::ui::testing
