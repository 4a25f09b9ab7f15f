/*
 * Turns a stream description into a filled CMediaType. The two public functions pick a builder by
 * codec type; the builder sets type, subtype and format type, has the format block allocated, then
 * fills it, with codec data at the end of the block where the builder adds some. False means a
 * codec without a builder, an AAC config of the wrong length or a failed allocation. After a
 * failed allocation mt is already partly set, so a caller must not go on with it.
 */
#include "plugins/relay_source/media_types.h"

#include <cstring>
#include <vector>

#include "common/encoding.h"
#include "platform/media/fourcc.h"
#include "platform/media/guids.h"
#include "plugins/source_media_types/format_blocks.h"

namespace {

// Frame time for a frame rate; what a rate of 0 gives differs per builder.
REFERENCE_TIME frame_time(double frame_rate, REFERENCE_TIME when_zero) {
  // In units of 100 ns: a rate of 25.0 gives 400000. The test also keeps a rate of 0 from being a
  // divisor.
  return frame_rate > 0.0 ? static_cast<REFERENCE_TIME>(10000000.0 / frame_rate) : when_zero;
}

void set_common_video(CMediaType* mt, const GUID& subtype, const GUID& format_type, int width, int height) {
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(&subtype);
  mt->SetFormatType(&format_type);
  mt->SetTemporalCompression(FALSE);
  // Two bytes a pixel, so 640 x 480 gives 614400.
  mt->SetSampleSize(static_cast<ULONG>(width) * static_cast<ULONG>(height) * 2);
}

void set_rects(RECT& source, RECT& target, int width, int height) {
  source = RECT{0, 0, width, height};
  target = source;
}

// "SPS,PPS" in Base64 as a sequence header: a 16-bit 2, then each set
// with its 16-bit length, all in host order.
std::vector<std::uint8_t> h264_sequence_header(const std::string& sprop) {
  const std::size_t comma = sprop.find(',');
  // Without a comma there is no pair to split. The empty result does not fail make_h264, which
  // then builds a type with a sequence header length of 0.
  if (comma == std::string::npos) return {};
  std::uint8_t sps[1024], pps[1024];
  const std::size_t sps_len = zelbase::base64_decode(sizeof sps, std::string_view(sprop).substr(0, comma), sps);
  const std::size_t pps_len = zelbase::base64_decode(sizeof pps, std::string_view(sprop).substr(comma + 1), pps);
  // The 6 is three 16-bit numbers. With a 10-byte SPS and a 4-byte PPS the header has 20 bytes:
  // the 2 at 0, the 10 at 2, the SPS at 4 to 13, the 4 at 14 and the PPS at 16 to 19.
  std::vector<std::uint8_t> out(6 + sps_len + pps_len);
  const std::uint16_t two = 2, s = static_cast<std::uint16_t>(sps_len), p = static_cast<std::uint16_t>(pps_len);
  std::memcpy(out.data(), &two, 2);
  std::memcpy(out.data() + 2, &s, 2);
  std::memcpy(out.data() + 4, sps, sps_len);
  std::memcpy(out.data() + 4 + sps_len, &p, 2);
  std::memcpy(out.data() + 6 + sps_len, pps, pps_len);
  return out;
}

bool make_h264(const kvr_video_description& v, CMediaType* mt) {
  set_common_video(mt, MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video, v.width, v.height);
  const std::vector<std::uint8_t> header = h264_sequence_header(v.config);
  const ULONG size = static_cast<ULONG>(sizeof(MPEG2VIDEOINFO) + header.size());
  auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(mt->AllocFormatBuffer(size));
  if (info == nullptr) return false;
  set_rects(info->hdr.rcSource, info->hdr.rcTarget, v.width, v.height);
  // No frame rate is passed, so the fallback is what gets stored: 333667 units, about 29.97 frames
  // a second.
  info->hdr.AvgTimePerFrame = frame_time(0.0, 333667);
  // The picture size doubles as the aspect ratio, which amounts to square pixels.
  info->hdr.dwPictAspectRatioX = static_cast<DWORD>(v.width);
  info->hdr.dwPictAspectRatioY = static_cast<DWORD>(v.height);
  info->hdr.bmiHeader = source_media::bitmap_header(v.width, v.height, fourcc('A', 'V', 'C', '1'), 0);
  // MPEG2VIDEOINFO already holds the first element of dwSequenceHeader, so the block is a little
  // longer than its content; this count tells a reader where the header really ends.
  info->cbSequenceHeader = static_cast<DWORD>(header.size());
  info->dwProfile = v.profile;
  info->dwLevel = v.level;
  info->dwFlags = 4;
  if (!header.empty()) std::memcpy(info->dwSequenceHeader, header.data(), header.size());
  return true;
}

bool make_mp4v(const kvr_video_description& v, CMediaType* mt) {
  set_common_video(mt, MEDIASUBTYPE_MP4V, FORMAT_VideoInfo, v.width, v.height);
  // The 4 covers the two 16-bit numbers, a 1 and the config length, written ahead of the config.
  const std::size_t extra = 4 + v.config.size();
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(mt->AllocFormatBuffer(static_cast<ULONG>(sizeof(VIDEOINFOHEADER) + extra)));
  if (info == nullptr) return false;
  set_rects(info->rcSource, info->rcTarget, v.width, v.height);
  info->AvgTimePerFrame = frame_time(0.0, 0);
  info->bmiHeader = source_media::bitmap_header(v.width, v.height, fourcc('X', 'V', 'I', 'D'), 0);
  // biSize has to take in the appended bytes, as they directly follow the bitmap header. A 30-byte
  // config makes extra 34 and biSize 40 + 34 = 74.
  info->bmiHeader.biSize = static_cast<DWORD>(sizeof(BITMAPINFOHEADER) + extra);
  std::uint8_t* p = reinterpret_cast<std::uint8_t*>(info) + sizeof(VIDEOINFOHEADER);
  const std::uint16_t one = 1, length = static_cast<std::uint16_t>(v.config.size());
  std::memcpy(p, &one, 2);
  std::memcpy(p + 2, &length, 2);
  std::memcpy(p + 4, v.config.data(), v.config.size());
  return true;
}

bool make_jpeg(const kvr_video_description& v, CMediaType* mt) {
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(&MEDIASUBTYPE_MJPG);
  mt->SetFormatType(&FORMAT_VideoInfo);
  mt->SetTemporalCompression(FALSE);
  // The rotation goes behind the whole VIDEOINFO, which is larger than VIDEOINFOHEADER because of
  // its palette and mask space. A reader must therefore use sizeof(VIDEOINFO) as the offset.
  auto* block = mt->AllocFormatBuffer(sizeof(VIDEOINFO) + 4);
  if (block == nullptr) return false;
  auto* info = reinterpret_cast<VIDEOINFO*>(block);
  info->AvgTimePerFrame = frame_time(0.0, 0);
  info->bmiHeader = source_media::bitmap_header(v.width, v.height, fourcc('M', 'J', 'P', 'G'), 16);
  const std::int32_t rotation = v.rotation;
  std::memcpy(block + sizeof(VIDEOINFO), &rotation, 4);
  return true;
}

// Allocates room for extra bytes behind the WAVEFORMATEX but writes nothing into the block: the
// caller fills in the fields, cbSize included, and must check for null first.
WAVEFORMATEX* set_common_audio(CMediaType* mt, const GUID& subtype, std::size_t extra) {
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Audio);
  mt->SetSubtype(&subtype);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  mt->SetVariableSize();
  mt->lSampleSize = 0;
  return reinterpret_cast<WAVEFORMATEX*>(mt->AllocFormatBuffer(static_cast<ULONG>(sizeof(WAVEFORMATEX) + extra)));
}

