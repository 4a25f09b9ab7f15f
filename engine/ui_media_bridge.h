// For files that need both the engine facade (which brings the window
// layer's types) and the media layer: the window layer defines RECT and
// SIZE with the same layout the media layer expects, so the media layer is
// told to use those.
#pragma once

#include "platform/ui/ui_types.h"

#ifndef PLATFORM_RECT_DEFINED
#define PLATFORM_RECT_DEFINED
#endif
#ifndef PLATFORM_SIZE_DEFINED
#define PLATFORM_SIZE_DEFINED
#endif
