// Records of the filter graph: media types and their format blocks, pin and
// filter information, allocator properties, and the result and event codes.
// Format blocks keep the Windows layouts (asserted below): plug-ins build and
// read them byte for byte.
#pragma once

#include "platform/core/win32_records.h"
#include "platform/media/guids.h"

using OAFilterState = long;
using OAEVENT = LONG_PTR;
using OAHWND = LONG_PTR;
using REFTIME = double;

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

struct IBaseFilter;
struct IFilterGraph;

constexpr int MAX_PIN_NAME = 128;
constexpr int MAX_FILTER_NAME = 128;

// Whoever gets a filled record must release pFilter after use.
struct PIN_INFO {
  IBaseFilter* pFilter;  // holds a reference
  PIN_DIRECTION dir;
  WCHAR achName[MAX_PIN_NAME];
};

struct FILTER_INFO {
  WCHAR achName[MAX_FILTER_NAME];
  IFilterGraph* pGraph;  // holds a reference
};

// A plain struct copy shares pbFormat and pUnk with the original, and freeing both would free the
// block twice; use CopyMediaType.
struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  // Meaningful only when bFixedSizeSamples is set.
  ULONG lSampleSize;
  // Tells which structure pbFormat points to. Check it, and that cbFormat is large enough, before
  // casting.
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;  // CoTaskMemAlloc'd
};

struct ALLOCATOR_PROPERTIES {
  long cBuffers;
  // Size of one buffer without the cbPrefix bytes in front of it.
  long cbBuffer;
  long cbAlign;
  long cbPrefix;
};

#pragma pack(push, 1)
// Byte packing keeps this at 18 bytes; with default alignment the DWORDs would round it up to 20
// and shift whatever follows.
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  // For PCM this is nSamplesPerSec * nBlockAlign: 44100 Hz, two channels of 16 bits give a block
  // of 2 * 16 / 8 = 4 bytes and 176400 bytes per second.
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  // Counts the format bytes that follow this structure, not the structure itself: 40 - 18 = 22 for
  // MPEG1WAVEFORMAT.
  WORD cbSize;
};
struct MPEG1WAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD fwHeadLayer;
  DWORD dwHeadBitrate;
  WORD fwHeadMode;
  WORD fwHeadModeExt;
  WORD wHeadEmphasis;
  WORD fwHeadFlags;
  // Low and high halves of one time stamp: dwPTSHigh * 2^32 + dwPTSLow.
  DWORD dwPTSLow;
  DWORD dwPTSHigh;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(MPEG1WAVEFORMAT) == 40);
constexpr WORD WAVE_FORMAT_PCM = 1;


struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  // In units of 100 ns: 25 frames per second give 400000.
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);
// Two RECTs of 16 bytes, two DWORDs and an 8-byte time: 32 + 8 + 8 = 48.
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48);

struct TRUECOLORINFO {
  DWORD dwBitMasks[3];
  RGBQUAD bmiColors[256];
};
// Starts with the same fields as VIDEOINFOHEADER and adds room for a palette or colour masks. A
// real format block may stop short of the full size, so go by cbFormat.
struct VIDEOINFO {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
  // The three views start at the same byte, offset 88; which one holds depends on bmiHeader's
  // compression and bit depth.
  union {
    RGBQUAD bmiColors[256];
    DWORD dwBitMasks[3];
    TRUECOLORINFO TrueColorInfo;
  };
};
// 88 bytes of header and 12 + 1024 for TrueColorInfo make 1124, padded to 1128 by the 8-byte
// alignment of AvgTimePerFrame.
static_assert(sizeof(VIDEOINFO) == 1128);

struct VIDEOINFOHEADER2 {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  DWORD dwInterlaceFlags;
  DWORD dwCopyProtectFlags;
  // The shape of the whole picture, not of one pixel: 16 and 9 for widescreen at any frame size.
  DWORD dwPictAspectRatioX;
  DWORD dwPictAspectRatioY;
  union {
    DWORD dwControlFlags;
    DWORD dwReserved1;
  };
  DWORD dwReserved2;
  BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER2) == 112);
// The extra fields move bmiHeader from 48 to 72, so code must look at formattype before reading
// it.
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);

struct MPEG2VIDEOINFO {
  VIDEOINFOHEADER2 hdr;
  DWORD dwStartTimeCode;
  // Length in bytes, although the array below is made of DWORDs.
  DWORD cbSequenceHeader;
  DWORD dwProfile;
  DWORD dwLevel;
  DWORD dwFlags;
  // First element of a block of variable length. It starts at offset 132, so a 20-byte sequence
  // header needs 152 bytes, more than sizeof gives.
  DWORD dwSequenceHeader[1];
};
static_assert(sizeof(MPEG2VIDEOINFO) == 136);

