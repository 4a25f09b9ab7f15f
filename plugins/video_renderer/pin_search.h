// Finding the pins of a filter the plug-in object hands out and prunes.
#pragma once

#include "platform/media/dshow.h"

// The first pin of the filter with that direction whose ConnectedTo
// succeeds, with a reference added, in *pin; VFW_E_NOT_FOUND when none is
// connected, E_POINTER for a null filter or out pointer.
HRESULT find_connected_pin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin);
