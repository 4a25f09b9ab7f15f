/*
 * Collects the fragments of a frame in one reused buffer and returns a view of it when the last
 * fragment arrives. fill_ carries the state between calls: zero means that the next fragment
 * begins a frame. A changed time stamp or a fragment that does not fit drops what was gathered.
 */
#include "plugins/relay_source/frame_assembler.h"

#include <algorithm>
#include <cstring>

namespace {

bool starts_with_start_code(std::span<const std::uint8_t> f) {
  static const std::uint8_t k4[] = {0, 0, 0, 1};
  static const std::uint8_t k3[] = {0, 0, 1};
  return (f.size() >= 4 && std::equal(k4, k4 + 4, f.begin())) || (f.size() >= 3 && std::equal(k3, k3 + 3, f.begin()));
}

}  // namespace

std::optional<std::span<const std::uint8_t>> frame_assembler::add(std::uint32_t time_stamp,
                                                                  std::span<const std::uint8_t> fragment, bool last) {
  if (capacity_ == 0) return std::nullopt;
  if (buffer_.empty()) buffer_.resize(capacity_ + 1);
  // A new time stamp means the frame being joined lost its last fragment.
  if (time_stamp != last_time_stamp_ && fill_ > 0) fill_ = 0;
  last_time_stamp_ = time_stamp;
  // fill_ never exceeds capacity_, so the subtraction cannot wrap. The fragment that did not fit
  // then starts a frame itself, which is why the start code is decided after this.
  if (fragment.size() > capacity_ - fill_) fill_ = 0;
  const bool add_start_code = fill_ == 0 && h264_ && !starts_with_start_code(fragment);
  const std::size_t needed = fragment.size() + (add_start_code ? 4 : 0);
  if (needed > capacity_) return std::nullopt;  // cannot fit even alone
  if (add_start_code) {
    static const std::uint8_t kStartCode[] = {0, 0, 0, 1};
    std::memcpy(buffer_.data(), kStartCode, 4);
    fill_ = 4;
  }
  if (!fragment.empty()) std::memcpy(buffer_.data() + fill_, fragment.data(), fragment.size());
  fill_ += fragment.size();
  if (!last) return std::nullopt;
  const std::size_t length = fill_;
  // Resets the count but not the bytes, so the returned view holds until the next add.
  fill_ = 0;
  return std::span<const std::uint8_t>(buffer_.data(), length);
}
