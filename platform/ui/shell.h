// The shell functions the program uses: opening a link with the desktop's
// handler (xdg-open, http and https links and existing folders only), files
// dropped on a window (SDL drop events become WM_DROPFILES with an HDROP),
// and the icon of a file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/window.h"

constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;

struct HDROP__;
using HDROP = HDROP__*;

// Opens `file` with verb "open" (or null). Only http:// and https:// links
// and existing local folders are handed to the desktop; anything else is
// refused with ERROR_FILE_NOT_FOUND (2). A result above 32 is success.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);

// The window takes dropped files (the extended style WS_EX_ACCEPTFILES).
void DragAcceptFiles(HWND hwnd, BOOL accept);
// index 0xFFFFFFFF: the number of files. Otherwise the length of file
// `index` (without the terminator) when buffer is null, else the number of
// characters copied (cut to size - 1, terminated); 0 for a bad index.
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size);
// Where the drop happened, in the client coordinates of the window.
BOOL DragQueryPoint(HDROP drop, POINT* point);
void DragFinish(HDROP drop);

// The first icon of a file: a program or library file has none here (null);
// an icon or PNG file gives its picture; any other existing file gives the
// generic document icon. index 0xFFFFFFFF asks the number of icons. The
// caller frees the icon with DestroyIcon.
HICON ExtractIconA(HINSTANCE instance, LPCSTR file, UINT index);

namespace platform::ui {

// Whether ShellExecuteA would hand `target` to the desktop.
bool shell_may_open(const std::string& target);
// Tests replace the launcher (xdg-open) to see what would be opened; an
// empty function puts xdg-open back. The function answers success.
void set_shell_launcher(std::function<bool(const std::string&)> launcher);

// Drops `paths` at a screen point: WM_DROPFILES is posted to the window
// there that takes files (it or its nearest ancestor with
// WS_EX_ACCEPTFILES). False, and nothing posted, when no window takes them.
// An HDROP whose window is gone before it took the message is freed by the
// layer (at the latest with the next drop).
bool drop_files(POINT screen, const std::vector<std::string>& paths);

// The display thread's SDL drop events (SDL_DROPBEGIN, SDL_DROPFILE,
// SDL_DROPCOMPLETE), with the top-level window they arrived at.
void sdl_drop_event(const void* sdl_event, HWND top_level);

}  // namespace platform::ui
