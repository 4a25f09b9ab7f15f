// The builders keyed by the streaming library's stream codec type. The RTSP
// source and the relay-media source share them; the relay-media source has
// no PCMU and PCMA builders and its own MPA builder.
#include "plugins/source_media_types/media_type_builders.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "common/encoding.h"
#include "platform/media/dshow.h"
#include "plugins/source_media_types/audio_headers.h"
#include "plugins/source_media_types/format_blocks.h"

using namespace source_media;

namespace {

// Used by the H.264 and MPEG-2 builders when the description has no usable rate, 33.3667 ms in 100
// ns units. The MP4V and JPEG builders pass 0 to frame_time instead.
constexpr REFERENCE_TIME kDefaultFrameTime = 333667;

// Appends the two bytes as they lie in memory, so on a little-endian machine 2 becomes 02 00.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);  // host order
  out.insert(out.end(), p, p + 2);
}

// "<Base64 SPS>,<Base64 PPS>" to: 2, SPS length, SPS, PPS length, PPS.
std::vector<std::uint8_t> h264_sequence_header(std::string_view text) {
  std::vector<std::uint8_t> header;
  const auto comma = text.find(',');
  // Text without a comma gives an empty header, which is not an error: build_h264 still builds the
  // type, with cbSequenceHeader 0.
  if (comma == std::string_view::npos) return header;
  auto decode = [](std::string_view part) {
    // Four Base64 characters carry three bytes, and the extra 3 covers the division's rounding.
    // "Z0IAHg==" gets room for 9 bytes; the decoder's result, 4, then cuts the vector to what was
    // really written.
    std::vector<std::uint8_t> bytes(part.size() * 3 / 4 + 3);
    bytes.resize(zelbase::base64_decode(bytes.size(), part, bytes.data()));
    return bytes;
  };
  const auto sps = decode(text.substr(0, comma));
  const auto pps = decode(text.substr(comma + 1));
  // Two 4-byte parameter sets give 2 + 2 + 4 + 2 + 4 = 14 bytes. The casts to 16 bits lose nothing
  // because the configuration is capped at 1024 characters before any builder runs.
  put16(header, 2);
  put16(header, static_cast<std::uint16_t>(sps.size()));
  header.insert(header.end(), sps.begin(), sps.end());
  put16(header, static_cast<std::uint16_t>(pps.size()));
  header.insert(header.end(), pps.begin(), pps.end());
  return header;
}

bool build_h264(const video_description& v, CMediaType* mt) {
  std::string_view text(reinterpret_cast<const char*>(v.config), v.config_length);
  // The text is a C string in its area: stop at a terminator.
  text = text.substr(0, text.find('\0'));
  // The decoded header is a separate vector, so it stays valid while mt is reset and its new block
  // allocated.
  const auto header = h264_sequence_header(text);
  set_video_type(mt, MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video, v.width, v.height);
  return set_mpeg2_video_block(mt,
                               {v.width, v.height, frame_time(v.frame_rate, kDefaultFrameTime), fourcc('A', 'V', 'C', '1'),
                                static_cast<DWORD>(v.profile), static_cast<DWORD>(v.level), 4},
                               header);
}

// The description's configuration is not used here; the block carries an empty sequence header.
bool build_mpeg2(const video_description& v, CMediaType* mt) {
  set_video_type(mt, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, v.width, v.height);
  return set_mpeg2_video_block(mt,
                               {v.width, v.height, frame_time(v.frame_rate, kDefaultFrameTime), fourcc('M', 'P', 'G', '2'),
                                static_cast<DWORD>(v.profile), static_cast<DWORD>(v.level), 0},
                               {});
}

