/*
 * Builds relay messages byte by byte for the tests. A packer starts with a four-byte header, grows
 * through chained calls, and done() fills in the body length at the end. Numbers are written high
 * byte first, except that length, which is in host order. The 36 and 38 messages share frame_list
 * for their table of sizes.
 */
#include "relay_media_packer.h"

#include <cstring>

namespace mirrat_test {

packer& packer::b32(std::uint32_t v) {
  // The shift runs 24, 16, 8, 0 and the cast keeps the low byte, so 0x01020304 is written as 01 02
  // 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<std::uint8_t>(v >> shift));
  return *this;
}

packer& packer::b16(std::uint16_t v) {
  out_.push_back(static_cast<std::uint8_t>(v >> 8));
  out_.push_back(static_cast<std::uint8_t>(v));
  return *this;
}

packer& packer::text(const std::string& s) {
  out_.insert(out_.end(), s.begin(), s.end());
  out_.push_back(0);
  return *this;
}

packer& packer::raw(const bytes& b) {
  out_.insert(out_.end(), b.begin(), b.end());
  return *this;
}

packer& packer::raw(const std::string& s) {
  out_.insert(out_.end(), s.begin(), s.end());
  return *this;
}

bytes packer::done() const {
  bytes b = out_;
  // The length leaves out the four header bytes: a 37 message with a one-byte frame is 4 + 4 + 1 =
  // 9 bytes long and declares 5. It is written into a copy, so the packer itself keeps its zero
  // length.
  const std::uint16_t length = static_cast<std::uint16_t>(b.size() - 4);
  std::memcpy(b.data() + 2, &length, 2);
  return b;
}

namespace {

packer& frame_list(packer& p, const std::vector<bytes>& frames) {
  // All sizes come first, then a 0 that ends the list, then the frames in the same order. Frames
  // of 3 and 2 bytes give 00 03 00 02 00 00 and five bytes of content. A frame of size 0 would
  // read as the end of the list.
  for (const bytes& f : frames) p.b16(static_cast<std::uint16_t>(f.size()));
  p.b16(0);
  for (const bytes& f : frames) p.raw(f);
  return p;
}

}  // namespace

bytes media_37(std::uint32_t time_stamp, const bytes& frame) { return packer(37).b32(time_stamp).raw(frame).done(); }

bytes media_38(std::uint32_t time_stamp, const std::vector<bytes>& frames) {
  packer p(38);
  p.b32(time_stamp);
  return frame_list(p, frames).done();
}

bytes media_36(const std::string& a, const std::string& b, std::uint32_t time_stamp, const std::vector<bytes>& frames) {
  packer p(36);
  p.text(a).text(b).b32(0xDEADBEEF).b32(time_stamp);
  return frame_list(p, frames).done();
}

bytes media_39(std::uint32_t time_stamp, const bytes& fragment, bool last) {
  return packer(39, last ? 1 : 0).b32(time_stamp).raw(fragment).done();
}

bytes video_info(char kind, std::uint32_t rotation, std::uint32_t width, std::uint32_t height,
                 std::uint32_t time_stamp, const std::string& sdp) {
  return packer(113).raw(std::string(1, kind)).b32(rotation).b32(width).b32(height).b32(time_stamp).text(sdp).done();
}

}  // namespace mirrat_test
