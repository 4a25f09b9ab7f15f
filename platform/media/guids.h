// The identifiers of the filter graph, its interfaces, media types, device
// categories and the audio endpoint classes, with their documented values.
#pragma once

#include "platform/media/com.h"

// Interfaces.
extern const IID IID_IPersist, IID_IMediaFilter, IID_IBaseFilter, IID_IPin, IID_IEnumPins, IID_IEnumMediaTypes,
    IID_IEnumFilters, IID_IFilterGraph, IID_IGraphBuilder, IID_IReferenceClock, IID_IMediaSample, IID_IMemAllocator,
    IID_IMemInputPin, IID_IMediaControl, IID_IMediaEvent, IID_IMediaEventEx, IID_IMediaEventSink, IID_IMediaPosition,
    IID_IMediaSeeking, IID_IBasicAudio, IID_IBasicVideo, IID_IBasicVideo2, IID_IVideoWindow, IID_IAMFilterMiscFlags,
    IID_ICreateDevEnum, IID_IEnumMoniker, IID_IMoniker, IID_IPropertyBag, IID_IBindCtx, IID_ICaptureGraphBuilder2,
    IID_IAMStreamConfig, IID_IMMDeviceEnumerator, IID_IMMDevice, IID_IAudioEndpointVolume;

// Classes of the in-process table.
extern const CLSID CLSID_FilterGraph, CLSID_FilterGraphNoThread, CLSID_InfTee, CLSID_SystemClock,
    CLSID_SystemDeviceEnum, CLSID_CaptureGraphBuilder2, CLSID_DSoundRender, CLSID_MMDeviceEnumerator,
    CLSID_MemoryAllocator;

// Device categories and the classes of the synthetic and real capture filters.
extern const CLSID CLSID_VideoInputDeviceCategory, CLSID_AudioInputDeviceCategory;

// Pin categories.
extern const GUID PIN_CATEGORY_CAPTURE, PIN_CATEGORY_PREVIEW;

// Media major types, subtypes and format types.
extern const GUID MEDIATYPE_Video, MEDIATYPE_Audio, MEDIATYPE_Text, MEDIATYPE_Stream;
extern const GUID MEDIASUBTYPE_PCM, MEDIASUBTYPE_WAVE, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24, MEDIASUBTYPE_I420,
    MEDIASUBTYPE_YUY2, MEDIASUBTYPE_MJPG, MEDIASUBTYPE_AVC1, MEDIASUBTYPE_H264, MEDIASUBTYPE_MP4V,
    MEDIASUBTYPE_MPEG2_VIDEO, MEDIASUBTYPE_DOLBY_AC3, MEDIASUBTYPE_None;
extern const GUID FORMAT_None, FORMAT_VideoInfo, FORMAT_VideoInfo2, FORMAT_WaveFormatEx, FORMAT_MPEG2Video;

// Seeking time formats.
extern const GUID TIME_FORMAT_NONE, TIME_FORMAT_MEDIA_TIME, TIME_FORMAT_FRAME, TIME_FORMAT_SAMPLE, TIME_FORMAT_BYTE;
