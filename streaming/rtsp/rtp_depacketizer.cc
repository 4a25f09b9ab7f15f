/*
 * Rebuilds media frames from RTP payloads and hands them to the sink. Depacketize picks a handler
 * by codec. The video, G.711 and metadata handlers collect packets in a reused buffer until a
 * marker, a new time stamp or, for JPEG, a fragment offset of 0 ends the frame; the other audio
 * handlers split each packet on its own and keep nothing. Payloads are appended in the order they
 * come, so packets must be delivered in sequence order. The video codecs share one buffer and its
 * time stamp.
 */
#include "streaming/rtsp/rtp_depacketizer.h"

#include <cstring>

namespace QWRTSP {
namespace {

// AMR narrowband frame sizes with the header byte, frame types 0 to 7.
constexpr int kAmrFrameSizes[8] = {13, 14, 16, 18, 20, 21, 27, 32};
constexpr int kAmrNoData = 15;

}  // namespace

// The metadata track has no entry in the table, so kCodecMetadata never comes from this lookup.
tStreamCodec CodecTypeOfEncoding(const CString& name) {
  static const struct {
    const char* name;
    tStreamCodec codec;
  } kTable[] = {{"MP4V-ES", kCodecMp4vEs}, {"JPEG", kCodecJpeg}, {"H264", kCodecH264}, {"MP4A-LATM", kCodecMp4aLatm},
                {"MPA", kCodecMpa},        {"AMR", kCodecAmr},   {"SPEEX", kCodecSpeex}, {"PCMU", kCodecPcmu},
                {"PCMA", kCodecPcma}};
  for (const auto& entry : kTable) {
    if (name.CompareNoCase(entry.name) == 0) return entry.codec;
  }
  return kCodecUnknown;
}

// Does no bounds check of its own: callers compare fill plus the packet length with the buffer
// size first. A count of 0 or less changes nothing, so a null pointer is fine with it.
void CRtpDepacketizer::Assembly::Append(const uint8_t* data, int n) {
  if (n <= 0) return;
  std::memcpy(bytes.get() + fill, data, static_cast<std::size_t>(n));
  fill += n;
}

CRtpDepacketizer::CRtpDepacketizer(CFrameSink& sink) : sink_(sink) {
  video_.bytes.reset(new uint8_t[kVideoBufferSize]);
  video_.capacity = kVideoBufferSize;
  meta_.bytes.reset(new uint8_t[kSmallBufferSize]);
  meta_.capacity = kSmallBufferSize;
  audio_.bytes.reset(new uint8_t[kSmallBufferSize]);
  audio_.capacity = kSmallBufferSize;
}

CRtpDepacketizer::~CRtpDepacketizer() = default;

// True means only that the codec has a handler, which may have dropped the payload or be waiting
// for more packets.
bool CRtpDepacketizer::Depacketize(tStreamCodec codec, const tagRTPHeader& h, const uint8_t* payload, int length) {
  if (length < 0 || (length > 0 && payload == nullptr)) return false;
  switch (codec) {
    case kCodecMp4vEs: OnMp4vEs(h, payload, length); return true;
    case kCodecJpeg: OnJpeg(h, payload, length); return true;
    case kCodecH264: OnH264(h, payload, length); return true;
    case kCodecMp4aLatm: OnMp4aLatm(h, payload, length); return true;
    case kCodecMpa: OnMpa(h, payload, length); return true;
    case kCodecAmr: OnAmr(h, payload, length); return true;
    case kCodecSpeex: OnSpeex(h, payload, length); return true;
    case kCodecPcmu:
    case kCodecPcma: OnPcm(h, payload, length); return true;
    case kCodecMetadata: OnMeta(h, payload, length); return true;
    default: return false;
  }
}

void CRtpDepacketizer::OnMp4vEs(const tagRTPHeader& h, const uint8_t* payload, int length) {
  // A new time stamp with data pending means the marker packet of the previous frame never came,
  // so the partial frame is dropped, not joined to the new one.
  if (h.timestamp != video_.timestamp && video_.fill > 0) video_.fill = 0;
  video_.timestamp = h.timestamp;
  if (video_.fill + length < kVideoBufferSize) {
    video_.Append(payload, length);
    if (h.marker()) {
      Emit(kTrackVideo, h.timestamp, video_.bytes.get(), video_.fill);
      video_.fill = 0;
    }
  } else {
    video_.fill = 0;
  }
}

void CRtpDepacketizer::OnJpeg(const tagRTPHeader& h, const uint8_t* payload, int length) {
  constexpr int kJpegHeader = 8;
  if (length < kJpegHeader) return;
  // The fragment offset is 24 bits, high byte first: 0x00, 0x05, 0x5A gives 1370.
  const uint32_t offset = (uint32_t{payload[1]} << 16) | (uint32_t{payload[2]} << 8) | payload[3];
  // At offset 0 a new time stamp is the normal frame boundary and the buffer holds a finished
  // frame, which is sent below; at other offsets the start of the new frame was missed, so the old
  // data goes.
  if (h.timestamp != video_.timestamp && offset != 0) video_.fill = 0;
  if (video_.fill + length >= kVideoBufferSize) {
    video_.fill = 0;
    return;
  }
  if (offset == 0 && video_.fill > 0) {
    // The first frame after the start may have begun before we joined.
    if (!jpeg_started_) jpeg_started_ = true;
    else Emit(kTrackVideo, h.timestamp, video_.bytes.get(), video_.fill);
    video_.fill = 0;
  }
  video_.timestamp = h.timestamp;
  video_.Append(payload + kJpegHeader, length - kJpegHeader);
}

void CRtpDepacketizer::OnMp4aLatm(const tagRTPHeader& h, const uint8_t* payload, int length) {
  int offset = 0;
  for (uint32_t index = 0;; ++index) {
    int element = 0;
    int full_bytes = 0;
    bool ended = false;
    while (offset < length) {
      // An element's size is the sum of its prefix bytes up to the first one below 255: 255, 45
      // means 300. Five bytes of 255 also end the prefix, which caps an element at 1275 bytes.
      const uint8_t b = payload[offset++];
      element += b;
      if (b < 255 || ++full_bytes == 5) {
        ended = true;
        break;
      }
    }
    if (!ended || element > length - offset) return;
    // Each element stands for 1024 samples, so the second one of a packet is stamped 1024 later
    // than the first.
    Emit(kTrackAudio, h.timestamp + 1024u * index, payload + offset, element);
    offset += element;
    // A single byte left over could only be a prefix with no data behind it.
    if (length - offset <= 1) return;
  }
}

void CRtpDepacketizer::OnMpa(const tagRTPHeader& h, const uint8_t* payload, int length) {
  constexpr int kMpaHeader = 4;
  if (length <= kMpaHeader) return;
  Emit(kTrackAudio, h.timestamp, payload + kMpaHeader, length - kMpaHeader);
}

void CRtpDepacketizer::OnAmr(const tagRTPHeader& h, const uint8_t* payload, int length) {
  // Byte 0 is the mode request; the table of contents runs while F is set.
  int entries = 0;
  for (;;) {
    // The packet ended before an entry with F clear, so the speech cannot be located.
    if (1 + entries >= length) return;
    const uint8_t entry = payload[1 + entries++];
    if (!(entry & 0x80)) break;
  }
  // Speech follows the whole table. With entries 0xBC and 0x3C (type 7, 31 speech bytes each) the
  // frames start at bytes 3 and 34.
  int speech = 1 + entries;
  for (int k = 0; k < entries; ++k) {
    const uint8_t entry = payload[1 + k];
    const int type = (entry >> 3) & 0x0F;
    int size = 0;
    if (type < 8) size = kAmrFrameSizes[type];
    else if (type == kAmrNoData) size = 1;
    else return;  // no known size: later frames cannot be located
    if (size - 1 > length - speech) return;
    uint8_t frame[32];
    // The entry becomes the frame's own header byte; F is cleared because the frame now stands
    // alone. A no-data entry yields just this byte.
    frame[0] = static_cast<uint8_t>(entry & 0x7F);
    std::memcpy(frame + 1, payload + speech, static_cast<std::size_t>(size - 1));
    Emit(kTrackAudio, h.timestamp + 160u * static_cast<uint32_t>(k), frame, size);
    speech += size - 1;
  }
}

void CRtpDepacketizer::OnSpeex(const tagRTPHeader& h, const uint8_t* payload, int length) {
  // A lone frame of either size is taken whole, so a 2-byte one need not be zeros as the loop
  // below requires.
  if (speex_frames_per_packet_ == 1 && (length == 2 || length == 20)) {
    Emit(kTrackAudio, h.timestamp, payload, length);
    return;
  }
  int offset = 0;
  for (int k = 0; offset < length; ++k) {
    const bool silence = length - offset >= 2 && payload[offset] == 0 && payload[offset + 1] == 0;
    const int chunk = silence ? 2 : 20;
    // This also ends the walk at padding: in 00 00 7F FF the first two bytes go out, then the pad
    // is too short for a 20-byte chunk.
    if (chunk > length - offset) return;
    if (k < speex_frames_per_packet_)
      Emit(kTrackAudio, h.timestamp + 160u * static_cast<uint32_t>(k), payload + offset, chunk);
    offset += chunk;
  }
}

void CRtpDepacketizer::OnPcm(const tagRTPHeader& h, const uint8_t* payload, int length) {
  // Unlike partial video, pending samples are still playable, so they are sent under their own
  // time stamp before it is overwritten below.
  if (h.timestamp != audio_.timestamp && audio_.fill > 0) {
    Emit(kTrackAudio, audio_.timestamp, audio_.bytes.get(), audio_.fill);
    audio_.fill = 0;
  }
  audio_.timestamp = h.timestamp;
  if (audio_.fill + length >= kSmallBufferSize) {
    audio_.fill = 0;
    return;
  }
  audio_.Append(payload, length);
  if (h.marker()) {
    Emit(kTrackAudio, h.timestamp, audio_.bytes.get(), audio_.fill);
    audio_.fill = 0;
  }
}

void CRtpDepacketizer::OnMeta(const tagRTPHeader& h, const uint8_t* payload, int length) {
  if (h.timestamp != meta_.timestamp && meta_.fill > 0) meta_.fill = 0;
  // A packet older than the last accepted one is ignored, and the stored time stamp stays as it
  // was.
  if (h.timestamp < meta_.timestamp) {
    meta_.fill = 0;
    return;
  }
  meta_.timestamp = h.timestamp;
  if (meta_.fill + length >= kSmallBufferSize) {
    meta_.fill = 0;
    return;
  }
  meta_.Append(payload, length);
  if (h.marker()) {
    Emit(kTrackMetadata, h.timestamp, meta_.bytes.get(), meta_.fill);
    meta_.fill = 0;
  }
}

}  // namespace QWRTSP
