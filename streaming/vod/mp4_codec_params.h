// Pure helpers that turn an MP4 track's codec configuration into the texts
// of its SDP media section. Every length is checked against the span given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace QWVODSESION {

struct tAvcConfig {
  int profile = 0;
  int compatibility = 0;
  int level = 0;
  std::string sps;  // the first sequence parameter set, raw bytes
  std::string pps;  // the first picture parameter set, raw bytes (may be empty)
};

// Reads an AVCDecoderConfigurationRecord ("avcC"). False when it is shorter
// than its fields say or holds no sequence parameter set.
bool ParseAvcConfig(const std::uint8_t* data, std::size_t size, tAvcConfig* out);

// "%06X" of profile, compatibility and level.
std::string AvcProfileLevelId(const tAvcConfig& config);
// Base64 of the SPS, then "," and Base64 of the PPS when there is one.
std::string AvcParameterSets(const tAvcConfig& config);

// Position of the rate in the AAC sampling-frequency table, 13 when absent.
int AacFrequencyIndex(int rate);
// The MP4A-LATM configuration text "4%d002%X%X03FC0" (at most 12 characters).
std::string LatmConfigText(int rate, int channels);

// Channel count of an MPEG audio frame head: 1 when the mode bits of the
// fourth byte say single channel, else 2. 0 for a head shorter than 4 bytes
// or all zero.
int MpegAudioChannels(const std::uint8_t* head, std::size_t size);

}  // namespace QWVODSESION
