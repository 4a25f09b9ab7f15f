#include "outside/codec/amr_decoder_engine.h"

#include <cstring>

extern "C" {
#include <opencore-amrnb/interf_dec.h>
}

#include "outside/codec/media_ids.h"

namespace outside {

namespace {

constexpr REFERENCE_TIME kFrameTime = 200000;  // 20 ms in 100 ns units
// At most this many frames in one input (a relay message or an RTP
// packet's worth); more is not audio we take.
constexpr std::size_t kMaxFramesPerInput = 64;
// The storage header of an AMR file, which some senders put first.
constexpr char kFileMagic[] = "#!AMR\n";

}  // namespace

amr_decoder_engine::~amr_decoder_engine() { close(); }

std::size_t amr_decoder_engine::frame_bytes(std::uint8_t header) {
  // Speech modes 4.75 to 12.2 kbit/s, then the SID frame; other types carry
  // no bits after the header.
  static const std::uint8_t kBytes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};
  return kBytes[(header >> 3) & 0x0F];
}

HRESULT amr_decoder_engine::check_input(const CMediaType& mt) {
  if (mt.majortype != MEDIATYPE_Audio || mt.subtype != kSubtypeAmr) return VFW_E_TYPE_NOT_ACCEPTED;
  if (mt.formattype == FORMAT_WaveFormatEx && mt.pbFormat != nullptr && mt.cbFormat < sizeof(WAVEFORMATEX))
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT amr_decoder_engine::configure(const CMediaType& mt) {
  if (check_input(mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  return open() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

bool amr_decoder_engine::open() {
  close();
  state_ = Decoder_Interface_init();
  return state_ != nullptr;
}

void amr_decoder_engine::close() {
  if (state_ != nullptr) Decoder_Interface_exit(state_);
  state_ = nullptr;
}

HRESULT amr_decoder_engine::output_type(int position, CMediaType* mt) {
  if (state_ == nullptr || position > 0) return VFW_S_NO_MORE_ITEMS;
  WAVEFORMATEX wf{};
  wf.wFormatTag = WAVE_FORMAT_PCM;
  wf.nChannels = 1;
  wf.nSamplesPerSec = kRate;
  wf.nBlockAlign = 2;
  wf.nAvgBytesPerSec = kRate * 2;
  wf.wBitsPerSample = 16;
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Audio);
  mt->SetSubtype(&MEDIASUBTYPE_PCM);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  mt->SetFormat(reinterpret_cast<BYTE*>(&wf), sizeof wf);
  mt->SetSampleSize(wf.nBlockAlign);
  return S_OK;
}

long amr_decoder_engine::max_output_size() const {
  return static_cast<long>(kMaxFramesPerInput * kFrameSamples * 2);
}

void amr_decoder_engine::reset() {
  // A fresh state: comfort noise of the last talk does not carry over.
  if (state_ != nullptr) open();
}

void amr_decoder_engine::process(const codec_input& in, std::vector<codec_unit>& out) {
  if (state_ == nullptr || in.data == nullptr || in.size == 0) return;
  std::size_t at = 0;
  const std::size_t magic = sizeof kFileMagic - 1;
  if (in.size >= magic && std::memcmp(in.data, kFileMagic, magic) == 0) at = magic;
  codec_unit unit;
  std::size_t frames = 0;
  while (at < in.size && frames < kMaxFramesPerInput) {
    const std::size_t length = frame_bytes(in.data[at]);
    if (length > in.size - at) break;  // a cut frame is dropped
    std::int16_t pcm[kFrameSamples];
    Decoder_Interface_Decode(state_, in.data + at, pcm, 0);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm);
    unit.bytes.insert(unit.bytes.end(), bytes, bytes + sizeof pcm);
    at += length;
    ++frames;
  }
  if (frames == 0) return;
  unit.start = in.start;
  unit.stop = in.start + static_cast<REFERENCE_TIME>(frames) * kFrameTime;
  out.push_back(std::move(unit));
}

}  // namespace outside
