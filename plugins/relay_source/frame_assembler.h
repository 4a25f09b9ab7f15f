// Joins the fragments of one video frame (relay message 39) in a buffer
// sized from the stream's frame size. Only Mirrat's command call uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class frame_assembler {
 public:
  // capacity 0 (unknown frame size) drops every fragment.
  frame_assembler(std::size_t capacity, bool h264) : capacity_(capacity), h264_(h264) {}

  // The whole frame when this fragment was its last one; valid until the
  // next call.
  std::optional<std::span<const std::uint8_t>> add(std::uint32_t time_stamp, std::span<const std::uint8_t> fragment,
                                                   bool last);
  std::size_t fill() const { return fill_; }

 private:
  std::size_t capacity_;
  bool h264_;
  std::vector<std::uint8_t> buffer_;  // made with the first fragment
  std::size_t fill_ = 0;
  std::uint32_t last_time_stamp_ = 0;
};