// The format block is a VIDEOINFOHEADER followed by two 16-bit words, 1 and the configuration
// length, and then the configuration itself. The length fits its word because
// make_video_media_type has already refused anything above 1024 bytes.
bool build_mp4v(const video_description& v, CMediaType* mt) {
  std::vector<std::uint8_t> extra;
  put16(extra, 1);
  put16(extra, static_cast<std::uint16_t>(v.config_length));
  if (v.config_length != 0) extra.insert(extra.end(), v.config, v.config + v.config_length);
  set_video_type(mt, MEDIASUBTYPE_MP4V, FORMAT_VideoInfo, v.width, v.height);
  BYTE* block = mt->AllocFormatBuffer(static_cast<ULONG>(sizeof(VIDEOINFOHEADER) + extra.size()));
  if (block == nullptr) return false;
  VIDEOINFOHEADER info{};
  info.rcSource = RECT{0, 0, v.width, v.height};
  info.rcTarget = info.rcSource;
  info.AvgTimePerFrame = frame_time(v.frame_rate, 0);
  info.bmiHeader = bitmap_header(v.width, v.height, fourcc('X', 'V', 'I', 'D'), 0);
  // biSize counts the trailing bytes too: a 5-byte configuration gives 40 + 4 + 5 = 49. It is set
  // after bitmap_header, which fills in 40 and works out biSizeImage from that plain header.
  info.bmiHeader.biSize = static_cast<DWORD>(40 + extra.size());
  std::memcpy(block, &info, sizeof(info));
  // Needs no empty check, since the two words are there even without a configuration.
  std::memcpy(block + sizeof(info), extra.data(), extra.size());
  return true;
}

// Does not go through set_video_type, because JPEG samples get a sample size of 0 here instead of
// width x height x 2. The rectangles are not filled in either.
bool build_jpeg(const video_description& v, CMediaType* mt) {
  reset_type(mt);
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(&MEDIASUBTYPE_MJPG);
  mt->SetFormatType(&FORMAT_VideoInfo);
  mt->SetTemporalCompression(FALSE);
  mt->lSampleSize = 0;
  BYTE* block = mt->AllocFormatBuffer(sizeof(VIDEOINFO) + 4);
  if (block == nullptr) return false;
  auto* info = reinterpret_cast<VIDEOINFO*>(block);
  info->AvgTimePerFrame = frame_time(v.frame_rate, 0);
  info->bmiHeader = bitmap_header(v.width, v.height, fourcc('M', 'J', 'P', 'G'), 16);
  // The rotation sits directly behind the VIDEOINFO, outside any struct member, hence the 4 added
  // to the block size and the copy by bytes.
  const std::int32_t rotation = v.rotation;
  std::memcpy(block + sizeof(VIDEOINFO), &rotation, 4);
  return true;
}

// Describes 16-bit samples whatever the tag says, so compressed formats using it get PCM figures:
// 2 channels at 44100 Hz give a block of 4 bytes and 176400 bytes per second.
WAVEFORMATEX pcm_like_wave(WORD tag, int channels, int rate) {
  WAVEFORMATEX w{};
  w.wFormatTag = tag;
  w.nChannels = static_cast<WORD>(channels);
  w.nSamplesPerSec = static_cast<DWORD>(rate);
  w.nBlockAlign = static_cast<WORD>(channels * 2);
  w.nAvgBytesPerSec = static_cast<DWORD>(channels) * 2 * static_cast<DWORD>(rate);
  w.wBitsPerSample = 16;
  return w;
}

bool build_aac(const audio_description& a, CMediaType* mt, REFERENCE_TIME* duration) {
  // Two 16-bit words, 1 and the configuration length 2, ahead of the 2-byte AudioSpecificConfig:
  // the same layout build_mp4v puts after its header.
  std::uint8_t extra[6] = {1, 0, 2, 0, 0, 0};
  int length = 2;
  // Runs before mt is touched, so a refused rate leaves the old type in place. It also keeps a
  // rate of 0 away from the division below.
  if (!make_aac_config(a.sample_rate, a.channels, extra + 4, &length)) return false;
  WAVEFORMATEX w = pcm_like_wave(0x00FF, a.channels, a.sample_rate);
  w.cbSize = 6;
  if (!set_wave_block(mt, fourcc_guid(0x00FF), w, extra)) return false;
  // Has to follow set_wave_block, which resets the type. The duration is that of 1024 samples,
  // rounded to nearest: 44100 Hz gives 232199.5, stored as 232200.
  mt->SetTemporalCompression(TRUE);
  *duration = static_cast<REFERENCE_TIME>((10000000LL * 1024 + a.sample_rate / 2) / a.sample_rate);
  return true;
}

