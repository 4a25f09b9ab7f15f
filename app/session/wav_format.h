// The PCM WAV layout of a clip: the 44-byte RIFF/WAVE header before the
// audio, and the format it describes. Clips keep room for the header from
// their first byte, so the header never covers audio.
#pragma once

#include <array>
#include <cstdint>

struct PcmFormat {
  std::uint16_t formatTag = 1;
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t byteRate = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 0;

  // 16-bit PCM of a talker's channel count and rate.
  static PcmFormat Pcm16(int channels, int sample_rate);
  // A format a clip can be made of: PCM with channels, rate and bits set.
  bool Usable() const { return channels != 0 && sampleRate != 0 && bitsPerSample != 0; }
  // Seconds of data_bytes of audio, to the nearest whole second (a half
  // up); 0 for an unusable format.
  std::uint32_t Seconds(std::uint64_t data_bytes) const;
};

constexpr std::size_t kWavHeaderSize = 44;

// "RIFF", 36 + data, "WAVE", "fmt " 16 and the format, "data", data; all
// little-endian. Sizes past 32 bits are clamped to the largest value.
std::array<std::uint8_t, kWavHeaderSize> BuildWavHeader(const PcmFormat& format, std::uint64_t data_bytes);
