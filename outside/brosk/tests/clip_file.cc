/*
 * Builds a test clip in memory as one byte buffer and writes it out in a single call. clip_samples
 * supplies the values, and write_clip puts the header in front of them with the small put helpers.
 */
#include "outside/brosk/tests/clip_file.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// Low byte first, the order in which RIFF stores its numbers.
void put32(std::vector<char>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void put16(std::vector<char>& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v));
  out.push_back(static_cast<char>(v >> 8));
}
void put_text(std::vector<char>& out, const char* text) { out.insert(out.end(), text, text + 4); }

}  // namespace

std::vector<std::int16_t> clip_samples(std::size_t count) {
  std::vector<std::int16_t> samples(count);
  // Sample 64 is 62528 - 30000 = 32528; sample 65 comes to 33505, which the cast to 16 bits turns
  // into -32031.
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::int16_t>(i * 977 - 30000);
  return samples;
}

std::string write_clip(const std::vector<std::int16_t>& samples, int rate, int channels) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array.
  char folder[] = "/tmp/brosk-clip-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return {};
  const std::string path = std::string(folder) + "/clip.wav";
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  const auto block = static_cast<std::uint16_t>(2 * channels);
  std::vector<char> file;
  put_text(file, "RIFF");
  // The RIFF size leaves out the first 8 of the 44 header bytes; 4000 samples give 8036.
  put32(file, 36 + data_bytes);
  put_text(file, "WAVE");
  put_text(file, "fmt ");
  put32(file, 16);
  put16(file, 1);
  put16(file, static_cast<std::uint16_t>(channels));
  put32(file, static_cast<std::uint32_t>(rate));
  put32(file, static_cast<std::uint32_t>(rate) * block);
  put16(file, block);
  put16(file, 16);
  put_text(file, "data");
  put32(file, data_bytes);
  const auto* bytes = reinterpret_cast<const char*>(samples.data());
  file.insert(file.end(), bytes, bytes + data_bytes);
  std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
  return path;
}
