// The talker's position as the lock message carries it: "latitude|longitude"
// in decimal degrees. The label shows the whole degrees with the hemisphere
// the sign gives ("37N 126E", "33S 70W").
#pragma once

#include "platform/core/cstring.h"

struct TalkerPosition {
  CString latitude;   // the text before "|"
  CString longitude;  // the text after it (empty without "|")
  CString label;      // empty when the location text is empty
};

TalkerPosition ParseTalkerPosition(const CString& location);