// Capability records of IAMStreamConfig.
struct AUDIO_STREAM_CONFIG_CAPS {
  GUID guid;
  // Granularity is the step between minimum and maximum: 2 to 6 with a step of 2 allows 2, 4 and
  // 6.
  ULONG MinimumChannels, MaximumChannels, ChannelsGranularity;
  ULONG MinimumBitsPerSample, MaximumBitsPerSample, BitsPerSampleGranularity;
  ULONG MinimumSampleFrequency, MaximumSampleFrequency, SampleFrequencyGranularity;
};
static_assert(sizeof(AUDIO_STREAM_CONFIG_CAPS) == 52);

struct VIDEO_STREAM_CONFIG_CAPS {
  GUID guid;
  ULONG VideoStandard;
  SIZE InputSize, MinCroppingSize, MaxCroppingSize;
  int CropGranularityX, CropGranularityY, CropAlignX, CropAlignY;
  SIZE MinOutputSize, MaxOutputSize;
  int OutputGranularityX, OutputGranularityY;
  int StretchTapsX, StretchTapsY, ShrinkTapsX, ShrinkTapsY;
  // Frame intervals in units of 100 ns, so the minimum stands for the highest frame rate. Four
  // bytes of padding precede them, from offset 100 to 104, to align the 64-bit values.
  LONGLONG MinFrameInterval, MaxFrameInterval;
  LONG MinBitsPerSecond, MaxBitsPerSecond;
};
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128);

// Result codes of the filter graph.
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0x80040200u);
// The top bit marks failure: VFW_E_ codes fail SUCCEEDED(), VFW_S_ codes pass it and must be
// compared by value.
constexpr HRESULT VFW_E_INVALIDSUBTYPE = static_cast<HRESULT>(0x80040201u);
constexpr HRESULT VFW_E_NEED_OWNER = static_cast<HRESULT>(0x80040202u);
// The list changed during enumeration; reset the enumerator and discard what was collected.
constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = static_cast<HRESULT>(0x80040203u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204u);
constexpr HRESULT VFW_E_FILTER_ACTIVE = static_cast<HRESULT>(0x80040205u);
constexpr HRESULT VFW_E_NO_TYPES = static_cast<HRESULT>(0x80040206u);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = static_cast<HRESULT>(0x80040207u);
constexpr HRESULT VFW_E_INVALID_DIRECTION = static_cast<HRESULT>(0x80040208u);
constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
constexpr HRESULT VFW_E_NO_ALLOCATOR = static_cast<HRESULT>(0x8004020Au);
constexpr HRESULT VFW_E_RUNTIME_ERROR = static_cast<HRESULT>(0x8004020Bu);
constexpr HRESULT VFW_E_BUFFER_NOTSET = static_cast<HRESULT>(0x8004020Cu);
constexpr HRESULT VFW_E_BUFFER_OVERFLOW = static_cast<HRESULT>(0x8004020Du);
constexpr HRESULT VFW_E_BADALIGN = static_cast<HRESULT>(0x8004020Eu);
constexpr HRESULT VFW_E_ALREADY_COMMITTED = static_cast<HRESULT>(0x8004020Fu);
constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = static_cast<HRESULT>(0x80040210u);
constexpr HRESULT VFW_E_NOT_COMMITTED = static_cast<HRESULT>(0x80040211u);
constexpr HRESULT VFW_E_SIZENOTSET = static_cast<HRESULT>(0x80040212u);
constexpr HRESULT VFW_E_NO_CLOCK = static_cast<HRESULT>(0x80040213u);
constexpr HRESULT VFW_E_NO_SINK = static_cast<HRESULT>(0x80040214u);
constexpr HRESULT VFW_E_NO_INTERFACE = static_cast<HRESULT>(0x80040215u);
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
constexpr HRESULT VFW_E_CANNOT_CONNECT = static_cast<HRESULT>(0x80040217u);
constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);
constexpr HRESULT VFW_E_STATE_CHANGED = static_cast<HRESULT>(0x80040223u);
constexpr HRESULT VFW_E_NOT_STOPPED = static_cast<HRESULT>(0x80040224u);
constexpr HRESULT VFW_E_NOT_PAUSED = static_cast<HRESULT>(0x80040225u);
constexpr HRESULT VFW_E_NOT_RUNNING = static_cast<HRESULT>(0x80040226u);
constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);
constexpr HRESULT VFW_E_START_TIME_AFTER_END = static_cast<HRESULT>(0x80040228u);
constexpr HRESULT VFW_E_INVALID_RECT = static_cast<HRESULT>(0x80040229u);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022Au);
constexpr HRESULT VFW_E_SAMPLE_REJECTED = static_cast<HRESULT>(0x8004022Bu);
constexpr HRESULT VFW_E_SAMPLE_REJECTED_EOS = static_cast<HRESULT>(0x8004022Cu);
constexpr HRESULT VFW_E_DUPLICATE_NAME = static_cast<HRESULT>(0x8004022Du);
// Same low word as the error above, but a success: the item was added under a changed name.
constexpr HRESULT VFW_S_DUPLICATE_NAME = static_cast<HRESULT>(0x0004022Du);
constexpr HRESULT VFW_E_TIMEOUT = static_cast<HRESULT>(0x8004022Eu);
// The state change is still under way; it has not failed.
constexpr HRESULT VFW_S_STATE_INTERMEDIATE = static_cast<HRESULT>(0x00040237u);
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = static_cast<HRESULT>(0x80040249u);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = static_cast<HRESULT>(0x8004025Fu);
// Only the start time is valid; the stop time must not be relied on.
constexpr HRESULT VFW_S_NO_STOP_TIME = static_cast<HRESULT>(0x00040270u);
// A success code, so a loop that ends only on FAILED() would never see the end of the list.
constexpr HRESULT VFW_S_NO_MORE_ITEMS = static_cast<HRESULT>(0x00040103u);
constexpr HRESULT VFW_S_CANT_CUE = static_cast<HRESULT>(0x00040268u);

