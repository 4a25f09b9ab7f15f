// How the talk controls look for a channel status: which of the PTT button
// and the locked indicator shows, the button's images, and the talker's
// name and position. A pure decision; the window applies it.
#pragma once

#include "app/records/channel_records.h"

enum class PttImages { kIdle, kRequestSent, kHeld };

struct PttButtonView {
  bool enabled = true;
  bool changeImages = false;  // images below apply
  PttImages images = PttImages::kIdle;
  bool changeVisibility = false;
  bool showButton = true;     // else the locked indicator shows
  bool setTalker = false;     // talker labels get the texts below
  CString talkerName;
  CString positionLabel;
  bool setPosition = false;   // latitude and longitude below replace the map's
  CString latitude, longitude;
  bool clearTalker = false;   // talker labels and map position are emptied
};

// group: the group-call floor (busy state 2) instead of the channel floor.
PttButtonView DecidePttButton(bool hasPlayer, const ChannelStatus& status, bool group);

// The bitmaps (normal, pressed, focus, disabled) of an image set.
struct PttBitmaps {
  unsigned normal, pressed, focus, disabled;
};
PttBitmaps BitmapsOf(PttImages images);
