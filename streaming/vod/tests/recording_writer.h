// Test fixture: writes a recording (".iti" index and ".itd" data file) the
// way the recorder lays it out, with knobs for damaged variants.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace QWVODSESION::testing_support {

inline void Put32(std::string* s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s->push_back(static_cast<char>(v >> shift));
}
inline void Put16(std::string* s, std::uint32_t v) {
  s->push_back(static_cast<char>(v >> 8));
  s->push_back(static_cast<char>(v));
}
inline std::string Box(const char* type, const std::string& payload) {
  std::string s;
  Put32(&s, static_cast<std::uint32_t>(payload.size() + 8));
  s += std::string(type, 4) + payload;
  return s;
}

struct RecordingWriter {
  std::string video_tag = "avc1";
  int width = 320, height = 240;
  std::uint32_t profile = 0x42, level = 0x1e;
  std::string sprop = "Z0IAHpWoKA9k,aM48gA==";
  std::string audio_tag = "mp4a";  // empty: no audio description
  int channels = 2, bitrate = 64000;
  std::uint32_t duration = 0;
  std::string data;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;  // time, position
  // Video payloads as one H.264 unit behind a start code (what an RTP
  // packetiser takes), the text after a key frame's or other frame's
  // unit header.
  bool annex_b = false;

  void Frame(char kind, std::uint32_t ts, std::string payload) {
    if (annex_b && kind != 'A') payload = std::string("\0\0\0\1", 4) + (kind == 'I' ? "e" : "A") + payload;
    if (kind == 'I') keys.emplace_back(ts, static_cast<std::uint32_t>(data.size()));
    data.push_back(kind);
    Put32(&data, ts);
    Put32(&data, static_cast<std::uint32_t>(payload.size()));
    data += payload;
  }
  // Groups of one key frame, `p` other frames and an audio frame, every
  // `step` ms from `from`, up to `to` (exclusive).
  void Gops(std::uint32_t from, std::uint32_t to, std::uint32_t step = 1000, int p = 2) {
    for (std::uint32_t t = from; t < to; t += step) {
      Frame('I', t, "key@" + std::to_string(t));
      for (int i = 1; i <= p; ++i) {
        Frame('A', t + static_cast<std::uint32_t>(i) * step / (p + 1) - 1, "aac");
        Frame('P', t + static_cast<std::uint32_t>(i) * step / (p + 1), "p");
      }
    }
    duration = to;
  }
  std::string Index() const {
    std::string vi, so, me, dura;
    Put16(&vi, 0);
    vi += video_tag;
    Put16(&vi, static_cast<std::uint32_t>(width));
    Put16(&vi, static_cast<std::uint32_t>(height));
    Put32(&vi, profile);
    Put32(&vi, level);
    vi += sprop;
    vi.push_back('\0');
    Put16(&so, 0);
    so += audio_tag;
    Put16(&so, static_cast<std::uint32_t>(channels));
    Put16(&so, static_cast<std::uint32_t>(bitrate));
    for (const auto& k : keys) {
      Put32(&me, k.first);
      Put32(&me, k.second);
    }
    Put32(&dura, duration);
    std::string tracks = Box("ptvi", vi) + (audio_tag.empty() ? "" : Box("ptso", so)) +
                         Box("ptme", me);
    // "ptrc" is the last box: its children run to the end of the file.
    std::string ptrc;
    Put32(&ptrc, static_cast<std::uint32_t>(tracks.size() + 8));
    std::string inner = Box("uuid", "skip") + Box("dura", dura) + ptrc + "ptrc" + tracks;
    std::string free_head;
    Put32(&free_head, static_cast<std::uint32_t>(inner.size() + 8));
    return Box("ftyp", "isom") + free_head + "free" + inner;
  }
  void Write(const std::string& path) const {
    std::ofstream(path + ".iti", std::ios::binary) << Index();
    std::ofstream(path + ".itd", std::ios::binary) << data;
  }
};

}  // namespace QWVODSESION::testing_support
