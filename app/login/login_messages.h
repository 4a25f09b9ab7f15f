// Window messages of the login dialogs.
#pragma once

#include "platform/ui/ui_types.h"

// To the login dialog: the log-in was accepted (wParam, lParam 0).
constexpr UINT ON_LOGIN_CHANNEL_INFO = 8925;
// To the login dialog: the log-in has news for its window (wParam, lParam
// 0); the dialog takes them from its LoginSequence.
constexpr UINT ON_LOGIN_STEP = 8926;
// From the re-login dialog to its owner: accepted, or closed by the user.
constexpr UINT ON_AUTH_DLG_OK = 2125;
constexpr UINT ON_AUTH_DLG_CANCEL = 2126;

// Command identifiers of the login dialogs and the address dialog.
enum LoginControl : int {
  IDC_LOGIN_ID = 1013,
  IDC_LOGIN_PASSWORD = 1014,
  IDC_IP_ADDRESS = 1053,
  IDC_BUTTON_CONNECT = 4000,
  IDC_CHECK_SAVE_ID = 4002,
  IDC_CHECK_SAVE_PASS = 4003,
  IDC_CHECK_AUTO_LOGIN = 4004,
  IDC_BUTTON_IP_SETTING = 4005,
  IDC_MESSAGE_UPPER = 4006,
  IDC_MESSAGE_LOWER = 4007,
  IDC_BUTTON_IP_OK = 4100,
  IDC_BUTTON_EXIT = 4101,
};

// Dialog templates.
constexpr UINT IDD_AUTH = 134;
constexpr UINT IDD_IP = 501;
