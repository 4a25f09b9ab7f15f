// DirectShow media types for Mirrat's two pins, built from its stream
// descriptions, and the n-th-pin lookup the plug-in joins the graph with.
#pragma once

#include "platform/media/dshow.h"
#include "platform/media/media_type.h"
#include "plugins/relay_source/stream_description.h"

extern const GUID MEDIASUBTYPE_KVR_AAC;    // {000000FF-0000-0010-8000-00AA00389B71}
extern const GUID MEDIASUBTYPE_KVR_MPA;    // {00000055-0000-0010-8000-00AA00389B71}
extern const GUID MEDIASUBTYPE_KVR_AMR;    // 'samr'
extern const GUID MEDIASUBTYPE_KVR_SPEEX;  // {25A9729D-12F6-420E-BD53-1D631DC217DF}

// False when the stream has no builder (or no size to build from).
bool make_video_media_type(const kvr_video_description& video, CMediaType* mt);
bool make_audio_media_type(const kvr_audio_description& audio, CMediaType* mt);

// The n-th pin (from 0) of that direction, with a reference: S_OK, E_FAIL
// when there is none, E_POINTER for a null filter or out pointer.
HRESULT find_pin_by_direction(IBaseFilter* filter, PIN_DIRECTION direction, int n, IPin** out);
