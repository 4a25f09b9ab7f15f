// The one reader of RTSP message heads, requests and responses alike: a
// character state machine over bytes that splits the start line into its
// three parts, cuts the header lines into names and values, stops at the
// first CR LF CR LF and reads Content-Length. It keeps views into the
// caller's bytes, allocates only its field list and does no I/O.
//
// Lengths are checked in one place, BodyLengthAllowed: the stream assembler
// applies it to every head its owner accepts, so a negative or oversized
// Content-Length ends the connection whoever reads the head.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/core/cstring.h"
#include "streaming/rtsp/rtsp_types.h"

namespace QWRTSP {

// Text handed to the head reader longer than this is refused (kHeadTooLong).
constexpr int kMaxHeadText = 4096;
// The largest body a message may announce: what the stream assembler's
// buffer holds.
constexpr int kMaxBodyLength = 10240;

// The one test of an announced body length (see above).
constexpr bool BodyLengthAllowed(int64_t length) { return length >= 0 && length <= kMaxBodyLength; }

struct tHeadField {
  std::string_view name;   // as sent, up to the colon
  std::string_view value;  // after the colon, white space trimmed
};

struct tRtspHead {
  // Method, URL and version of a request; version, status and reason of a
  // response (the third part is the rest of the line). Missing parts are empty.
  std::string_view start[3];
  std::vector<tHeadField> fields;
  int length = 0;              // bytes up to and including CR LF CR LF
  int32_t content_length = 0;  // as announced, held at the int32 limits

  // The value of the first field of that name (without regard to case), or
  // empty; `found` tells an empty value from a missing field.
  std::string_view Field(std::string_view name, bool* found = nullptr) const;
};

// Reads the head at the start of `text` (which may go on with a body).
// kHeadIncomplete: no CR LF CR LF yet; kHeadTooLong: the text is longer
// than kMaxHeadText; kHeadNegativeLength: a complete head announcing a
// length below 0; otherwise kHeadNoBody or kHeadWithBody (whose length may
// still be above kMaxBodyLength). `head` is filled as far as it was read.
tParseResult ParseRtspHead(std::string_view text, tRtspHead* head);

// What both head parsers keep of a text handed to them: the text, its head
// (empty until CR LF CR LF) and the announced content length.
class CRtspHeadText {
 public:
  virtual ~CRtspHeadText() = default;

  // Clears what the parser read of the last text.
  virtual void Reset();
  // Reads `text` with ParseRtspHead and keeps it; a text over the limit
  // leaves what the parser held untouched.
  tParseResult ReadHead(const CString& text);

  CString raw_;
  CString head_;
  int32_t content_length_ = 0;
};

}  // namespace QWRTSP
