// What the board, its slots and tiles are given by the program: the shared
// login record, the record database, the UI text file, the engine's slot
// factory and the main window's side. Tests fill it with their own.
#pragma once

#include <functional>
#include <string>

#include "app/board/ptt_channel_list.h"
#include "app/board/slot_links.h"
#include "app/records/channel_records.h"
#include "app/records/login_info.h"
#include "platform/ui/ui_types.h"

class RecordDB;

// The main window as the board reports to it (called on the UI thread).
class BoardHost {
 public:
  virtual ~BoardHost() = default;
  virtual HWND Window() = 0;  // where the relays are posted (null: none)
  virtual void OnFaildConnecting(const CString& error_code) = 0;
  virtual void OnFailRequest() = 0;
  virtual void OnXmlParse(int leader_count) = 0;
  virtual bool TalkKeyHeld() = 0;
  // The configuration was parsed: the custom-sound check starts.
  virtual void StartCustomSounds() {}
};

struct BoardEnvironment {
  SharedRecord<LoginInfo>* login = nullptr;
  RecordDB* db = nullptr;  // may be null: no rows are written
  std::string uiTextPath;  // "string.txt"
  CString programVersion;  // the program's file version
  SlotFactory factory;
  BoardHost* host = nullptr;
  // Modal questions and notices; the defaults run the board's own dialogs.
  // askPassword: true with a password typed and confirmed.
  std::function<bool(const CString& title, CString& password)> askPassword;
  // The minimum-version notice: true when the user confirms.
  std::function<bool(const CString& title, const CString& text)> confirm;
  // The channel-list pop-up: true (OK) with the checked channels appended
  // to chosen.
  std::function<bool(PTTChannelList& all, PTTChannelList& chosen)> chooseChannels;
  // Opens an address with the desktop (only http and https get here).
  std::function<void(const CString& url)> openUrl;
  // Closes the program (the main window).
  std::function<void()> closeProgram;
};
