// Numbers of the PTT window: dialog templates, control ids (created in code,
// commands arrive with their low 16 bits) and the window messages it
// exchanges with its tabs, its notice, the board and the tile.
#pragma once

#include "platform/ui/ui_types.h"

// Dialog templates.
constexpr UINT IDD_PTT = 154;
constexpr UINT IDD_NOTIFICATION = 378;
constexpr UINT IDD_MAP_VIEW = 137;

// Pictures.
constexpr UINT IDB_PTT_BACKGROUND = 277;
constexpr UINT IDB_NOTICE_BACKGROUND = 379;

// Controls of the PTT window.
constexpr int IDC_PTT_BUTTON = 70005;
constexpr int IDC_LOCKED_INDICATOR = 70007;
constexpr int IDC_CHANNEL_NAME = 70008;
constexpr int IDC_CHANNEL_NUMBER = 70009;
constexpr int IDC_MEMBER_COUNT = 70010;
constexpr int IDC_TOT_COUNT = 70011;
constexpr int IDC_RECORDABLE_ICON = 70013;
constexpr int IDC_PRIVATE_ICON = 70014;
constexpr int IDC_TALKER_NAME = 70015;
constexpr int IDC_TALKER_POSITION = 70016;
constexpr int IDC_MAP_BUTTON = 70018;
constexpr int IDC_EXIT_BUTTON = 70019;
constexpr int IDC_MINIMISE = 70020;
constexpr int IDC_CHAT_BADGE = 70021;
constexpr int IDC_RECORD_BADGE = 70022;
constexpr int IDC_ENCRYPTED_ICON = 70023;
constexpr int IDC_AUDIO_SWITCH = 70024;
constexpr int IDC_CHAT_TAB = 70025;
constexpr int IDC_MEMBERS_TAB = 70026;
constexpr int IDC_RECORD_TAB = 70027;
constexpr int IDC_FUNCTION_BUTTON = 70028;
constexpr int IDC_LEADER_ICON = 70029;
constexpr int IDC_VOLUME_SLIDER = 1029;
// The three tab pages (children below the tab buttons).
constexpr int IDC_RECORD_PAGE = 70030;
constexpr int IDC_CHAT_PAGE = 70031;
constexpr int IDC_MEMBERS_PAGE = 70032;
constexpr int IDC_VIDEO_PANEL = 70033;

// The timer that shows the video panel while the renderer has a window in it;
// it runs only while the PTT window is shown.
constexpr UINT_PTR IDT_VIDEO_PANEL = 1;
constexpr UINT kVideoPanelPollMs = 250;

// Controls of the notice.
constexpr int IDC_NOTICE_TITLE = 74301;
constexpr int IDC_NOTICE_MESSAGE = 74302;
constexpr int IDC_NOTICE_OK = 74303;
constexpr int IDC_NOTICE_CANCEL = 74304;

// Controls of the map view.
constexpr int IDC_MAP_ZOOM_OUT = 74002;
constexpr int IDC_MAP_ZOOM_IN = 74003;

// The low 16 bits a command notification carries.
constexpr UINT CommandId(int id) { return static_cast<UINT>(id) & 0xFFFF; }

// Messages the PTT window handles.
constexpr UINT ON_CREATE_GROUP = 5024;
constexpr UINT ON_GROUP_ENABLE = 5025;
constexpr UINT ON_AUDIO_ENABLE = 5026;
constexpr UINT ON_PLAYERS_KEY_DOWN = 5027;
constexpr UINT ON_PLAYERS_KEY_UP = 5028;
constexpr UINT ON_MESSAGE_OK = 5124;
constexpr UINT ON_CHAT_KEY_DOWN = 9712;
constexpr UINT ON_CHAT_KEY_UP = 9713;
constexpr UINT ON_MAP_READY = 9914;
constexpr UINT ON_RECORD_LIST_UPDATED = 9915;
constexpr UINT ON_RECORD_KEY_DOWN = 9916;
constexpr UINT ON_RECORD_KEY_UP = 9917;
constexpr UINT WM_BITMAPSLIDER_MOVING_ID = 10449;
constexpr UINT WM_BITMAPSLIDER_MOVED_ID = 10450;

// The window's own wake-ups from other threads. None carries an address:
// the data waits in the window's own queue (see PttEventQueue).
constexpr UINT WM_PTT_EVENTS = WM_APP + 0x241;  // session events queued
constexpr UINT WM_PTT_TOT = WM_APP + 0x242;     // wParam generation, lParam sample (see PackSample)
constexpr UINT WM_PTT_GROUP_TOT = WM_APP + 0x243;
constexpr UINT WM_MAP_PICTURE = WM_APP + 0x244;  // the map view's worker has a picture

// Messages to the board.
constexpr UINT ON_CHANNEL_DISCONNECT = 9024;
constexpr UINT ON_CHANNEL_CONNECT_FAIL = 9026;
constexpr UINT ON_CHANNEL_EMERGENCY_TOT = 9030;
constexpr UINT ON_CHANNEL_EMERGENCY_UNLOCKED = 9031;
constexpr UINT ON_CHANNEL_DUPLICATED = 9032;
constexpr UINT EVENT_KEY_LOCK = 9033;
constexpr UINT EVENT_KEY_UNLOCK = 9034;
