// The channel notice: a small pop-up with a title, a text and OK (and, for
// the minimum-version question, Cancel). The tile's notice is modeless and
// frees itself when it closes; the board's question is modal.
#pragma once

#include "platform/ui/afxwin.h"

// Opens a modeless notice over parent; returns its window.
HWND OpenChannelNotice(CWnd* parent, const CString& title, const CString& text);
// Runs a modal question; true when the user confirms.
bool AskChannelNotice(CWnd* parent, const CString& title, const CString& text);
