/*
 * Unpacks H.264 parameter sets from a byte record into a tAvcConfig, which the two Avc formatters
 * then turn into text. The audio helpers work from plain numbers or a frame head, and
 * LatmConfigText takes its rate digit from AacFrequencyIndex. Nothing here keeps state between
 * calls.
 */
#include "streaming/vod/mp4_codec_params.h"

#include <cstdio>

#include "common/encoding.h"

namespace QWVODSESION {

namespace {

// One length-prefixed parameter set at *pos; false when it overruns.
bool ReadParameterSet(const std::uint8_t* data, std::size_t size, std::size_t* pos,
                      std::string* out) {
  // *pos stays at or below size, so neither of the unsigned subtractions here can wrap.
  if (size - *pos < 2) return false;
  std::size_t length = (std::size_t{data[*pos]} << 8) | data[*pos + 1];
  *pos += 2;
  if (size - *pos < length) return false;
  out->assign(reinterpret_cast<const char*>(data + *pos), length);
  *pos += length;
  return true;
}

}  // namespace

bool ParseAvcConfig(const std::uint8_t* data, std::size_t size, tAvcConfig* out) {
  if (data == nullptr || size < 6 || data[0] != 1) return false;
  out->profile = data[1];
  out->compatibility = data[2];
  out->level = data[3];
  // The low five bits hold the count, so 0xE1 gives one set.
  int sps_count = data[5] & 0x1F;
  std::size_t pos = 6;
  std::string set;
  out->sps.clear();
  out->pps.clear();
  for (int i = 0; i < sps_count; ++i) {
    // Later sets are read though only the first is kept, because pos must pass them all to reach
    // the PPS count.
    if (!ReadParameterSet(data, size, &pos, &set)) return false;
    if (i == 0) out->sps = set;
  }
  if (out->sps.empty()) return false;
  if (pos < size) {
    int pps_count = data[pos++];
    // A PPS list cut short keeps what was read: the SPS alone still plays.
    for (int i = 0; i < pps_count && ReadParameterSet(data, size, &pos, &set); ++i) {
      if (i == 0) out->pps = set;
    }
  }
  return true;
}

std::string AvcProfileLevelId(const tAvcConfig& config) {
  char text[16];
  // With each value in one byte, 66, 192 and 30 give 42C01E.
  std::snprintf(text, sizeof text, "%06X",
                (config.profile << 16) | (config.compatibility << 8) | config.level);
  return text;
}

std::string AvcParameterSets(const tAvcConfig& config) {
  std::string text = zelbase::base64_encode(config.sps.data(), config.sps.size());
  if (!config.pps.empty()) {
    text += "," + zelbase::base64_encode(config.pps.data(), config.pps.size());
  }
  return text;
}

int AacFrequencyIndex(int rate) {
  static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                               22050, 16000, 12000, 11025, 8000,  7350};
  for (int i = 0; i < 13; ++i) {
    if (kRates[i] == rate) return i;
  }
  return 13;
}

std::string LatmConfigText(int rate, int channels) {
  char text[32];
  // 44100 Hz and 2 channels give 400024203FC0, exactly 12 characters. A channel count over 15
  // takes a second hex digit, and the cut below then drops the tail.
  std::snprintf(text, sizeof text, "4%d002%X%X03FC0", 0, AacFrequencyIndex(rate),
                static_cast<unsigned>(channels));
  return std::string(text).substr(0, 12);
}

int MpegAudioChannels(const std::uint8_t* head, std::size_t size) {
  if (head == nullptr || size < 4) return 0;
  if ((head[0] | head[1] | head[2] | head[3]) == 0) return 0;
  return (head[3] & 0xC0) == 0xC0 ? 1 : 2;
}

}  // namespace QWVODSESION
