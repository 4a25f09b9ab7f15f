/*
 * Packs audio and video frames into relay messages, each a short header and a body. Audio frames
 * that follow one another by the fixed step are gathered under the first one's time stamp; those
 * that cannot be gathered go out alone, after the held ones. push may leave frames waiting, so a
 * caller must flush at the end. Video is not held: each frame is cut into fragments at once.
 */
#include "outside/relay/relay_packer.h"

#include <algorithm>
#include <utility>

namespace outside {

namespace {

// High byte first, whatever the machine's own order.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put16(std::vector<std::uint8_t>& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Time stamp, the lengths with their zero end, the frames.
std::size_t group_body_size(std::size_t frames, std::size_t bytes) { return 4 + 2 * (frames + 1) + bytes; }

}  // namespace

// The length field has 16 bits, so the body must not exceed 65535 bytes; 300 is written as 01 2C.
relay_message make_relay_message(std::uint8_t type, std::uint8_t flag, std::span<const std::uint8_t> body) {
  relay_message m;
  m.reserve(kRelayHeaderSize + body.size());
  m.push_back(type);
  m.push_back(flag);
  put16(m, body.size());
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

audio_packer::audio_packer(std::uint32_t frame_step, int frames_per_message)
    : frame_step_(frame_step), frames_per_message_(static_cast<std::size_t>(std::max(1, frames_per_message))) {}

void audio_packer::set_group(relay_group group) { group_ = std::move(group); }

// Both names end in a zero byte: sender ab and group xyz with the session take 3 + 4 + 4 = 11
// bytes. Empty without a group.
std::vector<std::uint8_t> audio_packer::group_prefix() const {
  std::vector<std::uint8_t> prefix;
  if (!group_) return prefix;
  prefix.insert(prefix.end(), group_->sender.begin(), group_->sender.end());
  prefix.push_back(0);
  prefix.insert(prefix.end(), group_->group.begin(), group_->group.end());
  prefix.push_back(0);
  put32(prefix, group_->session);
  return prefix;
}

bool audio_packer::groups(std::span<const std::uint8_t> frame) const {
  // A zero length would end the receiver's list of lengths.
  return frame_step_ == kRelayFrameStep && !frame.empty() && frame.size() <= kRelayGroupFrameMax;
}

// False means the frame was dropped as empty or too long; true may mean it is only held.
bool audio_packer::push(std::uint32_t time_stamp, std::span<const std::uint8_t> frame, std::vector<relay_message>& out) {
  const std::size_t prefix = group_ ? group_prefix().size() : 0;
  if (!groups(frame)) {
    // Held frames are older, so they must leave first.
    flush(out);
    if (group_) {
      // Alone in a group message: no step between frames to keep.
      if (frame.empty() || frame.size() > 0xFFFF || prefix + group_body_size(1, frame.size()) > kRelayBodyMax)
        return false;
      frames_.emplace_back(frame.begin(), frame.end());
      body_size_ = frame.size();
      first_stamp_ = time_stamp;
      flush(out);
      return true;
    }
    if (frame.size() + 4 > kRelayBodyMax) return false;
    std::vector<std::uint8_t> body;
    put32(body, time_stamp);
    body.insert(body.end(), frame.begin(), frame.end());
    out.push_back(make_relay_message(kRelayAudioFrame, 0, body));
    return true;
  }
  // The receiver gives frame i the stamp first + 160 * i: a gap starts a
  // new message, and so does a full one.
  bool follows = !frames_.empty() &&
                 time_stamp == first_stamp_ + static_cast<std::uint32_t>(frames_.size()) * frame_step_;
  // Counts the new frame too: a third frame of 24 bytes makes 4 + 2 * 4 + 72 = 84, plus the
  // prefix.
  bool fits = prefix + group_body_size(frames_.size() + 1, body_size_ + frame.size()) <= kRelayBodyMax;
  if (!frames_.empty() && (!follows || !fits)) flush(out);
  // Also runs after the flush above, so the new message starts at this frame's stamp.
  if (frames_.empty()) first_stamp_ = time_stamp;
  frames_.emplace_back(frame.begin(), frame.end());
  body_size_ += frame.size();
  if (frames_.size() >= frames_per_message_) flush(out);
  return true;
}

void audio_packer::flush(std::vector<relay_message>& out) {
  if (frames_.empty()) return;
  std::vector<std::uint8_t> body = group_prefix();
  body.reserve(body.size() + group_body_size(frames_.size(), body_size_));
  put32(body, first_stamp_);
  for (const auto& f : frames_) put16(body, f.size());
  // Marks the end of the lengths, which is why no empty frame may be held.
  put16(body, 0);
  for (const auto& f : frames_) body.insert(body.end(), f.begin(), f.end());
  out.push_back(make_relay_message(group_ ? kRelayGroupAudio : kRelayAudioFrames, 0, body));
  frames_.clear();
  body_size_ = 0;
}

void pack_video_frame(std::uint32_t time_stamp, std::span<const std::uint8_t> frame, std::vector<relay_message>& out) {
  constexpr std::size_t kFragment = kRelayBodyMax - 4;
  for (std::size_t pos = 0; pos < frame.size(); pos += kFragment) {
    std::size_t n = std::min(kFragment, frame.size() - pos);
    std::vector<std::uint8_t> body;
    body.reserve(4 + n);
    put32(body, time_stamp);
    body.insert(body.end(), frame.begin() + static_cast<std::ptrdiff_t>(pos),
                frame.begin() + static_cast<std::ptrdiff_t>(pos + n));
    // Flag 1 marks the last fragment, also when the frame divides evenly. An empty frame gives no
    // message.
    bool last = pos + n == frame.size();
    out.push_back(make_relay_message(kRelayVideoFragment, last ? 1 : 0, body));
  }
}

}  // namespace outside
