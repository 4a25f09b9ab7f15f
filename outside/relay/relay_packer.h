// Packing encoded media into relay media messages as the relay-media
// source reads them: a 4-byte header (type, flag, 16-bit big-endian body
// length) and at most 4096 body bytes.
//   37: B32 time stamp, one audio frame.
//   38: B32 time stamp, B16 frame lengths, B16 0, the frames; the receiver
//       steps the time stamp by 160 per frame and reads frames through a
//       1024-byte buffer, so only 160-sample frames of up to 1024 bytes go
//       this way.
//   39: B32 time stamp, one fragment of a video frame; flag 1 on the last.
//   36: group-call audio: T sender, T group text, B32 group session, then
//       the body of a 38 (a frame that 38 cannot group goes alone).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace outside {

using relay_message = std::vector<std::uint8_t>;

inline constexpr std::size_t kRelayHeaderSize = 4;
inline constexpr std::size_t kRelayBodyMax = 4096;
inline constexpr std::uint8_t kRelayAudioFrame = 37;
inline constexpr std::uint8_t kRelayAudioFrames = 38;
inline constexpr std::uint8_t kRelayVideoFragment = 39;
inline constexpr std::uint8_t kRelayGroupAudio = 36;
// What the receiver adds per frame of a type-38 message, and the largest
// frame it takes there.
inline constexpr std::uint32_t kRelayFrameStep = 160;
inline constexpr std::size_t kRelayGroupFrameMax = 1024;

// Header and body; the body must not exceed kRelayBodyMax.
relay_message make_relay_message(std::uint8_t type, std::uint8_t flag, std::span<const std::uint8_t> body);

// Collects audio frames into messages. Frames of frame_step 160 are grouped
// frames_per_message at a time into type 38 while their time stamps follow
// on; anything else goes one frame per type-37 message.
// Who a group call's audio is from; its texts lead every type-36 body.
struct relay_group {
  std::string sender;
  std::string group;
  std::uint32_t session = 0;
};

class audio_packer {
 public:
  audio_packer(std::uint32_t frame_step, int frames_per_message);
  // Group-call audio: every message is a type 36 with these texts.
  void set_group(relay_group group);

  // Messages completed by this frame are appended to out. A frame that no
  // message can hold is dropped (false).
  bool push(std::uint32_t time_stamp, std::span<const std::uint8_t> frame, std::vector<relay_message>& out);
  // The frames still held, as one message.
  void flush(std::vector<relay_message>& out);
  std::size_t held() const { return frames_.size(); }

 private:
  bool groups(std::span<const std::uint8_t> frame) const;
  std::vector<std::uint8_t> group_prefix() const;

  std::uint32_t frame_step_;
  std::size_t frames_per_message_;
  std::uint32_t first_stamp_ = 0;
  std::vector<std::vector<std::uint8_t>> frames_;
  std::size_t body_size_ = 0;
  std::optional<relay_group> group_;
};

// One video frame as type-39 fragments of at most 4092 bytes each.
void pack_video_frame(std::uint32_t time_stamp, std::span<const std::uint8_t> frame, std::vector<relay_message>& out);

}  // namespace outside
