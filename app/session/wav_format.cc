/*
 * Derives the fields of a PCM format, turns byte counts into whole seconds and builds the 44-byte
 * WAV header. Pcm16 fills in the block and byte rates that BuildWavHeader later copies unchanged,
 * while Seconds works from the channels, bits and rate. Values too large for their 32-bit results
 * are held to a limit instead of wrapping.
 */
#include "app/session/wav_format.h"

#include <algorithm>
#include <cstring>

namespace {

// Shifts instead of a memory copy give the low byte first on any host, as WAV requires.
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

PcmFormat PcmFormat::Pcm16(int channels, int sample_rate) {
  PcmFormat f;
  f.channels = static_cast<std::uint16_t>(std::clamp(channels, 0, 0xFFFF));
  f.sampleRate = static_cast<std::uint32_t>(std::max(sample_rate, 0));
  f.bitsPerSample = 16;
  // Stereo gives 4 bytes a frame, and at 48000 Hz a byte rate of 192000.
  f.blockAlign = static_cast<std::uint16_t>(2 * f.channels);
  f.byteRate = f.blockAlign * f.sampleRate;
  return f;
}

std::uint32_t PcmFormat::Seconds(std::uint64_t data_bytes) const {
  // Computed in 64 bits, as channels times bits times rate can exceed 32.
  const std::uint64_t per_second = static_cast<std::uint64_t>(channels) * bitsPerSample * sampleRate / 8;
  if (per_second == 0) return 0;
  // To the nearest second, a half up: a 2.9 s clip lasts 3 s, not 2.
  const std::uint64_t half_up = data_bytes / per_second + (data_bytes % per_second * 2 >= per_second ? 1 : 0);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(half_up, UINT32_MAX));
}

std::array<std::uint8_t, kWavHeaderSize> BuildWavHeader(const PcmFormat& f, std::uint64_t data_bytes) {
  // The cap leaves room for the 36 header bytes added below, so the RIFF size reaches at most
  // UINT32_MAX.
  const std::uint32_t data = static_cast<std::uint32_t>(std::min<std::uint64_t>(data_bytes, UINT32_MAX - 36));
  std::array<std::uint8_t, kWavHeaderSize> h{};
  std::memcpy(&h[0], "RIFF", 4);
  Put32(&h[4], 36 + data);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  // The size of the six format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
  Put32(&h[16], 16);
  Put16(&h[20], f.formatTag);
  Put16(&h[22], f.channels);
  Put32(&h[24], f.sampleRate);
  Put32(&h[28], f.byteRate);
  Put16(&h[32], f.blockAlign);
  Put16(&h[34], f.bitsPerSample);
  std::memcpy(&h[36], "data", 4);
  Put32(&h[40], data);
  return h;
}