// Graph events.
constexpr long EC_COMPLETE = 0x01;
constexpr long EC_USERABORT = 0x02;
constexpr long EC_ERRORABORT = 0x03;
constexpr long EC_TIME = 0x04;
constexpr long EC_REPAINT = 0x05;
constexpr long EC_STREAM_ERROR_STOPPED = 0x06;
constexpr long EC_STREAM_ERROR_STILLPLAYING = 0x07;
constexpr long EC_ERROR_STILLPLAYING = 0x08;
constexpr long EC_VIDEO_SIZE_CHANGED = 0x0A;
constexpr long EC_QUALITY_CHANGE = 0x0B;
constexpr long EC_SHUTTING_DOWN = 0x0C;
constexpr long EC_CLOCK_CHANGED = 0x0D;
constexpr long EC_PAUSED = 0x0E;
constexpr long EC_WINDOW_DESTROYED = 0x15;
// Codes from here up are free for applications.
constexpr long EC_USER = 0x8000;

// Seeking capabilities and position flags.
constexpr DWORD AM_SEEKING_CanSeekAbsolute = 0x1;
// Capabilities are single bits and combine: absolute, forwards and backwards together make 0x7.
constexpr DWORD AM_SEEKING_CanSeekForwards = 0x2;
constexpr DWORD AM_SEEKING_CanSeekBackwards = 0x4;
constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x8;
constexpr DWORD AM_SEEKING_CanGetStopPos = 0x10;
constexpr DWORD AM_SEEKING_CanGetDuration = 0x20;
constexpr DWORD AM_SEEKING_CanPlayBackwards = 0x40;
constexpr DWORD AM_SEEKING_CanDoSegments = 0x80;
constexpr DWORD AM_SEEKING_Source = 0x100;

constexpr DWORD AM_SEEKING_NoPositioning = 0x0;
constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x1;
constexpr DWORD AM_SEEKING_RelativePositioning = 0x2;
// Shares its bits with the absolute and relative values (0x1 | 0x2), so mask with
// AM_SEEKING_PositioningBitsMask and compare; testing one bit would confuse the modes.
constexpr DWORD AM_SEEKING_IncrementalPositioning = 0x3;
constexpr DWORD AM_SEEKING_PositioningBitsMask = 0x3;
// Lies above the mask and can be added to a mode: absolute to a key frame is 0x1 | 0x4 = 0x5.
constexpr DWORD AM_SEEKING_SeekToKeyFrame = 0x4;
constexpr DWORD AM_SEEKING_ReturnTime = 0x8;

constexpr DWORD AM_FILTER_MISC_FLAGS_IS_RENDERER = 0x1;
constexpr DWORD AM_FILTER_MISC_FLAGS_IS_SOURCE = 0x2;

// Flags of IMemAllocator::GetBuffer.
constexpr DWORD AM_GBF_PREVFRAMESKIPPED = 0x1;
constexpr DWORD AM_GBF_NOTASYNCPOINT = 0x2;
// GetBuffer fails at once instead of waiting when no buffer is free.
constexpr DWORD AM_GBF_NOWAIT = 0x4;

// Media type helpers with the documented ownership rules.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Also frees the structure itself, so use it for types from CreateMediaType; a type on the stack
// or inside an object needs FreeMediaType.
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
// The copy gets its own format block, so source and copy are freed separately.
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src);
// Row-aligned image size of a bitmap header (DIBSIZE).
DWORD GetBitmapSize(const BITMAPINFOHEADER* header);