// Rate, channels and byte rate come from the sync frame itself; the description's own sample_rate
// and channels are ignored.
bool build_ac3(const audio_description& a, CMediaType* mt, REFERENCE_TIME* duration) {
  const auto h = parse_ac3_header(a.config, a.config_length);
  if (!h) return false;
  WAVEFORMATEX w{};
  w.wFormatTag = 0x2000;
  w.nChannels = static_cast<WORD>(h->channels);
  w.nSamplesPerSec = static_cast<DWORD>(h->sample_rate);
  w.nAvgBytesPerSec = static_cast<DWORD>(h->bytes_per_sec);
  // An AC-3 frame holds 1536 samples, so this is the frame size in bytes. At 48000 bytes per
  // second and 48000 Hz it is 1536, and the duration below becomes 1536 x 10000000 / 48000 =
  // 320000.
  w.nBlockAlign = static_cast<WORD>(static_cast<long long>(h->bytes_per_sec) * 1536 / h->sample_rate);
  if (!set_wave_block(mt, MEDIASUBTYPE_DOLBY_AC3, w)) return false;
  *duration = static_cast<REFERENCE_TIME>(w.nBlockAlign) * 10000000 / w.nAvgBytesPerSec;
  return true;
}

bool build_mpeg_audio(const audio_description& a, CMediaType* mt, REFERENCE_TIME* duration) {
  const auto h = parse_mpeg_audio_header(a.config, a.config_length);
  if (!h) return false;
  WAVEFORMATEX w{};
  w.nChannels = h->mode == 3 ? 1 : 2;
  w.nSamplesPerSec = static_cast<DWORD>(h->sample_rate);
  w.nAvgBytesPerSec = static_cast<DWORD>(h->bit_rate / 8);
  w.nBlockAlign = static_cast<WORD>(h->frame_length);
  *duration = static_cast<REFERENCE_TIME>(h->samples_per_frame) * 10000000 / h->sample_rate;
  // Layer 3 ends here with a bare 18-byte WAVEFORMATEX. Layers 1 and 2 go on to the longer
  // MPEG1WAVEFORMAT, reusing the fields filled so far.
  if (h->layer == 3) {
    w.wFormatTag = 0x55;
    return set_wave_block(mt, fourcc_guid(0x55), w);
  }
  MPEG1WAVEFORMAT m{};
  m.wfx = w;
  m.wfx.wFormatTag = 0x50;
  m.wfx.cbSize = 22;
  // Layer, mode and mode extension are stored as single bits rather than numbers: layer 2 becomes
  // 2, and mode 3 (single channel) becomes 8. Emphasis is instead stored one higher than in the
  // header.
  m.fwHeadLayer = static_cast<WORD>(1 << (h->layer - 1));
  m.dwHeadBitrate = static_cast<DWORD>(h->bit_rate);
  m.fwHeadMode = static_cast<WORD>(1 << h->mode);
  m.fwHeadModeExt = static_cast<WORD>(1 << h->mode_extension);
  m.wHeadEmphasis = static_cast<WORD>(h->emphasis + 1);
  m.fwHeadFlags = static_cast<WORD>((h->private_bit ? 1 : 0) | (h->copyright ? 2 : 0) | (h->original ? 4 : 0) |
                                    (h->crc_present ? 8 : 0) | (h->version == 1 ? 16 : 0));
  // set_wave_block takes the WAVEFORMATEX and the rest separately, so the struct is split after
  // its first 18 bytes; the other 22 match cbSize.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&m);
  return set_wave_block(mt, fourcc_guid(0x50), m.wfx,
                        std::span<const std::uint8_t>(bytes + sizeof(WAVEFORMATEX), sizeof(m) - sizeof(WAVEFORMATEX)));
}

bool build_mpa(const audio_description& a, CMediaType* mt, description_source source) {
  // The relay form takes its byte rate as sample_rate / 8, so 64000 gives 8000, and leaves the
  // channel count 0.
  if (source == description_source::relay) {
    WAVEFORMATEX w{};
    w.wFormatTag = 0x55;
    w.nSamplesPerSec = static_cast<DWORD>(a.sample_rate);
    w.nAvgBytesPerSec = static_cast<DWORD>(a.sample_rate / 8);
    w.nBlockAlign = 1;
    w.wBitsPerSample = 16;
    if (!set_wave_block(mt, fourcc_guid(0x55), w)) return false;
    mt->SetSampleSize(0);
    return true;
  }
  return set_wave_block(mt, fourcc_guid(0x55), pcm_like_wave(0x55, a.channels, a.sample_rate));
}

