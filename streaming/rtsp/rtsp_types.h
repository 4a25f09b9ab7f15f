// Records shared by the RTSP reading and writing sides.
#pragma once

#include <cstdint>

#include "platform/core/cstring.h"

namespace QWRTSP {

// Result of the head reader (and of ParseHead in both head parsers).
enum tParseResult : int32_t {
  kHeadIncomplete = 1,     // no CR LF CR LF yet
  kHeadNoBody = 2,         // complete head, no body follows
  kHeadTooLong = 3,        // text longer than 4096 characters
  kHeadNegativeLength = 5, // Content-Length below 0 (the request parser leaves it to its caller)
  kHeadWithBody = 6,       // complete head, a body of content length follows
};

enum tCastType : int32_t {
  UnknownCast = 0,
  Unicast = 1,    // client_port
  RTPonRTSP = 2,  // interleaved
  Multicast = 3,
};

enum tRtpInfoFlags : uint32_t {
  kRtpInfoUrl = 1,
  kRtpInfoSeq = 2,
  kRtpInfoSsrc = 4,
  kRtpInfoRtpTime = 8,
  kRtpInfoClockRate = 16,
};

struct tRtpInfoEntry {
  uint32_t flags = 0;
  CString url;
  uint32_t seq = 0;
  uint32_t ssrc = 0;
  uint32_t rtptime = 0;
  int32_t clock_rate = 0;
};

// Play information of one PLAY exchange: slot 0 audio, 1 video, 2 metadata.
struct tPlayInfo {
  static constexpr int kSlots = 3;
  tRtpInfoEntry entries[kSlots];
  int32_t entry_count = 0;
  double npt_start = 0;
  double npt_end = 0;
  CString clock_start;
  CString clock_end;
};

// Slot of a media kind (1 audio, 2 video, 16 metadata) in tPlayInfo.
inline int PlayInfoSlotOfKind(int32_t kind) { return kind == 2 ? 1 : kind == 16 ? 2 : 0; }

}  // namespace QWRTSP
