#include <cstring>

#include "streaming/base/bitstream.h"
#include "streaming/base/codec_config.h"

namespace {

enum { kShapeRectangular = 0, kShapeBinaryOnly = 2, kShapeGrayscale = 3 };
enum { kSpriteStatic = 1, kSpriteGmc = 2 };

void Marker(CBitstream& bs) { bs.GetBits(1); }

// Skips a quantiser matrix: up to 64 values, ending at a 0 value.
void SkipQuantMatrix(CBitstream& bs) {
  for (int i = 0; i < 64; ++i) {
    if (bs.GetBits(8) == 0) break;
  }
}

int BitsFor(int resolution) {
  int bits = 1;
  while (bits < 16 && (1 << bits) < resolution) ++bits;
  return bits;
}

void ReadVolControl(CBitstream& bs) {
  bs.GetBits(2);  // chroma_format
  bs.GetBits(1);  // low_delay
  if (bs.GetBits(1)) {  // vbv_parameters
    bs.GetBits(15), Marker(bs), bs.GetBits(15), Marker(bs);  // bit rate
    bs.GetBits(15), Marker(bs), bs.GetBits(3);               // buffer size
    bs.GetBits(11), Marker(bs), bs.GetBits(15), Marker(bs);  // occupancy
  }
}

void ReadSprite(CBitstream& bs, int sprite_enable) {
  if (sprite_enable != kSpriteGmc) {
    for (int i = 0; i < 4; ++i) bs.GetBits(13), Marker(bs);  // width, height, left, top
  }
  bs.GetBits(6);  // no_of_sprite_warping_points
  bs.GetBits(2);  // sprite_warping_accuracy
  bs.GetBits(1);  // sprite_brightness_change
  if (sprite_enable != kSpriteGmc) bs.GetBits(1);  // low_latency_sprite_enable
}

void ReadScalability(CBitstream& bs, int shape) {
  const int hierarchy_type = static_cast<int>(bs.GetBits(1));
  bs.GetBits(4), bs.GetBits(1);                               // ref_layer_id, sampling direction
  bs.GetBits(5), bs.GetBits(5), bs.GetBits(5), bs.GetBits(5);  // sampling factors
  bs.GetBits(1);                                              // enhancement_type
  if (shape == kShapeBinaryOnly && hierarchy_type == 0) {
    bs.GetBits(1), bs.GetBits(1);
    bs.GetBits(5), bs.GetBits(5), bs.GetBits(5), bs.GetBits(5);
  }
}

// video_object_layer() after its start code. Stops after the quantiser
// matrices for grayscale shape and before a complexity estimation header,
// whose fields no caller needs.
void ParseLayer(CBitstream& bs, tVolHeader& v) {
  bs.GetBits(1);  // random_accessible_vol
  bs.GetBits(8);  // video_object_type_indication
  int verid = 1;
  if (bs.GetBits(1)) {
    verid = static_cast<int>(bs.GetBits(4));
    bs.GetBits(3);  // priority
  }
  if (bs.GetBits(4) == 15) bs.GetBits(8), bs.GetBits(8);  // extended PAR
  if (bs.GetBits(1)) ReadVolControl(bs);
  const int shape = static_cast<int>(bs.GetBits(2));
  if (shape == kShapeGrayscale && verid != 1) bs.GetBits(4);
  Marker(bs);
  v.vop_time_increment_resolution = static_cast<int>(bs.GetBits(16));
  Marker(bs);
  if (bs.GetBits(1)) bs.GetBits(BitsFor(v.vop_time_increment_resolution));  // fixed_vop_time_increment
  if (shape == kShapeBinaryOnly) return;
  if (shape == kShapeRectangular) {
    Marker(bs);
    v.width = static_cast<int>(bs.GetBits(13));
    Marker(bs);
    v.height = static_cast<int>(bs.GetBits(13));
    Marker(bs);
  }
  bs.GetBits(1);  // interlaced
  bs.GetBits(1);  // obmc_disable
  const int sprite_enable = static_cast<int>(bs.GetBits(verid == 1 ? 1 : 2));
  if (sprite_enable == kSpriteStatic || sprite_enable == kSpriteGmc) ReadSprite(bs, sprite_enable);
  if (verid != 1 && shape != kShapeRectangular) bs.GetBits(1);  // sadct_disable
  v.not_8_bit = static_cast<int>(bs.GetBits(1));
  if (v.not_8_bit) bs.GetBits(4), bs.GetBits(4);  // quant_precision, bits_per_pixel
  if (shape == kShapeGrayscale) bs.GetBits(1), bs.GetBits(1), bs.GetBits(1);
  if (bs.GetBits(1)) {  // quant_type
    if (bs.GetBits(1)) SkipQuantMatrix(bs);
    if (bs.GetBits(1)) SkipQuantMatrix(bs);
  }
  if (shape == kShapeGrayscale) return;
  if (verid != 1) bs.GetBits(1);  // quarter_sample
  if (!bs.GetBits(1)) return;     // complexity estimation header follows: not read
  v.resync_marker_disable = static_cast<int>(bs.GetBits(1));
  v.data_partitioned = static_cast<int>(bs.GetBits(1));
  if (v.data_partitioned) v.reversible_vlc = static_cast<int>(bs.GetBits(1));
  if (verid != 1) {
    if (bs.GetBits(1)) bs.GetBits(2), bs.GetBits(1);  // newpred
    bs.GetBits(1);                                     // reduced_resolution_vop_enable
  }
  v.scalability = static_cast<int>(bs.GetBits(1));
  if (v.scalability) ReadScalability(bs, shape);
}

}  // namespace

int ParseMpeg4VolHeader(const std::uint8_t* data, std::size_t length, tVolHeader* out) {
  std::memset(out, 0, sizeof *out);
  if (!data) return 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (data[i] == 0x7F) continue;
    if (length - i < 4) return 0;
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0xF0) == 0x20) {
      CBitstream bs(data + i + 4, length - i - 4);
      try {
        ParseLayer(bs, *out);
      } catch (BitstreamErr_t) {
        // Keeps the fields read before the data ended.
      }
      return 1;
    }
  }
  return 0;
}
