// The message box and the folder picker: dialogs of our own built from
// templates, run modally with the dialog manager of the window layer.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/window.h"

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_DEFMASK = 0xF00;
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TOPMOST = 0x40000;

// The buttons the box shows for a type, their ids in order; the default
// button is the one MB_DEFBUTTONn names (the first when out of range).
// Returns IDOK, IDCANCEL, IDYES... for the button pressed; Escape and the
// close box answer IDCANCEL when the box has a Cancel button (or only OK).
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Folder browsing.
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using BFFCALLBACK = int (*)(HWND, UINT, LPARAM, LPARAM);
constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_EDITBOX = 0x0010;
constexpr UINT BIF_VALIDATE = 0x0020;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
constexpr UINT BIF_USENEWUI = BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
constexpr UINT BFFM_INITIALIZED = 1;
constexpr UINT BFFM_SELCHANGED = 2;
constexpr UINT BFFM_SETSELECTIONA = WM_USER + 102;

struct BROWSEINFOA {
  HWND hwndOwner;
  LPCITEMIDLIST pidlRoot;
  LPSTR pszDisplayName;  // MAX_PATH characters: the chosen folder's name
  LPCSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;
};
using BROWSEINFO = BROWSEINFOA;

// Shows the picker; null when cancelled. The result is freed with
// CoTaskMemFree (or ILFree).
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info);
// Copies the folder path (at most MAX_PATH characters with the terminator);
// FALSE when the item has no path or it does not fit.
BOOL SHGetPathFromIDListA(LPCITEMIDLIST item, LPSTR path);
void ILFree(LPITEMIDLIST item);

namespace platform::ui {
// The folder picker's list of sub-folders of `folder`, sorted, without
// hidden ones (pure, for tests).
std::vector<std::string> list_sub_folders(const std::string& folder);
}  // namespace platform::ui
