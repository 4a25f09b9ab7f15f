// The adapter source's builder: one dispatch over the stream_format's format
// id (and sub-id for 1007 and 2000), for audio and video alike.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/media/dshow.h"
#include "plugins/source_media_types/format_blocks.h"
#include "plugins/source_media_types/media_type_builders.h"
#include "streaming/base/h264_sps.h"

using namespace source_media;

namespace {

// The configuration area as far as its entries are whole: the count word and
// every entry with its length word. Empty when an entry runs past the area.
std::span<const std::uint8_t> whole_config_area(const stream_format& f) {
  const auto entries = stream_format_entries(f);
  if (entries.size() != f.config_count) return {};
  // Two bytes for the count and two for each length word: entries of 21 and 4 bytes give 2 + 23 +
  // 6 = 31.
  std::size_t used = 2;
  for (const auto& e : entries) used += 2 + e.size();
  // The span points into f itself and relies on the entries following the count word directly, so
  // f has to outlive it.
  return {reinterpret_cast<const std::uint8_t*>(&f.config_count), used};
}

// The picture size of a sequence parameter set entry (with or without its
// NAL header byte); false when it gives none.
bool sps_picture_size(std::span<const std::uint8_t> sps, int* width, int* height) {
  // 0x67 & 0x1F is 7, so the header byte is skipped. An entry without one begins with the profile,
  // and the usual 66, 77 and 100 give 2, 13 and 4, so it is kept whole.
  if (!sps.empty() && (sps[0] & 0x1F) == 7) sps = sps.subspan(1);
  auto ctx = std::make_unique<tSpsContext>();
  int w = 0, h = 0;
  ParseH264SpsNal(ctx.get(), sps.data(), sps.size(), &w, &h, nullptr);
  // The caller's width and height are written only on success. build_h264 ignores the return value
  // and relies on this.
  if (w <= 0 || h <= 0) return false;
  *width = w;
  *height = h;
  return true;
}

bool build_h264(const stream_format& f, CMediaType* mt) {
  const auto entries = stream_format_entries(f);
  if (entries.size() != f.config_count) return false;
  const bool has_sps = !entries.empty() && !entries[0].empty();
  int width = f.channels, height = f.bits;
  // A size stated by the source wins; the parameter set is consulted only when both numbers are 0.
  // If that fails too, they remain 0 for picture_size_ok to judge.
  if (width == 0 && height == 0 && has_sps) sps_picture_size(entries[0], &width, &height);
  if (!picture_size_ok(width, height)) return false;
  const auto header = has_sps ? whole_config_area(f) : std::span<const std::uint8_t>{};
  set_video_type(mt, MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video, width, height);
  return set_mpeg2_video_block(mt, {width, height, frame_time(f.frame_rate, 0), fourcc('A', 'V', 'C', '1'), 66, 41, 4},
                               header);
}

bool build_mp4v(const stream_format& f, CMediaType* mt) {
  const auto entries = stream_format_entries(f);
  // Unlike H.264, which can go without a parameter set here, this type needs at least one
  // configuration entry.
  if (entries.empty() || entries.size() != f.config_count) return false;
  const int width = f.channels, height = f.bits;
  if (!picture_size_ok(width, height)) return false;
  // The count word, the first entry's length word and the entry itself.
  const std::size_t extra_size = entries[0].size() + 4;
  const auto* extra = reinterpret_cast<const std::uint8_t*>(&f.config_count);
  set_video_type(mt, MEDIASUBTYPE_MP4V, FORMAT_VideoInfo, width, height);
  BYTE* block = mt->AllocFormatBuffer(static_cast<ULONG>(sizeof(VIDEOINFOHEADER) + extra_size));
  if (block == nullptr) return false;
  VIDEOINFOHEADER info{};
  info.rcSource = RECT{0, 0, width, height};
  info.rcTarget = info.rcSource;
  info.AvgTimePerFrame = frame_time(f.frame_rate, 0);
  info.bmiHeader = bitmap_header(width, height, fourcc('X', 'V', 'I', 'D'), 0);
  // The header size covers the appended bytes as well: a 4-byte entry makes 8 extra bytes and a
  // biSize of 48.
  info.bmiHeader.biSize = static_cast<DWORD>(40 + extra_size);
  std::memcpy(block, &info, sizeof(info));
  std::memcpy(block + sizeof(info), extra, extra_size);
  return true;
}

bool build_uncompressed(const stream_format& f, CMediaType* mt) {
  const GUID* subtype = nullptr;
  WORD bits = 0;
  switch (f.sub_id) {
    case 3031: subtype = &MEDIASUBTYPE_RGB32, bits = 32; break;
    case 3028: subtype = &MEDIASUBTYPE_RGB24, bits = 24; break;
    case 3023: subtype = &MEDIASUBTYPE_I420, bits = 12; break;
    default: return false;
  }
  const int width = f.channels, height = f.bits;
  if (!picture_size_ok(width, height)) return false;
  set_video_type(mt, *subtype, FORMAT_VideoInfo, width, height);
  // Four bytes a pixel are allowed for all three layouts. At 640 x 480 that is 1,228,800 bytes,
  // while RGB24 fills 921,600. The absolute value is there because a bitmap height may be
  // negative.
  mt->lSampleSize = static_cast<ULONG>(std::abs(height)) * static_cast<ULONG>(width) * 4;
  BYTE* block = mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
  if (block == nullptr) return false;
  VIDEOINFOHEADER info{};
  info.rcSource = RECT{0, 0, width, height};
  info.rcTarget = info.rcSource;
  info.AvgTimePerFrame = frame_time(f.frame_rate, 0);
  info.bmiHeader = bitmap_header(width, height, fourcc(0, 0, 0, 0), bits);
  std::memcpy(block, &info, sizeof(info));
  return true;
}

// The audio fields every adapter audio type shares.
WAVEFORMATEX adapter_wave(WORD tag, const stream_format& f) {
  // Starts zeroed, so cbSize stays 0 unless the caller appends data. With 16 bits, 2 channels and
  // 44100 Hz the block is 4 bytes and the byte rate 176400.
  WAVEFORMATEX w{};
  w.wFormatTag = tag;
  w.nChannels = static_cast<WORD>(f.channels);
  w.nSamplesPerSec = static_cast<DWORD>(f.rate);
  // In 64 bits: a source may state any sample size and channel count, and
  // their product is taken into the 16-bit field as it always was.
  w.nBlockAlign = static_cast<WORD>(static_cast<std::int64_t>(f.bits / 8) * f.channels);
  w.nAvgBytesPerSec = static_cast<DWORD>(w.nBlockAlign) * static_cast<DWORD>(f.rate);
  w.wBitsPerSample = static_cast<WORD>(f.bits);
  return w;
}

bool build_aac(const stream_format& f, CMediaType* mt) {
  std::uint8_t extra[6] = {1, 0, 2, 0, 0, 0};
  int length = 2;
  // Fills the last two of the six extra bytes; a rate and channel count it cannot express fail the
  // whole type.
  if (!make_aac_config(f.rate, f.channels, extra + 4, &length)) return false;
  WAVEFORMATEX w = adapter_wave(0x00FF, f);
  // Has to match the size of extra, and is set after adapter_wave, which leaves it 0.
  w.cbSize = 6;
  if (!set_wave_block(mt, fourcc_guid(0x00FF), w, extra)) return false;
  mt->SetTemporalCompression(TRUE);
  return true;
}

// For formats whose wave header needs no bytes after it. The temporal flag marks compressed
// streams whose samples may depend on earlier ones.
bool build_plain_audio(const stream_format& f, CMediaType* mt, WORD tag, const GUID& subtype, bool temporal) {
  if (!set_wave_block(mt, subtype, adapter_wave(tag, f))) return false;
  if (temporal) mt->SetTemporalCompression(TRUE);
  return true;
}

}  // namespace

