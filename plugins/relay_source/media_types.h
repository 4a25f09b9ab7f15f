// DirectShow media types for Mirrat's two pins, built from its stream
// descriptions.
#pragma once

#include "platform/media/dshow.h"
#include "platform/media/media_type.h"
#include "platform/media/voice_subtypes.h"
#include "plugins/relay_source/stream_description.h"

extern const GUID MEDIASUBTYPE_KVR_AAC;    // {000000FF-0000-0010-8000-00AA00389B71}
extern const GUID MEDIASUBTYPE_KVR_MPA;    // {00000055-0000-0010-8000-00AA00389B71}
extern const GUID MEDIASUBTYPE_KVR_AMR;    // 'samr'
extern const GUID MEDIASUBTYPE_KVR_SPEEX;  // kSubtypeSpeex

// False when the stream has no builder (or no size to build from).
bool make_video_media_type(const kvr_video_description& video, CMediaType* mt);
bool make_audio_media_type(const kvr_audio_description& audio, CMediaType* mt);
