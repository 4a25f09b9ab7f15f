// The folder picker: the title, the folder being browsed in an edit field
// (typed paths are taken when they name a folder), its sub-folders in a list
// (".." goes up, a double-click or Enter goes in), OK and Cancel.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/core/folders.h"
#include "platform/ui/controls/commctrl.h"
#include "platform/ui/controls/common_dialogs.h"
#include "platform/ui/dialog.h"

// The item is simply a path in one block. path[1] is the start of a longer array, so copying the
// struct by value would keep just the first byte.
struct ITEMIDLIST {
  char path[1];  // a NUL-terminated path, allocated to its length
};

namespace platform::ui {

namespace fs = std::filesystem;

// Gives bare names, not paths, in byte order, so "Zoo" comes before "abc". A folder that can't be
// opened gives an empty list, and an error midway ends the walk with the names found so far.
std::vector<std::string> list_sub_folders(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code e2;
    const std::string name = it->path().filename().string();
    // Names starting with a dot are hidden. The separate error code lets one entry that can't be
    // examined be skipped without ending the loop.
    if (name.empty() || name[0] == '.' || !it->is_directory(e2)) continue;
    out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

constexpr int kEditId = 1001;
constexpr int kListId = 1002;
constexpr int kTitleId = 1003;

// Lives on the stack of SHBrowseForFolderA while the modal dialog runs. `chosen` stays empty until
// OK accepts a path.
struct Picker {
  BROWSEINFOA* info;
  std::string folder;
  std::string chosen;
};

// Brings the edit field, the list and p->folder to the same folder, then tells the callback. This
// happens for the first folder too, so BFFM_SELCHANGED reaches the callback before
// BFFM_INITIALIZED.
void show_folder(HWND dialog, Picker* p, const std::string& folder) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(fs::path(folder), ec);
  // `folder` may be p->folder itself, as at start-up, so it must not be read after this
  // assignment. If the path can't be resolved it is shown as given.
  p->folder = ec ? folder : canonical.string();
  SetDlgItemTextA(dialog, kEditId, p->folder.c_str());
  HWND list = GetDlgItem(dialog, kListId);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  // The root counts as its own parent, so has_parent_path() is true for "/" and the second test is
  // what keeps ".." out there.
  if (fs::path(p->folder).has_parent_path() && fs::path(p->folder) != fs::path(p->folder).root_path())
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(".."));
  for (const auto& name : list_sub_folders(p->folder)) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  if (p->info->lpfn) p->info->lpfn(dialog, BFFM_SELCHANGED, 0, p->info->lParam);
}

void enter_selected(HWND dialog, Picker* p) {
  HWND list = GetDlgItem(dialog, kListId);
  const auto sel = static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
  // LB_GETCURSEL answers -1 when nothing is selected.
  if (sel < 0) return;
  char name[MAX_PATH] = {};
  // LB_GETTEXT is given no buffer size, so the length is checked first; a name that would leave no
  // room for the terminator is not entered.
  if (SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(sel), 0) >= static_cast<LRESULT>(sizeof(name))) return;
  SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(name));
  const std::string n = name;
  // From "/srv/data", ".." leads to "/srv" and "logs" to "/srv/data/logs". The name was copied out
  // beforehand because show_folder() empties the list.
  show_folder(dialog, p, n == ".." ? fs::path(p->folder).parent_path().string() : (fs::path(p->folder) / n).string());
}

INT_PTR CALLBACK picker_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  auto* p = reinterpret_cast<Picker*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      // Stored before show_folder() runs, since the callback may answer with BFFM_SETSELECTIONA at
      // once and that message finds the Picker through this slot.
      SetWindowLongPtrA(dialog, DWLP_USER, lp);
      p = reinterpret_cast<Picker*>(lp);
      show_folder(dialog, p, p->folder);
      if (p->info->lpfn) p->info->lpfn(dialog, BFFM_INITIALIZED, 0, p->info->lParam);
      return TRUE;
    case BFFM_SETSELECTIONA:
      if (lp) show_folder(dialog, p, reinterpret_cast<const char*>(lp));
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case kListId:
          if (HIWORD(wp) == LBN_DBLCLK) enter_selected(dialog, p);
          return TRUE;
        case IDOK: {
          // The typed path wins when it names a folder; anything else keeps
          // the dialog open, as the picker returns only file-system folders.
          char typed[MAX_PATH] = {};
          GetDlgItemTextA(dialog, kEditId, typed, sizeof(typed));
          std::error_code ec;
          if (typed[0] && fs::is_directory(typed, ec)) {
            // Taken as typed, not in resolved form. A row merely highlighted in the list has no
            // effect on OK; it must be entered first so that its path reaches the edit field.
            p->chosen = typed;
            EndDialog(dialog, IDOK);
          } else {
            MessageBeep(0);
          }
          return TRUE;
        }
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

