// Reading the relay media messages that the engine hands Mirrat with
// command 4001: a type byte, a flag byte, the body length already in host
// byte order, the body. Pure functions over the bytes; nothing is read past
// the body, and a body that breaks its own layout is refused whole.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct relay_media_message {
  std::uint8_t type = 0;
  std::uint8_t flag = 0;
  std::span<const std::uint8_t> body;
};

// nullopt when the header is cut, the body length passes the bytes given
// or the body is over 4096 bytes.
std::optional<relay_media_message> split_relay_media(const std::uint8_t* data, unsigned size);

struct relay_audio_frames {
  std::uint32_t time_stamp = 0;  // of the first frame; each next one is 160 later
  std::vector<std::span<const std::uint8_t>> frames;
};

// 37: one frame; 38: a frame list; 36: two texts, an unused number, then
// as 38. nullopt for any other type or a body that does not hold its
// fields.
std::optional<relay_audio_frames> read_audio_frames(const relay_media_message& message);

struct relay_video_fragment {
  std::uint32_t time_stamp = 0;
  std::span<const std::uint8_t> bytes;
  bool last = false;
};

std::optional<relay_video_fragment> read_video_fragment(const relay_media_message& message);  // 39

struct video_size_change {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t time_stamp = 0;
  std::int32_t rotation = 0;
};

// 113 with the kind "0"; each of the four numbers is read only when the
// body holds it whole (0 otherwise). nullopt for other kinds.
std::optional<video_size_change> read_video_info(const relay_media_message& message);
