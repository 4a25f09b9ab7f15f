// Numbers of the PTT window's tabs and of the date picker: dialog
// templates, pictures and control ids (created in code; commands arrive
// with the low 16 bits, see CommandId in app/ptt/ptt_ids.h).
#pragma once

#include "app/session/session_codes.h"  // ON_FILE_PLAY, from the stored-clip player
#include "platform/ui/ui_types.h"

// Dialog templates.
constexpr UINT IDD_TAB_PAGE = 136;  // the empty child page of the chat and record-list tabs
constexpr UINT IDD_CALENDER = 350;
constexpr UINT IDD_TAB_PLAYERS = 554;
constexpr int IDC_MONTHCALENDAR = 1032;

// Chat tab.
constexpr int IDC_CHAT_LOG = 71001;
constexpr int IDC_CHAT_INPUT = 71002;
constexpr int IDC_CHAT_SEND = 71003;
constexpr int IDC_CHAT_LEFT = 71004;
constexpr int IDC_CHAT_RIGHT = 71005;
constexpr int IDC_CHAT_DATE = 71006;
constexpr int IDC_CHAT_ONLY = 71007;

// Members tab.
constexpr int IDC_PLAYERS_LIST = 1061;
constexpr int IDC_PLAYERS_TITLE = 72002;
constexpr int IDC_PLAYERS_COUNT = 72003;
constexpr int IDC_PLAYERS_OWN_NAME = 72004;
constexpr int IDC_PLAYERS_GROUP = 72005;
constexpr int IDC_PLAYERS_AUDIO = 72006;

// Record-list tab.
constexpr int IDC_RECORD_PLAY_ALL = 73003;
constexpr int IDC_RECORD_MARK_ALL = 73005;
constexpr int IDC_RECORD_LEFT = 73007;
constexpr int IDC_RECORD_RIGHT = 73008;
constexpr int IDC_RECORD_PICTURE = 73009;
constexpr int IDC_RECORD_DATE = 73011;
constexpr int IDC_RECORD_SCROLL = 73012;
constexpr int IDC_RECORD_HOUR = 73013;      // + slot
constexpr int IDC_RECORD_TIME = 73016;      // + slot
constexpr int IDC_RECORD_TALKER = 73019;    // + slot
constexpr int IDC_RECORD_DURATION = 73022;  // + slot
constexpr int IDC_RECORD_POSITION = 73025;  // + slot
constexpr int IDC_RECORD_PLAY = 73028;      // + slot
