// Static-map requests from windows: picture files in the program's Temp
// folder, and the way an HTTP worker's reply reaches the window that asked.
// The reply's user value is a request number, never a window's address: the
// worker may answer after the window is gone, and then the number finds no
// window and nothing is posted.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/ui_types.h"

// A new, unused picture path: <app data>/Corvala/Temp/<GUID>.png, with its
// folders made. Empty when the folder cannot be made.
std::string NewMapPicturePath();

// A number for one request whose reply is posted to window as message
// (wParam the number, lParam 0).
std::uintptr_t RegisterMapRequest(HWND window, UINT message);
// The window no longer wants the reply (it closes, or a newer request
// replaced it).
void ForgetMapRequest(std::uintptr_t request);
// HttpMapCallback for RequestStaticMap with the number as user value.
void PostMapReply(int status, int size, unsigned char* data, std::string file, void* user);
