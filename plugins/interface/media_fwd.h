// The DirectShow names the interface classes mention. GUIDs travel by value,
// so their definition comes from the media layer; the rest is only named
// here and defined where the graph code and the plug-ins use it.
#pragma once

#include "platform/media/com.h"

struct AM_MEDIA_TYPE;
struct IFilterGraph;
struct IPin;
