// An independent packer of relay media messages for the tests: writes the
// bytes field by field as the sender's side lays them out, with the body
// length in host order as the engine hands messages to the source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirrat_test {

using bytes = std::vector<std::uint8_t>;

class packer {
 public:
  explicit packer(std::uint8_t type, std::uint8_t flag = 0) : out_{type, flag, 0, 0} {}
  packer& b32(std::uint32_t v);
  packer& b16(std::uint16_t v);
  packer& text(const std::string& s);
  packer& raw(const bytes& b);
  packer& raw(const std::string& s);
  bytes done() const;  // length in host order

 private:
  bytes out_;
};

// 37: one frame.
bytes media_37(std::uint32_t time_stamp, const bytes& frame);
// 38: a frame list.
bytes media_38(std::uint32_t time_stamp, const std::vector<bytes>& frames);
// 36: two texts, an unused number, the time stamp, a frame list.
bytes media_36(const std::string& a, const std::string& b, std::uint32_t time_stamp, const std::vector<bytes>& frames);
// 39: one fragment; last marks the frame's final fragment.
bytes media_39(std::uint32_t time_stamp, const bytes& fragment, bool last);
// 113 of kind '0' (or another kind) with its four numbers and a text.
bytes video_info(char kind, std::uint32_t rotation, std::uint32_t width, std::uint32_t height,
                 std::uint32_t time_stamp, const std::string& sdp);

}  // namespace mirrat_test
