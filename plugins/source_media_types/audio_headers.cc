/*
 * Decodes AC-3 and MPEG audio frame headers into rates, channel counts and frame sizes. Both
 * parsers read fields in bit order, turn down reserved codes before using any as a table index,
 * and then derive the remaining values. The sync patterns are read over without a check, so the
 * caller must already have found the start of a frame. Input of any length but the exact header
 * size gives no result.
 */
#include "plugins/source_media_types/audio_headers.h"

#include "streaming/base/bitstream.h"

namespace {

constexpr int kAc3Rates[3] = {48000, 44100, 32000};
constexpr int kAc3Kbps[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
// Indexed by acmod, without the low-frequency channel. Mode 0 is two separate mono channels, hence
// 2.
constexpr int kAc3Channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

// Bit rates in kbit/s by [MPEG-1 or not][layer - 1][index - 1].
constexpr int kMpegKbps[2][3][14] = {
    {{32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
constexpr int kMpeg1Rates[3] = {44100, 48000, 32000};

}  // namespace

std::optional<ac3_header> parse_ac3_header(const std::uint8_t* data, std::size_t length) {
  if (data == nullptr || length != 7) return std::nullopt;
  CBitstream bits(data, length);
  ac3_header h{};
  // 56 bits always cover what is read below (at most 55), so no read throws.
  bits.GetBits(16);  // syncword
  bits.GetBits(16);  // crc1
  h.fscod = static_cast<int>(bits.GetBits(2));
  h.frmsizecod = static_cast<int>(bits.GetBits(6));
  h.bsid = static_cast<int>(bits.GetBits(5));
  bits.GetBits(3);  // bsmod
  h.acmod = static_cast<int>(bits.GetBits(3));
  // Keeps the lookups below in range: fscod 3 would pass the three rates, and frmsizecod 38 halves
  // to 19, one past the last bit rate.
  if (h.fscod == 3 || h.frmsizecod >= 38 || h.bsid >= 12) return std::nullopt;
  // The place of lfeon depends on these optional fields: mode 7 has both mix levels and moves it
  // four bits, mode 2 has only dsurmod and moves it two.
  if ((h.acmod & 1) != 0 && h.acmod != 1) bits.GetBits(2);  // cmixlev
  if ((h.acmod & 4) != 0) bits.GetBits(2);                   // surmixlev
  if (h.acmod == 2) bits.GetBits(2);                         // dsurmod
  h.lfeon = static_cast<int>(bits.GetBits(1));
  h.channels = kAc3Channels[h.acmod] + h.lfeon;
  h.sample_rate = kAc3Rates[h.fscod];
  if (h.bsid == 9) h.sample_rate /= 2;
  if (h.bsid == 10) h.sample_rate /= 4;
  if (h.bsid == 11) h.sample_rate /= 8;
  // Two neighbouring size codes share a bit rate: 20 and 21 both give entry 10, 192 kbit/s or
  // 24000 bytes a second.
  h.bytes_per_sec = kAc3Kbps[h.frmsizecod / 2] * 1000 / 8;
  return h;
}

std::optional<mpeg_audio_header> parse_mpeg_audio_header(const std::uint8_t* data, std::size_t length) {
  if (data == nullptr || length != 4) return std::nullopt;
  CBitstream bits(data, length);
  mpeg_audio_header h{};
  bits.GetBits(11);  // frame sync
  const int version_bits = static_cast<int>(bits.GetBits(2));
  const int layer_bits = static_cast<int>(bits.GetBits(2));
  h.crc_present = bits.GetBits(1) == 0;
  const int rate_index = static_cast<int>(bits.GetBits(4));
  const int sampling_index = static_cast<int>(bits.GetBits(2));
  h.padding = static_cast<int>(bits.GetBits(1));
  h.private_bit = bits.GetBits(1) != 0;
  h.mode = static_cast<int>(bits.GetBits(2));
  h.mode_extension = static_cast<int>(bits.GetBits(2));
  h.copyright = bits.GetBits(1) != 0;
  h.original = bits.GetBits(1) != 0;
  h.emphasis = static_cast<int>(bits.GetBits(2));
  // Rate index 0 would reach entry -1 and layer bits 0 would make a layer 4, so these go before
  // any lookup.
  if (version_bits == 1 || layer_bits == 0 || rate_index == 0 || rate_index == 15 || sampling_index == 3 ||
      h.emphasis == 2)
    return std::nullopt;
  h.version = version_bits == 3 ? 1 : version_bits == 2 ? 2 : 25;
  // The layer is coded backwards: bits 3 mean layer 1, bits 1 mean layer 3. Version 25 above
  // stands for MPEG-2.5.
  h.layer = 4 - layer_bits;
  const bool mpeg1 = h.version == 1;
  h.bit_rate = kMpegKbps[mpeg1 ? 0 : 1][h.layer - 1][rate_index - 1] * 1000;
  h.sample_rate = kMpeg1Rates[sampling_index];
  if (h.version == 2) h.sample_rate /= 2;
  if (h.version == 25) h.sample_rate /= 4;
  if (h.layer == 1) {
    // Layer 1 counts in slots of four bytes, so the division must round down before the
    // multiplication: 384 kbit/s at 44100 Hz gives 104 slots, 416 bytes.
    h.frame_length = (12 * h.bit_rate / h.sample_rate + h.padding) * 4;
    h.samples_per_frame = 384;
  } else if (h.layer == 3 && !mpeg1) {
    h.frame_length = 72 * h.bit_rate / h.sample_rate + h.padding;
    h.samples_per_frame = 576;
  } else {
    // 128 kbit/s at 44100 Hz gives 417 bytes, or 418 with padding.
    h.frame_length = 144 * h.bit_rate / h.sample_rate + h.padding;
    h.samples_per_frame = 1152;
  }
  return h;
}
