/*
 * Turns session codes and user presses into the tile's stored look and a set of effects that the
 * caller carries out. Session codes come in through Update, which tests the log-in first and then
 * changes view_ itself or hands over to Active, Stopped, Reconnect or Expired. The methods share
 * connected_, selected_, talking_, errorShown_ and the two reconnect fields, so what one event
 * leaves behind decides what a later one does. Reconnect, for one, makes the next Stopped do
 * nothing but clear a flag.
 */
#include "app/board/tile_model.h"

#include <cstdlib>

#include "app/board/ptt_channel_list.h"

// The language field decides, not the local text: a record that gives a language shows NameLocal
// even when that is empty.
CString DisplayName(const PTTChannelInfo& c) { return c.NameLocalLang.IsEmpty() ? c.Name : c.NameLocal; }

CString DisplayNotification(const PTTChannelInfo& c) {
  return c.NotificationLocalLang.IsEmpty() ? c.Notification : c.NotificationLocal;
}

CString DisplayDescription(const PTTChannelInfo& c) {
  return c.DescriptionLocalLang.IsEmpty() ? c.Description : c.DescriptionLocal;
}

CString DisplayNumber(const PTTChannelInfo& c) { return c.No.IsEmpty() ? c.ID : c.No; }

CString TalkTimeText(int seconds) {
  if (seconds <= 0) return " ";
  CString text;
  text.Format("%d", seconds);
  return text;
}

// Left(1) of an empty text is empty, so a record without authType is no OTP channel.
bool IsOtpChannel(const PTTChannelInfo& c) { return c.authType.Left(1) == "1"; }
bool IsPasswordChannel(const PTTChannelInfo& c) { return c.private_.Left(4) == "true"; }

// The connection outranks the list: listEnabled_ counts only while the tile is not connected, and
// selected_ only while it is.
TileBackground TileModel::Background() const {
  if (connected_) return selected_ ? TileBackground::selected : TileBackground::active;
  return listEnabled_ ? TileBackground::offered : TileBackground::idle;
}

void TileModel::HideChannelControls() {
  view_.openButton = false;
  view_.soundOn = false;
  view_.muted = false;
  view_.slider = false;
  view_.leaderMark = false;
}

// Only the exact lower-case "yes" gives the mark.
void TileModel::PlaceTitle(const PTTChannelInfo& c) {
  view_.leaderMark = c.leader == "yes";
  view_.titleAfterMark = view_.leaderMark;
}

TileEffects TileModel::Update(int code, bool logged_in, bool has_slot, const PTTChannelInfo& slot,
                              bool notice_shown) {
  TileEffects fx;
  // Being logged out outranks the code, so even kTileStarted ends here.
  if (!logged_in) {
    LoggedOut();
    fx.hideBadges = true;
    fx.resetRecord = has_slot;
    fx.redraw = true;
    return fx;
  }
  switch (code) {
    case kTileStarted:
      return Active(slot, notice_shown);
    case kTileStopped:
      return Stopped(has_slot);
    case kTileFloorTaken:
      view_.talkKeyEnabled = false;
      break;
    case kTileFloorFree:
      view_.talkKeyEnabled = true;
      view_.talkTime = "";
      break;
    case kTileFloorRequested:
      view_.talkKey = TalkKeyFace::requested;
      fx.redraw = true;
      break;
    case kTileFloorHeld:
      view_.talkKey = TalkKeyFace::holding;
      // Click ignores presses while this is set, so the selection holds still during a talk;
      // kTileFloorReleased clears it.
      talking_ = true;
      fx.redraw = true;
      break;
    case kTileFailed:
      connected_ = false;
      // With 0, a following Error shows the stopped text and raises the failure notice.
      reconnectDisplay_ = 0;
      view_.title = texts_.stopped;
      break;
    case kTileError:
      return Reconnect();
    case kTileFloorReleased:
      view_.talkKey = TalkKeyFace::ready;
      view_.talkTime = "";
      talking_ = false;
      fx.redraw = true;
      break;
    case kTileStoppedAfterFailure:
      // With 2, a following Error leaves the title empty and raises no notice, but still resets
      // the record.
      reconnectDisplay_ = 2;
      view_.title = "";
      break;
    case kTileExpired:
      return Expired();
    default:
      break;
  }
  return fx;
}

