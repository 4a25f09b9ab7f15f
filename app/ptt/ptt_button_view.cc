/*
 * Turns a channel status into a list of display changes and maps each image set to its bitmaps.
 * The cases are tried in order: no player, no connection, free floor, held floor; each of the
 * first three returns at once. A change flag left false means that part of the window stays as it
 * is.
 */
#include "app/ptt/ptt_button_view.h"

#include <cstring>

#include "app/ptt/talker_position.h"

PttButtonView DecidePttButton(bool hasPlayer, const ChannelStatus& s, bool group) {
  PttButtonView v;
  if (!hasPlayer) {
    v.enabled = false;
    v.clearTalker = true;
    return v;
  }
  const bool connected = group ? s.groupCallActive : s.connected;
  const bool locked = group ? s.groupLocked : s.channelLocked;
  const CString& talkerId = group ? s.groupTalkerId : s.talkerId;
  const CString& talkerName = group ? s.groupTalkerName : s.talkerName;
  const bool own = std::strcmp(s.ownId.GetString(), talkerId.GetString()) == 0;
  if (!connected) {
    // A floor that ended with the connection leaves no locked indicator.
    v.changeImages = true;
    v.changeVisibility = true;
    v.showButton = true;
    v.clearTalker = true;
    return v;
  }
  if (!locked) {
    // Another member's floor ended: the button comes back. Our own floor
    // ended (or none was held): the button is idle again.
    if (!own) {
      v.changeVisibility = true;
      v.showButton = true;
    } else {
      // images keeps its default kIdle, so the flag alone brings back 313, 312, 313, 311.
      v.changeImages = true;
    }
    v.clearTalker = true;
    return v;
  }
  v.setTalker = true;
  v.talkerName = talkerName;
  // Without a location setPosition stays false, so the map keeps the position it had.
  if (!s.talkerLocation.IsEmpty()) {
    const TalkerPosition p = ParseTalkerPosition(s.talkerLocation);
    v.setPosition = true;
    v.latitude = p.latitude;
    v.longitude = p.longitude;
    v.positionLabel = p.label;
  }
  if (!own) {
    v.changeVisibility = true;
    v.showButton = false;
  } else {
    v.changeImages = true;
    v.images = PttImages::kHeld;
  }
  return v;
}

PttBitmaps BitmapsOf(PttImages images) {
  switch (images) {
    case PttImages::kRequestSent: return {312, 312, 312, 311};
    case PttImages::kHeld: return {310, 310, 310, 311};
    case PttImages::kIdle: break;
  }
  // Placed after the switch, so a value outside the enum gets the idle set too.
  return {313, 312, 313, 311};
}
