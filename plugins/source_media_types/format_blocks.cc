/*
 * Fills in the parts of a CMediaType that several builders have in common. A caller first stamps
 * the type with set_video_type, then attaches a format block such as the one from
 * set_mpeg2_video_block; set_wave_block does both steps for audio. Stamping goes through
 * reset_type, which drops the old block, so it has to come before the block is allocated. The
 * functions returning bool give false when that allocation fails.
 */
#include "plugins/source_media_types/format_blocks.h"

#include <cstdlib>
#include <cstring>

#include "plugins/source_media_types/media_type_builders.h"

namespace source_media {

REFERENCE_TIME frame_time(double frame_rate, REFERENCE_TIME when_zero) {
  // Written as a negated comparison so that NaN is caught along with zero and negative rates.
  if (!(frame_rate > 0)) return when_zero;
  const double t = 10000000.0 / frame_rate;
  // Tiny rates would not fit: treat them like no rate at all.
  if (t >= 9.2e18) return when_zero;
  return static_cast<REFERENCE_TIME>(t);
}

void reset_type(CMediaType* mt) {
  FreeMediaType(*mt);
  mt->InitMediaType();
}

bool picture_size_ok(int width, int height) {
  return width >= 0 && width <= kMaxPictureDimension && height >= -kMaxPictureDimension &&
         height <= kMaxPictureDimension;
}

void set_video_type(CMediaType* mt, const GUID& subtype, const GUID& format_type, int width, int height) {
  reset_type(mt);
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(&subtype);
  mt->SetFormatType(&format_type);
  mt->SetTemporalCompression(FALSE);
  mt->bFixedSizeSamples = TRUE;
  // The widening to ULONG relies on picture_size_ok having run first: 8192 x 8192 x 2 is
  // 134217728, which fits, while a negative width would wrap.
  mt->lSampleSize = static_cast<ULONG>(width) * static_cast<ULONG>(std::abs(height)) * 2;
}

BITMAPINFOHEADER bitmap_header(int width, int height, DWORD compression, WORD bit_count) {
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bit_count;
  h.biCompression = compression;
  // GetBitmapSize reads the fields set above, so it has to come last.
  h.biSizeImage = GetBitmapSize(&h);
  return h;
}

bool set_mpeg2_video_block(CMediaType* mt, const mpeg2_video_fields& f, std::span<const std::uint8_t> header) {
  const ULONG size = static_cast<ULONG>(sizeof(MPEG2VIDEOINFO) + header.size());
  BYTE* block = mt->AllocFormatBuffer(size);
  if (block == nullptr) return false;
  MPEG2VIDEOINFO info{};
  info.hdr.rcSource = RECT{0, 0, f.width, f.height};
  info.hdr.rcTarget = info.hdr.rcSource;
  info.hdr.AvgTimePerFrame = f.avg_time_per_frame;
  info.hdr.dwPictAspectRatioX = static_cast<DWORD>(f.width);
  info.hdr.dwPictAspectRatioY = static_cast<DWORD>(f.height);
  info.hdr.bmiHeader = bitmap_header(f.width, f.height, f.compression, 0);
  info.cbSequenceHeader = static_cast<DWORD>(header.size());
  info.dwProfile = f.profile;
  info.dwLevel = f.level;
  info.dwFlags = f.flags;
  // The sequence header begins inside the struct's last member, so the struct goes in first; the
  // other order would overwrite the header's first bytes.
  std::memcpy(block, &info, sizeof(info));
  if (!header.empty())
    std::memcpy(block + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), header.data(), header.size());
  return true;
}

bool set_wave_block(CMediaType* mt, const GUID& subtype, const WAVEFORMATEX& wave, std::span<const std::uint8_t> extra) {
  reset_type(mt);
  mt->SetType(&MEDIATYPE_Audio);
  mt->SetSubtype(&subtype);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  const ULONG size = static_cast<ULONG>(sizeof(WAVEFORMATEX) + extra.size());
  BYTE* block = mt->AllocFormatBuffer(size);
  if (block == nullptr) return false;
  // cbSize is copied as given: a caller passing extra bytes sets it to their count itself.
  std::memcpy(block, &wave, sizeof(wave));
  if (!extra.empty()) std::memcpy(block + sizeof(wave), extra.data(), extra.size());
  return true;
}

}  // namespace source_media
