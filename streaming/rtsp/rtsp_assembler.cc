#include "streaming/rtsp/rtsp_assembler.h"

#include <algorithm>
#include <cstring>

namespace QWRTSP {
namespace {

// First "RTSP" in [at, at + n), or null; needs at least four bytes.
const uint8_t* FindRtsp(const uint8_t* at, int n) {
  for (int i = 0; i + 4 <= n; ++i) {
    if (std::memcmp(at + i, "RTSP", 4) == 0) return at + i;
  }
  return nullptr;
}

// The first letters of the RTSP methods and of "RTSP" (a status line), in
// either case: the head parsers read the method and the version without
// regard to case, so a request such as "play ..." must reach them whole
// rather than be searched for "RTSP" and cut before its URL.
bool IsMethodLetter(uint8_t c) {
  const int upper = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;  // ASCII only, whatever the locale
  return upper != 0 && std::strchr("DAGOPRST", upper) != nullptr;
}

}  // namespace

const char* AssemblerErrorText(tAssemblerError error) {
  switch (error) {
    case kAsmOk: return "no error";
    case kAsmPeerClosed: return "connection closed by peer";
    case kAsmGarbage: return "no RTSP message in received data";
    case kAsmHeadTooLarge: return "RTSP message head too large";
    case kAsmBodyTooLarge: return "RTSP message body too large";
    case kAsmFrameTooLarge: return "interleaved frame too large";
    case kAsmRefused: return "RTSP unit refused";
  }
  return "unknown error";
}

bool CRTSPAssember::Fail(tAssemblerError error) {
  last_error_ = error;
  return false;
}

void CRTSPAssember::Reserve(int bytes) {
  const int needed = bytes + 1;
  if (needed <= capacity_) return;
  // Doubling from the kept size: a large unit split over many small reads
  // is copied a few times, not once per read.
  const int grown = std::min(kBufferSize + 1, std::max({needed, 2 * capacity_, kKeptCapacity}));
  std::unique_ptr<uint8_t[]> bigger(new uint8_t[static_cast<std::size_t>(grown)]);
  if (collected_ > 0) std::memcpy(bigger.get(), buffer_.get(), static_cast<std::size_t>(collected_));
  buffer_ = std::move(bigger);
  capacity_ = grown;
}

void CRTSPAssember::Shrink() {
  if (capacity_ <= kKeptCapacity || collected_ != 0) return;
  buffer_.reset();
  capacity_ = 0;
}

void CRTSPAssember::Collect(const uint8_t*& at, int& remaining, int n) {
  const int take = std::min(n, remaining);
  Reserve(collected_ + take);
  std::memcpy(buffer_.get() + collected_, at, static_cast<std::size_t>(take));
  collected_ += take;
  at += take;
  remaining -= take;
}

bool CRTSPAssember::OnReceive(const uint8_t* data, int length, bool interleaved_accepted) {
  if (data == nullptr || length <= 0) return Fail(kAsmPeerClosed);
  const uint8_t* at = data;
  int remaining = length;
  while (remaining > 0) {
    if (state_ == kDeciding) {
      bool done = false;
      if (!Decide(at, remaining, interleaved_accepted, done)) return false;
      if (done) return true;
    }
    bool ok = true;
    switch (state_) {
      case kHead: ok = HeadStep(at, remaining); break;
      case kBody: ok = BodyStep(at, remaining); break;
      case kInterleaved: ok = FrameStep(at, remaining); break;
      default: break;
    }
    if (!ok) return false;
  }
  return true;
}

bool CRTSPAssember::Decide(const uint8_t*& at, int& remaining, bool interleaved_accepted, bool& done) {
  if (*at == '$' && interleaved_accepted) {
    state_ = kInterleaved;
  } else if (*at != '$' && IsMethodLetter(*at)) {
    state_ = kHead;
  } else {
    const uint8_t* text = FindRtsp(at, remaining);
    if (text == nullptr) {
      if (*at == '$') {
        // Frames before the PLAY answer are not ours to read yet.
        done = true;
        return true;
      }
      garbage_ = 1;
      return Fail(kAsmGarbage);
    }
    remaining -= static_cast<int>(text - at);
    at = text;
    state_ = kHead;
  }
  collected_ = 0;
  scan_from_ = 0;
  header_complete_ = 0;
  return true;
}

bool CRTSPAssember::HeadStep(const uint8_t*& at, int& remaining) {
  if (collected_ == 0) {
    // A head whole in the chunk is read from there, uncopied.
    const int end = HeadEnd(at, 0, std::min(remaining, static_cast<int>(kBufferSize)));
    if (end > 0) {
      const uint8_t* text = at;
      at += end;
      remaining -= end;
      return OnHead(text, end);
    }
  }
  const int room = kBufferSize - collected_;
  if (room <= 0) return Fail(kAsmHeadTooLarge);
  Collect(at, remaining, room);
  const int end = HeadEnd(buffer_.get(), std::max(0, scan_from_), collected_);
  if (end < 0) {
    scan_from_ = std::max(0, collected_ - 3);
    if (collected_ >= kBufferSize) return Fail(kAsmHeadTooLarge);
    return true;
  }
  // The head ends in the bytes just taken, so everything after it came from
  // this chunk: hand it back as the next unit (RTP right after the PLAY
  // answer, or the body).
  const int after = collected_ - end;
  at -= after;
  remaining += after;
  return OnHead(buffer_.get(), end);
}

int CRTSPAssember::HeadEnd(const uint8_t* text, int from, int length) {
  for (int i = from; i + 4 <= length; ++i) {
    if (std::memcmp(text + i, "\r\n\r\n", 4) == 0) return i + 4;
  }
  return -1;
}

bool CRTSPAssember::OnHead(const uint8_t* text, int length) {
  const CString head(reinterpret_cast<const char*>(text), length);
  int content_length = 0;
  if (!OnRcvRtspHeader(head, content_length)) return Fail(kAsmRefused);
  if (!BodyLengthAllowed(content_length)) return Fail(kAsmBodyTooLarge);
  collected_ = 0;
  scan_from_ = 0;
  state_ = kDeciding;
  Shrink();
  if (content_length != 0) {
    body_length_ = body_left_ = content_length;
    header_complete_ = 1;
    state_ = kBody;
  }
  return true;
}

bool CRTSPAssember::BodyStep(const uint8_t*& at, int& remaining) {
  const int before = remaining;
  Collect(at, remaining, body_left_);
  body_left_ -= before - remaining;
  if (body_left_ > 0) return true;
  buffer_[collected_] = 0;
  const int length = collected_;
  collected_ = 0;
  state_ = kDeciding;
  if (!OnRcvRtspcontent(buffer_.get(), length)) return Fail(kAsmRefused);
  Shrink();
  return true;
}

bool CRTSPAssember::FrameStep(const uint8_t*& at, int& remaining) {
  if (!header_complete_ && collected_ == 0 && remaining >= 4) {
    // A frame whole in the chunk goes on from there, uncopied.
    const int length = at[2] * 256 + at[3];
    if (length > kMaxFramePayload) return Fail(kAsmFrameTooLarge);
    if (remaining >= 4 + length) {
      const int channel = at[1];
      const uint8_t* payload = at + 4;
      at += 4 + length;
      remaining -= 4 + length;
      state_ = kDeciding;
      if (!OnRcvInterleaved(channel, payload, length)) return Fail(kAsmRefused);
      return true;
    }
  }
  if (!header_complete_) {
    Collect(at, remaining, 4 - collected_);
    if (collected_ < 4) return true;
    channel_ = buffer_[1];
    frame_length_ = buffer_[2] * 256 + buffer_[3];
    if (frame_length_ > kMaxFramePayload) return Fail(kAsmFrameTooLarge);
    frame_left_ = frame_length_;
    header_complete_ = 1;
  }
  // A zero-length frame completes here too, once a byte after it arrives or
  // together with its header.
  const int before = remaining;
  Collect(at, remaining, frame_left_);
  frame_left_ -= before - remaining;
  if (frame_left_ > 0) return true;
  collected_ = 0;
  header_complete_ = 0;
  state_ = kDeciding;
  if (!OnRcvInterleaved(channel_, buffer_.get() + 4, frame_length_)) return Fail(kAsmRefused);
  Shrink();
  return true;
}

}  // namespace QWRTSP