// Returns false for a null target, an unknown format or a refused size. The builders set some
// fields before the block is allocated, so after false the media type may be half filled and must
// not be used.
bool make_adapter_media_type(const stream_format& f, CMediaType* mt) {
  if (mt == nullptr) return false;
  switch (f.format_id) {
    case 2006: return build_h264(f, mt);
    case 2004: return build_mp4v(f, mt);
    case 2000: return build_uncompressed(f, mt);
    case 1018: return build_aac(f, mt);
    case 1023: return build_plain_audio(f, mt, 0x55, fourcc_guid(0x55), false);
    case 1000: return build_plain_audio(f, mt, 1, MEDIASUBTYPE_PCM, false);
    case 1001: return build_plain_audio(f, mt, 1, MEDIASUBTYPE_WAVE, false);
    case 1007:
      // The sub-id picks the G.711 law: 1002 is mu-law with wave tag 7, 1001 is A-law with tag 6.
      // Any other value is refused.
      if (f.sub_id == 1002) return build_plain_audio(f, mt, 7, kSubtypePcmu, false);
      if (f.sub_id == 1001) return build_plain_audio(f, mt, 6, kSubtypePcma, false);
      return false;
    case 1015: return build_plain_audio(f, mt, 0, kSubtypeSpeex, false);
    case 1017: return build_plain_audio(f, mt, 0x00FF, fourcc_guid(0x92), true);
    case 1019: return build_plain_audio(f, mt, 0x2000, fourcc_guid(0x2000), true);
    default: return false;
  }
}