void TileModel::LoggedOut() {
  view_.number = view_.title = view_.talkTime = view_.members = "";
  HideChannelControls();
  view_.onSwitch = false;
  view_.offSwitch = true;
  view_.talkKeyEnabled = false;
  selected_ = false;
}

TileEffects TileModel::Active(const PTTChannelInfo& slot, bool notice_shown) {
  TileEffects fx;
  view_.openButton = true;
  view_.soundOn = true;
  view_.muted = false;
  view_.onSwitch = true;
  view_.offSwitch = false;
  view_.slider = true;
  view_.sliderEnabled = true;
  PlaceTitle(slot);
  connected_ = true;
  view_.number = DisplayNumber(slot);
  view_.title = DisplayName(slot);
  // TOT is text: "30" is shown as it stands, while an empty, zero or non-numeric one becomes a
  // blank.
  view_.talkTime = std::atoi(slot.TOT) > 0 ? slot.TOT : CString(" ");
  view_.talkKey = TalkKeyFace::ready;
  view_.talkKeyEnabled = true;
  fx.addChosen = true;
  fx.removeOffered = true;
  fx.postEmergencyCount = true;
  const CString notification = DisplayNotification(slot);
  if (!slot.Notification.IsEmpty() && !notice_shown) fx.notice = TileNotice{DisplayName(slot), notification};
  // Without this, the next real stop would be taken for the one that belongs to a reconnect, and
  // Stopped would skip its clean-up.
  reconnecting_ = false;
  reconnectDisplay_ = 0;
  // Set on each start, also when no notice was due; the caller hands the mark back as
  // notice_shown.
  fx.markNoticeShown = true;
  fx.redraw = true;
  return fx;
}

TileEffects TileModel::Stopped(bool has_slot) {
  TileEffects fx;
  // After kTileError the first kTileStopped belongs to the reconnect, so the look Reconnect left
  // stays. A second kTileStopped runs the full clean-up below.
  if (reconnecting_) {
    reconnecting_ = false;
    return fx;
  }
  HideChannelControls();
  view_.onSwitch = false;
  view_.offSwitch = true;
  fx.hideBadges = true;
  connected_ = false;
  selected_ = false;
  view_.number = view_.members = "";
  // After Error, its title and talk time survive one stop; the flag is then cleared, so the stop
  // after that empties them.
  if (!errorShown_) view_.talkTime = view_.title = "";
  errorShown_ = false;
  view_.talkKeyEnabled = false;
  if (has_slot) {
    fx.deleteConnectRow = true;
    fx.removeChosen = true;
    fx.addOffered = true;
  }
  fx.redraw = true;
  return fx;
}

// Leaves the switches, title, talk time and both lists alone, since the channel is expected back
// on this tile.
TileEffects TileModel::Reconnect() {
  TileEffects fx;
  connected_ = false;
  fx.hidePtt = true;
  HideChannelControls();
  fx.hideBadges = true;
  view_.number = view_.members = "";
  errorShown_ = false;
  view_.talkKeyEnabled = false;
  selected_ = false;
  reconnecting_ = true;
  // 0 is a real wParam and is posted; -1 would mean no message.
  fx.postEmergency = 0;
  fx.postEmergencyCount = true;
  fx.redraw = true;
  return fx;
}

TileEffects TileModel::Expired() {
  TileEffects fx;
  connected_ = false;
  reconnectDisplay_ = 0;
  view_.title = "";
  view_.talkTime = " ";
  view_.onSwitch = false;
  view_.offSwitch = true;
  fx.notice = TileNotice{texts_.noticeTitle, texts_.expiry1 + "\r\n" + texts_.expiry2.str()};
  fx.redraw = true;
  return fx;
}

