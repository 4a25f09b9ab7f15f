/*
 * Parses a recording's index and its record heads from bytes already in memory, without any file
 * access. One walker moves forward through the boxes, and a search stops at the payload of the box
 * it finds, so the next search continues inside it; the order "free", "dura", "ptrc" is therefore
 * fixed. The child boxes after that are handed to one parser per kind, which fills its part of the
 * output. The walker also keeps the first cause of a stop, and that becomes the caller's result.
 */
#include "streaming/vod/recording_index.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace QWVODSESION {

namespace {

// Each byte is widened before the shift: as a plain int, a first byte of 0x80 or more would
// overflow the sign bit.
std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

std::uint32_t Be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

// Walks boxes from *pos within [*pos, size) looking for `type`.
class BoxWalker {
 public:
  BoxWalker(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // The next box head at pos_: false at the end (fewer than 8 bytes left).
  bool Next(std::uint32_t* payload, char type[5]) {
    // The subtraction can't wrap, because pos_ moves only after a check that the bytes are there.
    if (size_ - pos_ < 8) return false;
    std::uint32_t box = Be32(data_ + pos_);
    std::memcpy(type, data_ + pos_ + 4, 4);
    type[4] = 0;
    // A size of 4 would make the payload length below wrap to nearly 4 GB.
    if (box < 8) {
      result_ = IndexResult::kMalformed;
      return false;
    }
    pos_ += 8;
    *payload = box - 8;
    return true;
  }
  // Skips a payload; false when it runs past the end.
  bool Skip(std::uint32_t payload) {
    // Compared by subtraction, since pos_ + payload could overflow where size_t has 32 bits.
    if (size_ - pos_ < payload) {
      result_ = IndexResult::kTruncated;
      return false;
    }
    pos_ += payload;
    return true;
  }
  // Finds `want` and leaves pos_ at its payload: its length, or -1.
  long Find(const char* want) {
    std::uint32_t payload = 0;
    char type[5];
    while (Next(&payload, type)) {
      // The length returned is the box's own claim and isn't yet checked against the bytes left.
      if (std::memcmp(type, want, 4) == 0) return static_cast<long>(payload);
      if (!Skip(payload)) return -1;
    }
    return -1;
  }
  const std::uint8_t* Here() const { return data_ + pos_; }
  std::size_t Left() const { return size_ - pos_; }
  IndexResult result() const { return result_; }
  IndexResult Fail(IndexResult r) { return result_ = r; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  IndexResult result_ = IndexResult::kOk;
};

void ParseVideoInfo(const std::uint8_t* p, std::size_t n, tRecordingIndex* out) {
  // Cleared first, so a later unusable description also withdraws an earlier one.
  out->has_video = false;
  if (n < 6) return;
  char tag[5] = {static_cast<char>(p[2]), static_cast<char>(p[3]), static_cast<char>(p[4]),
                 static_cast<char>(p[5]), 0};
  if (strcasecmp(tag, "avc1") != 0 && strcasecmp(tag, "264b") != 0) return;
  if (n < 18) return;  // a description cut before its fields gives no track
  out->width = static_cast<int>(Be16(p + 6));
  out->height = static_cast<int>(Be16(p + 8));
  out->profile_idc = Be32(p + 10);
  out->level_idc = Be32(p + 14);
  const std::uint8_t* text = p + 18;
  // With n of exactly 18 the search covers no bytes and the text is empty; without a terminator
  // the text runs to the payload's end.
  const void* zero = std::memchr(text, 0, n - 18);
  std::size_t length = zero ? static_cast<const std::uint8_t*>(zero) - text : n - 18;
  out->sprop.assign(reinterpret_cast<const char*>(text), length);
  out->has_video = true;
}

void ParseAudioInfo(const std::uint8_t* p, std::size_t n, tRecordingIndex* out) {
  out->has_audio = false;
  // The tag is compared as a zero-terminated text: the byte after it (the
  // channel count's high byte) must be zero.
  if (n < 10) return;
  char tag[5] = {static_cast<char>(p[2]), static_cast<char>(p[3]), static_cast<char>(p[4]),
                 static_cast<char>(p[5]), 0};
  if (strcasecmp(tag, "mp4a") != 0 || p[6] != 0) return;
  out->channels = static_cast<int>(Be16(p + 6));
  out->bitrate = static_cast<int>(Be16(p + 8));
  out->has_audio = true;
}

void ParseKeyTable(const std::uint8_t* p, std::size_t n, tRecordingIndex* out) {
  out->keys.clear();
  // A later table replaces an earlier one, and a partial last entry is dropped: 20 bytes give 2
  // keys.
  for (std::size_t i = 0; i + 8 <= n; i += 8) out->keys.push_back({Be32(p + i), Be32(p + i + 4)});
  // The last key can only lengthen the duration: 10000 with a last key at 12000 becomes 12000.
  if (!out->keys.empty()) out->duration = std::max(out->duration, out->keys.back().time);
}

}  // namespace

IndexResult ParseRecordingIndex(const std::uint8_t* data, std::size_t size, tRecordingIndex* out) {
  *out = tRecordingIndex();
  if (data == nullptr) return IndexResult::kOk;
  BoxWalker walk(data, size);
  // A box that isn't found leaves the result at kOk, while a broken one has set its error, so each
  // early return tells them apart.
  if (walk.Find("free") <= 0) return walk.result();
  if (walk.Find("dura") < 0) return walk.result();
  // The reader takes 4 bytes and goes on right behind them.
  if (walk.Left() < 4) return walk.Fail(IndexResult::kTruncated);
  out->duration = Be32(walk.Here());
  walk.Skip(4);
  if (walk.Find("ptrc") <= 0) return walk.result();
  std::uint32_t payload = 0;
  char type[5];
  while (walk.Next(&payload, type)) {
    bool known = std::strcmp(type, "ptvi") == 0 || std::strcmp(type, "ptso") == 0 ||
                 std::strcmp(type, "ptme") == 0;
    if (known) {
      if (payload > kMaxIndexPayload) return walk.Fail(IndexResult::kMalformed);
      if (walk.Left() < payload) return walk.Fail(IndexResult::kTruncated);
      // The three known types differ in their last letter, which is enough to choose the parser.
      if (type[3] == 'i') ParseVideoInfo(walk.Here(), payload, out);
      if (type[3] == 'o') ParseAudioInfo(walk.Here(), payload, out);
      if (type[3] == 'e') ParseKeyTable(walk.Here(), payload, out);
    }
    // Known boxes passed this check above, so it fails only for an unknown box that runs past the
    // end.
    if (!walk.Skip(payload)) break;
  }
  return walk.result();
}

bool ParseRecordHead(const std::uint8_t* data, std::size_t size, tRecordHead* out) {
  // On false the output is untouched. The length read from the head isn't compared with size, so
  // the caller must check it before reading the record's body.
  if (data == nullptr || size < kRecordHeadSize) return false;
  out->kind = static_cast<char>(data[0]);
  out->timestamp = Be32(data + 1);
  out->length = Be32(data + 5);
  return true;
}

}  // namespace QWVODSESION
