// What a channel tile shows and remembers, without the window: the looks
// (logged out, offered, connecting, active, selected, reconnecting, failed,
// expired), the talk key's face, the badges and the selection rule. Every
// event returns the effects the window must carry out (messages to the
// board, the channel notice, list and database changes), so the rules are
// tested in tables and the window stays a thin renderer.
#pragma once

#include <optional>

#include "app/ptt/tabs/record_row_text.h"
#include "app/records/channel_records.h"
#include "platform/core/cstring.h"

// The update codes the channel session posts to its tile.
enum TileUpdateCode {
  kTileClipsOrChat = 100,
  kTileStarted = 101,
  kTileStopped = 102,
  kTileFloorTaken = 103,
  kTileFloorFree = 104,
  kTileMemberJoined = 105,
  kTileMemberLeft = 106,
  kTileFloorRequested = 107,
  kTileFloorHeld = 108,
  kTileFailed = 109,
  kTileError = 110,
  kTileFloorReleased = 111,
  kTileStoppedAfterFailure = 112,
  kTileExpired = 113,
};

enum class TileBackground { idle, offered, active, selected };
enum class TalkKeyFace { ready, requested, holding };

// The UI texts a tile shows.
struct TileTexts {
  CString noticeTitle;  // "Data15"
  CString failure;      // "Data22"
  CString stopped;      // "Data23"
  CString busy;         // "Data24"
  CString expiry1;      // "Data49"
  CString expiry2;      // "Data50"
};

struct TileView {
  bool offSwitch = true;
  bool onSwitch = false;
  bool openButton = false;
  bool soundOn = false;
  bool muted = false;
  bool slider = false;
  bool sliderEnabled = true;
  bool leaderMark = false;
  bool titleAfterMark = false;  // the title moves right of the leader mark
  bool talkKeyEnabled = false;
  TalkKeyFace talkKey = TalkKeyFace::ready;
  CString number, title, members, talkTime;
};

struct TileNotice {
  CString title, text;
};

struct TileEffects {
  bool postSelect = false;          // ON_CHANNEL_SELECT with the tile's record
  int postEmergency = -1;           // ON_CHANNEL_EMERGENCY with this wParam (-1: none)
  bool postEmergencyCount = false;  // ON_CHANNEL_EMERGENCY_COUNT
  std::optional<TileNotice> notice;
  bool addChosen = false;        // put the record on the chosen list (when absent)
  bool removeChosen = false;     // take it off the chosen list
  bool addOffered = false;       // offer it again in the picker
  bool removeOffered = false;
  bool deleteConnectRow = false;  // its row of the connected-channels table
  bool hidePtt = false;           // hide the slot's PTT window
  bool markNoticeShown = false;   // the slot's once-per-connect notice mark
  bool resetRecord = false;       // empty the tile's channel record
  bool hideBadges = false;
  bool redraw = false;
};

// The name a channel shows: the local name when a language is given for it.
CString DisplayName(const PTTChannelInfo& c);
CString DisplayNotification(const PTTChannelInfo& c);
CString DisplayDescription(const PTTChannelInfo& c);
// The number a channel shows: No, or its ID when it has none.
CString DisplayNumber(const PTTChannelInfo& c);
// A badge's text is the PTT window's (BadgeText, record_row_text.h): the
// tile and the window's tab badges show a count alike.
// The talk-time label: the seconds when positive, else a blank.
CString TalkTimeText(int seconds);
bool IsOtpChannel(const PTTChannelInfo& c);       // authType begins with "1"
bool IsPasswordChannel(const PTTChannelInfo& c);  // private begins with "true"

class TileModel {
 public:
  explicit TileModel(TileTexts texts = {}) : texts_(std::move(texts)) {}

  const TileView& view() const { return view_; }
  TileBackground Background() const;
  bool connected() const { return connected_; }
  bool selected() const { return selected_; }
  bool listEnabled() const { return listEnabled_; }
  int reconnectDisplay() const { return reconnectDisplay_; }
  bool reconnecting() const { return reconnecting_; }
  bool errorShown() const { return errorShown_; }
  bool talking() const { return talking_; }
  const TileTexts& texts() const { return texts_; }

  void SetListEnabled(bool on) { listEnabled_ = on; }
  void SetConnected(bool on) { connected_ = on; }
  void SetReconnecting(bool on) { reconnecting_ = on; }
  void SetReconnectDisplay(int value) { reconnectDisplay_ = value; }

  // A full update from the session; slot: the slot's record (empty without
  // a slot); notice_shown: the slot's once-per-connect mark.
  TileEffects Update(int code, bool logged_in, bool has_slot, const PTTChannelInfo& slot, bool notice_shown);
  // The connect steps' look while a channel is put on the slot.
  void Connecting();
  // A password step that failed, a cancelled dialog.
  void ClearTitle() { view_.title = " "; }
  // A connection failure: started = the slot's session had started.
  TileEffects Error(bool has_slot, bool started, const PTTChannelInfo& slot, const PTTChannelInfo& tile_record);
  // An error the session reported with its code; E0032 is duplicate access.
  TileEffects SessionError(const CString& code, const PTTChannelInfo& slot);
  // The ON switch: the channel is taken off its slot.
  TileEffects SwitchOff(bool has_slot);
  // A press on the tile (not on a control); leader: the tile's record says "yes".
  TileEffects Click(bool leader, bool shift);
  void Select(bool leader);
  void Unselect();
  // The sound buttons and the PTT window's audio state.
  void Mute();
  void Unmute();
  void SetTalkTime(int seconds) { view_.talkTime = TalkTimeText(seconds); }
  void SetMembers(int count);
  void SetBusyTitle() {
    view_.talkTime = " ";
    view_.title = texts_.busy;
  }

 private:
  TileEffects Active(const PTTChannelInfo& slot, bool notice_shown);
  TileEffects Stopped(bool has_slot);
  TileEffects Reconnect();
  TileEffects Expired();
  void LoggedOut();
  void HideChannelControls();
  void PlaceTitle(const PTTChannelInfo& c);

  TileTexts texts_;
  TileView view_;
  bool connected_ = false;
  bool listEnabled_ = false;
  bool selected_ = false;
  bool reconnecting_ = false;
  int reconnectDisplay_ = 0;
  bool errorShown_ = false;
  bool talking_ = false;
};