bool make_aac(const kvr_audio_description& a, CMediaType* mt) {
  // Tested before mt is touched, because the tail below has room for exactly two config bytes.
  if (a.config.size() != 2) return false;
  WAVEFORMATEX* wf = set_common_audio(mt, MEDIASUBTYPE_KVR_AAC, 6);
  if (wf == nullptr) return false;
  wf->wFormatTag = 0x00FF;
  wf->nChannels = static_cast<WORD>(a.channels);
  wf->nSamplesPerSec = static_cast<DWORD>(a.sample_rate);
  // Rate and block size are those of 16-bit PCM, not of the AAC data: 2 channels at 44100 give
  // 176400 bytes a second in blocks of 4.
  wf->nAvgBytesPerSec = static_cast<DWORD>(a.channels * 2 * a.sample_rate);
  wf->nBlockAlign = static_cast<WORD>(a.channels * 2);
  wf->wBitsPerSample = 16;
  wf->cbSize = 6;
  // The tail is 1, 2 and the config, two bytes each. Its 6 bytes must agree with both the size
  // asked for above and cbSize.
  std::uint8_t* extra = reinterpret_cast<std::uint8_t*>(wf) + sizeof(WAVEFORMATEX);
  const std::uint16_t one = 1, two = 2;
  std::memcpy(extra, &one, 2);
  std::memcpy(extra + 2, &two, 2);
  std::memcpy(extra + 4, a.config.data(), 2);
  mt->SetTemporalCompression(TRUE);
  return true;
}