// connected_ is not touched: the background turns active only once Active has run for
// kTileStarted.
void TileModel::Connecting() {
  view_.talkTime = " ";
  view_.title = texts_.busy;
  view_.onSwitch = true;
  view_.offSwitch = false;
}

// reconnectDisplay_ picks the outcome. 0: switch off, stopped text, notice, record reset. 1: the
// switch stays on, with no notice and no reset. 2: switch off, empty title, record reset without a
// notice.
TileEffects TileModel::Error(bool has_slot, bool started, const PTTChannelInfo& slot,
                             const PTTChannelInfo& tile_record) {
  TileEffects fx;
  if (has_slot) {
    if (started) {
      view_.number = DisplayNumber(slot);
      PlaceTitle(slot);
      view_.title = DisplayName(slot);
      view_.talkTime = "";
    } else {
      view_.number = view_.talkTime = view_.members = "";
      if (reconnectDisplay_ == 0 || reconnectDisplay_ == 2) view_.title = "";
    }
  }
  view_.openButton = view_.soundOn = view_.muted = false;
  view_.onSwitch = reconnectDisplay_ == 1;
  view_.offSwitch = !view_.onSwitch;
  fx.hideBadges = true;
  // Must follow PlaceTitle above, which may just have set the mark.
  view_.leaderMark = false;
  view_.slider = false;
  connected_ = false;
  if (reconnectDisplay_ == 0) view_.title = texts_.stopped;
  // Tells the next Stopped to keep the title set here.
  errorShown_ = true;
  if (reconnectDisplay_ == 0) {
    // The name is copied into the notice now, because resetRecord asks for the record to be
    // emptied.
    fx.notice = TileNotice{DisplayName(tile_record), texts_.failure};
    fx.resetRecord = true;
  } else if (reconnectDisplay_ == 2) {
    view_.title = "";
    fx.resetRecord = true;
  }
  fx.redraw = true;
  return fx;
}

TileEffects TileModel::SessionError(const CString& code, const PTTChannelInfo& slot) {
  TileEffects fx;
  // Only the first five characters count, so a code with more text after E0032 matches too.
  if (code.Left(5) != "E0032") return fx;
  fx.removeChosen = true;
  fx.addOffered = true;
  fx.notice = TileNotice{DisplayName(slot), "Duplicate access control error"};
  return fx;
}

TileEffects TileModel::SwitchOff(bool has_slot) {
  TileEffects fx;
  fx.hideBadges = true;
  view_.offSwitch = true;
  view_.onSwitch = false;
  view_.title = " ";
  selected_ = false;
  if (has_slot) {
    fx.deleteConnectRow = true;
    fx.removeChosen = true;
    fx.resetRecord = true;
  }
  fx.postEmergency = 0;
  fx.postEmergencyCount = true;
  fx.redraw = true;
  return fx;
}

TileEffects TileModel::Click(bool leader, bool shift) {
  TileEffects fx;
  if (!connected_ || !leader || talking_) return fx;
  selected_ = !selected_;
  fx.redraw = true;
  // Shift holds back only the select message; the emergency message goes out on each accepted
  // press, also on one that unselects.
  fx.postSelect = !shift;
  fx.postEmergency = 1;
  return fx;
}

// Sets instead of toggling, so a repeated call changes nothing.
void TileModel::Select(bool leader) {
  if (connected_ && leader) selected_ = true;
}

void TileModel::Unselect() {
  if (connected_ && selected_) selected_ = false;
}

// The slider stays visible but disabled; Unmute puts back the same three fields.
void TileModel::Mute() {
  view_.soundOn = false;
  view_.muted = true;
  view_.sliderEnabled = false;
}

void TileModel::Unmute() {
  view_.soundOn = true;
  view_.muted = false;
  view_.sliderEnabled = true;
}

void TileModel::SetMembers(int count) {
  CString text;
  text.Format("%d", count);
  view_.members = text;
}