// Takes no description: the type is fixed at one channel and 8000 Hz, and the average byte rate
// stays 0.
bool build_amr(CMediaType* mt) {
  WAVEFORMATEX w{};
  w.wFormatTag = 0x6173;
  w.nChannels = 1;
  w.nSamplesPerSec = 8000;
  w.nBlockAlign = 1;
  w.wBitsPerSample = 16;
  if (!set_wave_block(mt, fourcc_guid(fourcc('s', 'a', 'm', 'r')), w)) return false;
  mt->SetSampleSize(0);
  return true;
}

bool build_voice(const audio_description& a, CMediaType* mt, WORD tag, const GUID& subtype) {
  if (!set_wave_block(mt, subtype, pcm_like_wave(tag, a.channels, a.sample_rate))) return false;
  // A size of 0 marks the samples as variable in size. It comes after set_wave_block because the
  // reset in there would undo it.
  mt->SetSampleSize(0);
  return true;
}

}  // namespace

bool make_video_media_type(const video_description& v, CMediaType* mt, description_source source,
                           REFERENCE_TIME* duration) {
  if (mt == nullptr) return false;
  const std::size_t capacity = source == description_source::relay ? kRelayConfigCapacity : kRtspVideoConfigCapacity;
  if (v.config_length > capacity || (v.config_length != 0 && v.config == nullptr)) return false;
  // Must pass before a builder runs, since the sample size is multiplied out from these
  // dimensions. A description refused up to here leaves mt and duration untouched.
  if (!picture_size_ok(v.width, v.height)) return false;
  // Falls back to 0 for each codec, so an H.264 stream without a rate reports duration 0 while its
  // format block says 333667. It is written even if the codec type then turns out unknown.
  if (duration != nullptr) *duration = frame_time(v.frame_rate, 0);
  switch (v.codec_type) {
    case STREAM_CODEC_MPEG2_VIDEO: return build_mpeg2(v, mt);
    case STREAM_CODEC_MP4V_ES: return build_mp4v(v, mt);
    case STREAM_CODEC_JPEG: return build_jpeg(v, mt);
    case STREAM_CODEC_H264: return build_h264(v, mt);
    default: return false;
  }
}

bool make_audio_media_type(const audio_description& a, CMediaType* mt, description_source source,
                           REFERENCE_TIME* duration) {
  if (mt == nullptr) return false;
  const std::size_t capacity = source == description_source::relay ? kRelayConfigCapacity : kRtspAudioConfigCapacity;
  if (a.config_length > capacity || (a.config_length != 0 && a.config == nullptr)) return false;
  REFERENCE_TIME unused = 0;
  // Lets the builders write through the pointer without checking it. Those that know no duration
  // leave the 0 set next.
  if (duration == nullptr) duration = &unused;
  *duration = 0;
  const bool relay = source == description_source::relay;
  switch (a.codec_type) {
    case STREAM_CODEC_MP4A_LATM: return build_aac(a, mt, duration);
    case STREAM_CODEC_AC3: return build_ac3(a, mt, duration);
    case STREAM_CODEC_MPEG_AUDIO_HEADER:
    case STREAM_CODEC_MPEG_AUDIO_HEADER2: return build_mpeg_audio(a, mt, duration);
    case STREAM_CODEC_MPA: return build_mpa(a, mt, source);
    case STREAM_CODEC_AMR: return build_amr(mt);
    case STREAM_CODEC_SPEEX: return build_voice(a, mt, 0, kSubtypeSpeex);
    // For the relay source the && stops before build_voice, so the result is false and mt keeps
    // what it held.
    case STREAM_CODEC_PCMU: return !relay && build_voice(a, mt, 7, kSubtypePcmu);
    case STREAM_CODEC_PCMA: return !relay && build_voice(a, mt, 6, kSubtypePcma);
    default: return false;
  }
}