// The extra byte holds the terminator. The block comes from malloc because ILFree() releases it
// with free.
LPITEMIDLIST make_item(const std::string& path) {
  auto* item = static_cast<ITEMIDLIST*>(std::malloc(path.size() + 1));
  if (!item) return nullptr;
  std::memcpy(item->path, path.c_str(), path.size() + 1);
  return item;
}

}  // namespace

}  // namespace platform::ui

using namespace platform::ui;

// Runs the dialog to its end and returns a new item that the caller releases with ILFree(), or
// null on cancel or failure.
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info) {
  if (!info) return nullptr;
  Picker picker{info, {}, {}};
  // Starts in the given item's path, else in HOME, else in "/". HOME is tested first because a
  // std::string can't be built from null.
  picker.folder = info->pidlRoot ? std::string(info->pidlRoot->path) : std::string(std::getenv("HOME") ? std::getenv("HOME") : "/");
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.title = "Browse For Folder";
  t.cx = 360;
  t.cy = 380;
  auto item = [](const char* cls, const char* text, int id, DWORD style, int x, int y, int cx, int cy) {
    DialogItemTemplate i;
    i.class_name = cls;
    i.text = text;
    i.id = id;
    i.style = WS_CHILD | WS_VISIBLE | style;
    i.x = x, i.y = y, i.cx = cx, i.cy = cy;
    return i;
  };
  t.items.push_back(item(WC_STATICA, info->lpszTitle ? info->lpszTitle : "", kTitleId, SS_LEFT | SS_NOPREFIX, 12, 10, 330, 32));
  t.items.push_back(item(WC_EDITA, "", kEditId, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 12, 46, 330, 22));
  t.items.push_back(item(WC_LISTBOXA, "", kListId, WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 12, 76, 330, 220));
  t.items.push_back(item(WC_BUTTONA, "OK", IDOK, WS_TABSTOP | BS_DEFPUSHBUTTON | WS_GROUP, 186, 310, 75, 23));
  t.items.push_back(item(WC_BUTTONA, "Cancel", IDCANCEL, WS_TABSTOP | BS_PUSHBUTTON, 267, 310, 75, 23));
  // The call returns after the dialog has closed, so handing it pointers to the local template and
  // picker is sound.
  const INT_PTR r = DialogBoxIndirectParamA(nullptr, &t, info->hwndOwner, &picker_proc, reinterpret_cast<LPARAM>(&picker));
  if (r != IDOK || picker.chosen.empty()) return nullptr;
  // The display name is the last path component, "data" for "/srv/data", cut to MAX_PATH - 1
  // bytes; the caller's buffer must hold MAX_PATH.
  if (info->pszDisplayName) {
    const std::string name = fs::path(picker.chosen).filename().string();
    const std::size_t n = std::min<std::size_t>(name.size(), MAX_PATH - 1);
    std::memcpy(info->pszDisplayName, name.data(), n);
    info->pszDisplayName[n] = '\0';
  }
  return make_item(picker.chosen);
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST item, LPSTR path) {
  if (!item || !path) return FALSE;
  const std::size_t n = std::strlen(item->path);
  // A path that doesn't fit gives an empty string and FALSE instead of being cut, as a shortened
  // path could name another folder.
  if (n + 1 > MAX_PATH) {
    path[0] = '\0';
    return FALSE;
  }
  std::memcpy(path, item->path, n + 1);
  return TRUE;
}

// Null is allowed, since free() ignores it.
void ILFree(LPITEMIDLIST item) { std::free(item); }
