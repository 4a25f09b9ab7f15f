// Window messages and control identifiers of the main window, its closing
// notice and its settings dialog (one table for the whole program; the
// login dialogs keep theirs in app/login/login_messages.h).
#pragma once

#include "platform/ui/ui_types.h"

// From the board to the main window.
constexpr UINT ON_SELECT_ALL_OFF = 2128;
constexpr UINT ON_EMERGENCY_ON = 2129;
constexpr UINT ON_EMERGENCY_COUNT_ON = 2130;
constexpr UINT ON_EMERGENCY_TOT_ON = 2131;
constexpr UINT ON_EMERGENCY_UNLOCKED_ON = 2132;
constexpr UINT ON_DUPLICATED_LOGIN = 2133;
constexpr UINT ON_KEYPAD_DOWN = 2134;
constexpr UINT ON_KEYPAD_UP = 2135;
// The main window to itself.
constexpr UINT ON_FAILED_CONNECTING = 8024;
constexpr UINT ON_MAIN_CHANNEL_INFO = 8025;
// From the settings poster.
constexpr UINT ON_SETTING = 30003;

// Dialog templates.
constexpr UINT IDD_MAIN = 102;
constexpr UINT IDD_CHANNEL_BOARD = 155;
constexpr UINT IDD_SETTING = 361;
constexpr UINT IDD_SETTING_FOLDER = 362;
constexpr UINT IDD_EXIT = 483;

// WM_DEVICECHANGE's wParam when a device was added or removed.
constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;

// Main window controls.
enum MainControl : int {
  IDC_EDIT_NAME = 1001,
  IDC_PICTURE_EMERGENCY = 1043,
  IDC_BUTTON_EMERGENCY = 30009,
  IDC_SELECT_ALL = 30011,
  IDC_TOT_COUNT = 30014,
  IDC_TOT_CAPTION = 30015,
  IDC_BUTTON_LOGOUT = 30016,
  IDC_BUTTON_SETTING = 30017,
};

// Closing notice labels.
enum ExitControl : int { IDC_EXIT_TITLE = 74401, IDC_EXIT_LINE1 = 74402, IDC_EXIT_LINE2 = 74403 };

// Settings dialog and its record-folder page (command ids are the low 16
// bits of the control ids above 65535).
enum SettingControl : int {
  IDC_SETTING_LIST = 1023,
  IDC_SETTING_CLOSE = 74101,
  IDC_SETTING_SAVE = 74102,
  IDC_SETTING_CANCEL = 74103,
  IDC_SETTING_FOLDER_LABEL = 74107,
  IDC_SETTING_PATH = 74108,
  IDC_SETTING_BROWSE = 74109,
  IDC_SETTING_PATH_NOTE = 74119,
  IDC_SETTING_DEBUG = 74120,
  IDC_SETTING_KEYLOCK_LABEL = 74121,
  IDC_SETTING_KEYLOCK_ON_LABEL = 74122,
  IDC_SETTING_KEYLOCK_OFF_LABEL = 74123,
  IDC_SETTING_KEYLOCK_ON = 74124,
  IDC_SETTING_KEYLOCK_OFF = 74125,
};
constexpr UINT LowId(int id) { return static_cast<UINT>(id) & 0xFFFF; }
