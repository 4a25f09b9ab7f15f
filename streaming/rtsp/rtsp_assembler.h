// Cuts the bytes of an RTSP connection into text messages (head, then a
// body of Content-Length bytes) and interleaved frames ('$', channel,
// 16-bit length, payload), however the network splits them. The owner feeds
// every received chunk and gets each complete unit through three virtual
// operations; the assembler does no I/O.
//
// Only a unit split across chunks is copied: into a buffer that grows on
// demand up to the largest unit (kBufferSize) and goes back to a small one
// once the unit is handed on, so an idle connection holds little memory. A
// head or a frame that arrives whole is handed on from the chunk itself.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/cstring.h"
#include "streaming/rtsp/rtsp_head.h"

namespace QWRTSP {

enum tAssemblerError : int32_t {
  kAsmOk = 0,
  kAsmPeerClosed,     // an empty chunk: the peer closed the connection
  kAsmGarbage,        // no RTSP text could be found in a chunk
  kAsmHeadTooLarge,   // a head that does not fit the message buffer
  kAsmBodyTooLarge,   // a Content-Length above the message buffer
  kAsmFrameTooLarge,  // an interleaved frame longer than the buffer allows
  kAsmRefused,        // the owner refused a head, a body or a frame
};

const char* AssemblerErrorText(tAssemblerError error);

class CRTSPAssember {
 public:
  static constexpr int kBufferSize = 10240;
  static constexpr int kMaxBody = kMaxBodyLength;
  static_assert(kMaxBody <= kBufferSize);
  static constexpr int kMaxFramePayload = kBufferSize - 4;
  // The buffer kept between units: a keep-alive request or a receiver
  // report fits; anything longer grows it for the time of the unit.
  static constexpr int kKeptCapacity = 512;

  enum State : int32_t { kDeciding = 0, kHead = 1, kBody = 2, kInterleaved = 3 };

  CRTSPAssember() = default;
  virtual ~CRTSPAssember() = default;
  CRTSPAssember(const CRTSPAssember&) = delete;
  CRTSPAssember& operator=(const CRTSPAssember&) = delete;

  // True when the chunk was consumed; false when the connection has to be
  // given up (last_error_ says why).
  bool OnReceive(const uint8_t* data, int length, bool interleaved_accepted);

  tAssemblerError LastError() const { return last_error_; }
  bool IsGarbage() const { return garbage_ != 0; }
  // Bytes of buffer held now (0 before the first split unit).
  int BufferCapacity() const { return capacity_; }

 protected:
  // The owner parses the head, sets the content length (0 without a body)
  // and returns false to refuse it.
  virtual bool OnRcvRtspHeader(const CString& head, int& content_length) = 0;
  virtual bool OnRcvRtspcontent(const uint8_t* body, int length) = 0;
  // The payload points into the assembler's buffer, valid during the call.
  virtual bool OnRcvInterleaved(int channel, const uint8_t* payload, int length) = 0;

  std::unique_ptr<uint8_t[]> buffer_;
  int32_t capacity_ = 0;  // bytes of buffer_, at most kBufferSize + 1
  int32_t collected_ = 0;
  int32_t scan_from_ = 0;
  int32_t state_ = kDeciding;
  int32_t header_complete_ = 0;
  int32_t channel_ = 0;
  int32_t frame_length_ = 0;
  int32_t frame_left_ = 0;
  int32_t body_length_ = 0;
  int32_t body_left_ = 0;
  int32_t garbage_ = 0;
  tAssemblerError last_error_ = kAsmOk;

 private:
  bool Decide(const uint8_t*& at, int& remaining, bool interleaved_accepted, bool& done);
  bool HeadStep(const uint8_t*& at, int& remaining);
  // The length of the head ending first in text[from, length), or -1.
  static int HeadEnd(const uint8_t* text, int from, int length);
  // A complete head: handed to the owner, and its body awaited.
  bool OnHead(const uint8_t* text, int length);
  bool BodyStep(const uint8_t*& at, int& remaining);
  bool FrameStep(const uint8_t*& at, int& remaining);
  bool Fail(tAssemblerError error);
  // Room for `bytes` collected bytes and a terminating zero, within the bound.
  void Reserve(int bytes);
  // Back to the kept buffer once a unit was handed on.
  void Shrink();
  // Appends up to `n` bytes of the chunk to the unit being collected.
  void Collect(const uint8_t*& at, int& remaining, int n);
};

}  // namespace QWRTSP
