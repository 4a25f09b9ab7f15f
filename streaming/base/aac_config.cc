/*
 * Reads and builds MPEG-4 audio configuration bit by bit. The two parsers pull fields from a
 * CBitstream in stream order, so even unwanted fields must be read to reach the next one, and both
 * catch the exception thrown when data runs out. The builder and the parsers' rate lookup share
 * one table of sampling rates.
 */
#include <cstring>

#include "streaming/base/bitstream.h"
#include "streaming/base/codec_config.h"

namespace {

// The position in the table is the index written to the stream, so the order is fixed: 44100 is
// index 4.
const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// Samples per frame. The first two cases return before any doubling; with both modes 0,
// MPE_Configuration 4 gives 240, or 480 when BandwidthScalabilityMode is 1.
int CelpFrameLength(const tAudioSpecificConfig& c) {
  if (c.ExcitationMode == 1) return c.RPE_Configuration == 1 ? 160 : 240;
  if (c.SampleRateMode == 1) return c.MPE_Configuration < 16 ? 320 : 160;
  int n;
  if (c.MPE_Configuration <= 2) n = 320;
  else if (c.MPE_Configuration <= 5) n = 240;
  else if (c.MPE_Configuration <= 21) n = 160;
  else if (c.MPE_Configuration <= 26) n = 80;
  else n = 240;
  return c.BandwidthScalabilityMode == 1 ? n * 2 : n;
}

void ReadCelp(CBitstream& bs, tAudioSpecificConfig& c) {
  c.frameLengthFlag = static_cast<int>(bs.GetBits(1));  // isBaseLayer
  if (!c.frameLengthFlag) {
    c.isBWSLayer = static_cast<int>(bs.GetBits(1));
    if (!c.isBWSLayer) c.CELP_BRS_id = static_cast<int>(bs.GetBits(2));
  }
  // Counted before the fields below are read, so it includes them.
  c.bitsLeft = static_cast<int>(bs.BitsRemaining());
  c.ExcitationMode = static_cast<int>(bs.GetBits(1));
  c.SampleRateMode = static_cast<int>(bs.GetBits(1));
  c.FineRateControl = static_cast<int>(bs.GetBits(1));
  if (c.ExcitationMode == 1) {
    c.RPE_Configuration = static_cast<int>(bs.GetBits(3));
  } else {
    c.MPE_Configuration = static_cast<int>(bs.GetBits(5));
    c.NumEnhLayers = static_cast<int>(bs.GetBits(2));
    // The check for a remaining bit keeps data that ends here from throwing, so frameLength is
    // still computed.
    if (c.SampleRateMode == 0 && bs.BitsRemaining() > 0) c.BandwidthScalabilityMode = static_cast<int>(bs.GetBits(1));
  }
  c.frameLength = CelpFrameLength(c);
}

// LatmGetValue: 2 bits of byte count minus one, then that many bytes.
std::uint32_t LatmValue(CBitstream& bs) {
  const int bytes = static_cast<int>(bs.GetBits(2)) + 1;
  // A count field of 1 means 2 bytes, so 16 bits; the largest, 3, gives 32, the most GetBits
  // accepts.
  return bs.GetBits(8 * bytes);
}

}  // namespace

int AacObjectTypeOfStreamMuxConfig(const std::uint8_t* data, std::size_t length) {
  if (data == nullptr) return 0;
  CBitstream bs(data, length);
  try {
    const std::uint32_t version = bs.GetBits(1);
    const std::uint32_t version_a = version == 1 ? bs.GetBits(1) : 0;
    if (version_a != 0) return 0;  // reserved for later versions
    // The value is dropped; reading it only moves the position.
    if (version == 1) LatmValue(bs);  // taraBufferFullness
    bs.GetBits(1);                    // allStreamsSameTimeFraming
    bs.GetBits(6);                    // numSubFrames
    bs.GetBits(4);                    // numProgram
    bs.GetBits(3);                    // numLayer
    if (version == 1) LatmValue(bs);  // ascLen
    // With version 0, 15 bits come before this field: the bytes 40 00 24 give object type 2.
    int object_type = static_cast<int>(bs.GetBits(5));
    // 31 is an escape to a 6-bit extension: an extension of 10 gives type 42.
    if (object_type == 31) object_type = 32 + static_cast<int>(bs.GetBits(6));
    return object_type;
  } catch (BitstreamErr_t) {
    return 0;
  }
}

int AacSamplingIndex(int rate) {
  for (int i = 0; i < 13; ++i) {
    if (kRates[i] == rate) return i;
  }
  return -1;
}

int AacSamplingRate(int index) { return index >= 0 && index < 13 ? kRates[index] : 0; }

int MakeAacConfig(std::uint8_t* out, int object_type, int sampling_rate, int channels, int* length) {
  const int index = AacSamplingIndex(sampling_rate);
  // *length is the capacity on entry and the written size on return.
  if (!out || !length || *length < 2 || index < 0) {
    if (length) *length = 0;
    return 0;
  }
  // Clears the whole capacity, not just the two bytes written.
  std::memset(out, 0, static_cast<std::size_t>(*length));
  // Type 2, 44100 Hz and 2 channels give 0x1000 | 0x200 | 0x10 = 0x1210, stored as 12 10.
  const unsigned v = ((static_cast<unsigned>(object_type) & 0x1F) << 11) | (static_cast<unsigned>(index) << 7) |
                     ((static_cast<unsigned>(channels) & 0x0F) << 3);
  out[0] = static_cast<std::uint8_t>(v >> 8);
  out[1] = static_cast<std::uint8_t>(v);
  *length = 2;
  return 1;
}

bool IsGaObjectType(const tAudioSpecificConfig& c) {
  return (c.audioObjectType >= 1 && c.audioObjectType <= 7) || c.audioObjectType == 17;
}

int ParseMpeg4AudioConfig(const std::uint8_t* data, std::size_t length, tAudioSpecificConfig* out) {
  // Cleared first, so fields the data never reaches read as 0.
  std::memset(out, 0, sizeof *out);
  CBitstream bs(data, length);
  int complete = 0;
  try {
    out->audioObjectType = static_cast<int>(bs.GetBits(5));
    const int index = static_cast<int>(bs.GetBits(4));
    // Index 15 means the rate follows as a plain 24-bit number.
    out->samplingFrequency = index == 15 ? static_cast<int>(bs.GetBits(24)) : AacSamplingRate(index);
    out->channelConfiguration = static_cast<int>(bs.GetBits(4));
    // Set before the type-specific part, so data ending inside that part still returns 1.
    complete = 1;
    if (IsGaObjectType(*out)) {
      // The stream's bit is inverted here: 0 in the data is stored as 1.
      out->frameLengthFlag = bs.GetBits(1) == 0 ? 1 : 0;
    } else if (out->audioObjectType == 8) {
      ReadCelp(bs, *out);
    }
  } catch (BitstreamErr_t) {
    // Keeps what was read.
  }
  return complete;
}