bool make_mpa(const kvr_audio_description& a, CMediaType* mt) {
  WAVEFORMATEX* wf = set_common_audio(mt, MEDIASUBTYPE_KVR_MPA, 0);
  if (wf == nullptr) return false;
  wf->wFormatTag = 0x55;
  wf->nChannels = static_cast<WORD>(a.channels);
  wf->nSamplesPerSec = static_cast<DWORD>(a.sample_rate);
  // Integer division, so 44100 gives 5512.
  wf->nAvgBytesPerSec = static_cast<DWORD>(a.sample_rate / 8);
  wf->nBlockAlign = 1;
  wf->wBitsPerSample = 16;
  return true;
}

// Takes no description: the type is mono at 8000 Hz whatever the stream states.
bool make_amr(CMediaType* mt) {
  WAVEFORMATEX* wf = set_common_audio(mt, MEDIASUBTYPE_KVR_AMR, 0);
  if (wf == nullptr) return false;
  wf->wFormatTag = 0x6173;
  wf->nChannels = 1;
  wf->nSamplesPerSec = 8000;
  wf->nBlockAlign = 1;
  wf->wBitsPerSample = 16;
  return true;
}

bool make_speex(const kvr_audio_description& a, CMediaType* mt) {
  WAVEFORMATEX* wf = set_common_audio(mt, MEDIASUBTYPE_KVR_SPEEX, 0);
  if (wf == nullptr) return false;
  // The tag names no codec here, so a reader has to go by the subtype.
  wf->wFormatTag = 0;
  wf->nChannels = static_cast<WORD>(a.channels);
  wf->nSamplesPerSec = static_cast<DWORD>(a.sample_rate);
  wf->nBlockAlign = static_cast<WORD>(a.channels * 2);
  wf->nAvgBytesPerSec = static_cast<DWORD>(a.channels * 2 * a.sample_rate);
  wf->wBitsPerSample = 16;
  return true;
}

}  // namespace

const GUID MEDIASUBTYPE_KVR_AAC = fourcc_guid(0x000000FF);
const GUID MEDIASUBTYPE_KVR_MPA = fourcc_guid(0x00000055);
// In little-endian byte order this value spells 'samr'; its low half, 0x6173, is the format tag
// make_amr writes.
const GUID MEDIASUBTYPE_KVR_AMR = fourcc_guid(0x726D6173);
const GUID MEDIASUBTYPE_KVR_SPEEX = kSubtypeSpeex;

// An unlisted codec returns false with mt untouched.
bool make_video_media_type(const kvr_video_description& video, CMediaType* mt) {
  switch (video.codec_type) {
    case KVR_CODEC_H264: return make_h264(video, mt);
    case KVR_CODEC_MP4V_ES: return make_mp4v(video, mt);
    case KVR_CODEC_JPEG: return make_jpeg(video, mt);
    default: return false;
  }
}

bool make_audio_media_type(const kvr_audio_description& audio, CMediaType* mt) {
  switch (audio.codec_type) {
    case KVR_CODEC_MP4A_LATM: return make_aac(audio, mt);
    case KVR_CODEC_MPA: return make_mpa(audio, mt);
    case KVR_CODEC_AMR: return make_amr(mt);
    case KVR_CODEC_SPEEX: return make_speex(audio, mt);
    default: return false;
  }
}
