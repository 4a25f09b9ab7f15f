/*
 * Collects PCM in pending_, cuts it into 160-sample frames and gives each coded frame a time
 * worked out from a running sample count. configure must succeed before process does anything,
 * since open creates the codec states and a null state_ makes process and output_type give
 * nothing. reset renews the states and clears both the waiting samples and the count.
 */
#include "outside/codec/amr_encoder_engine.h"

#include <cstring>

extern "C" {
#include <opencore-amrnb/interf_enc.h>
}

#include "outside/codec/media_ids.h"

namespace outside {

namespace {

constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;
// A second of audio at most waits for the codec; older frames go.
constexpr std::size_t kMaxPending = amr_encoder_engine::kRate;

// The result points into the format block of mt, so it must not outlive mt. Null means another
// format type or a block too short to read.
const WAVEFORMATEX* wave_of(const CMediaType& mt) {
  if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX)) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

// 160 samples give 160 * 10000000 / 8000 = 200000, which is 20 ms in 100 ns units.
REFERENCE_TIME to_time(std::int64_t samples) { return samples * kUnitsPerSecond / amr_encoder_engine::kRate; }

}  // namespace

amr_encoder_engine::~amr_encoder_engine() { close(); }

HRESULT amr_encoder_engine::check_input(const CMediaType& mt) {
  const WAVEFORMATEX* wf = wave_of(mt);
  if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM || !wf) return VFW_E_TYPE_NOT_ACCEPTED;
  if (wf->wFormatTag != WAVE_FORMAT_PCM || wf->wBitsPerSample != 16 || wf->nChannels != 1 ||
      wf->nSamplesPerSec != static_cast<DWORD>(kRate))
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT amr_encoder_engine::configure(const CMediaType& mt) {
  if (check_input(mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  return open() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

bool amr_encoder_engine::open() {
  close();
  // The argument switches discontinuous transmission: off for this state, on for the one below.
  state_ = Encoder_Interface_init(0);
  if (vad_.on) dtx_state_ = Encoder_Interface_init(1);
  return state_ != nullptr && (!vad_.on || dtx_state_ != nullptr);
}

// Setting the pointers to null lets this run repeatedly: open calls it first, and so does the
// destructor.
void amr_encoder_engine::close() {
  if (state_ != nullptr) Encoder_Interface_exit(state_);
  if (dtx_state_ != nullptr) Encoder_Interface_exit(dtx_state_);
  state_ = nullptr;
  dtx_state_ = nullptr;
}

HRESULT amr_encoder_engine::output_type(int position, CMediaType* mt) {
  if (state_ == nullptr || position > 0) return VFW_S_NO_MORE_ITEMS;
  WAVEFORMATEX wf{};
  // These fields describe the PCM that went in, not the coded bytes; the subtype alone tells the
  // two apart.
  wf.nChannels = 1;
  wf.nSamplesPerSec = kRate;
  wf.nBlockAlign = 2;
  wf.nAvgBytesPerSec = kRate * 2;
  wf.wBitsPerSample = 16;
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Audio);
  mt->SetSubtype(&kSubtypeAmr);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  mt->SetFormat(reinterpret_cast<BYTE*>(&wf), sizeof wf);
  mt->SetVariableSize();
  return S_OK;
}

void amr_encoder_engine::reset() {
  // A fresh codec state: the next stream does not continue the last one.
  if (state_ != nullptr) open();
  pending_.clear();
  have_time_ = false;
  next_sample_ = 0;
}

bool amr_encoder_engine::speech(const std::int16_t* pcm) const {
  if (!vad_.on) return true;
  // The limits themselves count as quiet: with limits of -200 and 200, a sample of 200 is quiet
  // and 201 is speech.
  for (int i = 0; i < kFrameSamples; ++i)
    if (pcm[i] < vad_.low || pcm[i] > vad_.high) return true;
  return false;
}

void amr_encoder_engine::process(const codec_input& in, std::vector<codec_unit>& out) {
  if (state_ == nullptr || in.data == nullptr || in.size < 2) return;
  // Only the first input with a time sets the count; from then on it moves by samples. A start of
  // 5000000 (half a second) becomes sample 4000.
  if (!have_time_ && in.has_time) {
    next_sample_ = in.start * kRate / kUnitsPerSecond;
    have_time_ = true;
  }
  const std::size_t count = in.size / 2;
  const std::size_t at = pending_.size();
  pending_.resize(at + count);
  std::memcpy(pending_.data() + at, in.data, count * 2);
  // Less than one frame is left over between calls, so only a single input of more than 8000
  // samples gets here. With 8500 waiting, three frames go and 8020 stay; moving next_sample_ along
  // keeps the times of the rest right.
  while (pending_.size() > kMaxPending + kFrameSamples) {
    pending_.erase(pending_.begin(), pending_.begin() + kFrameSamples);
    next_sample_ += kFrameSamples;
  }
  std::size_t offset = 0;
  for (; pending_.size() - offset >= static_cast<std::size_t>(kFrameSamples); offset += kFrameSamples) {
    unsigned char frame[kMaxFrameBytes + 8];
    // Each codec state gets its own copy: the library may work on the
    // samples in place.
    std::int16_t pcm[kFrameSamples];
    std::memcpy(pcm, pending_.data() + offset, sizeof pcm);
    const bool loud = speech(pcm);
    int length = Encoder_Interface_Encode(state_, MR122, pcm, frame, 0);
    if (dtx_state_ != nullptr) {
      std::memcpy(pcm, pending_.data() + offset, sizeof pcm);
      unsigned char quiet[kMaxFrameBytes + 8];
      const int quiet_length = Encoder_Interface_Encode(dtx_state_, MR122, pcm, quiet, 0);
      // If the DTX state gives no usable length, the plain frame already in the buffer goes out.
      if (!loud && quiet_length > 0 && quiet_length <= kMaxFrameBytes) {
        std::memcpy(frame, quiet, static_cast<std::size_t>(quiet_length));
        length = quiet_length;
      }
    }
    const std::int64_t first = next_sample_;
    // The count moves before the length check, so a failed frame leaves a gap and does not shift
    // later ones.
    next_sample_ += kFrameSamples;
    if (length <= 0 || length > kMaxFrameBytes) continue;
    codec_unit unit;
    unit.bytes.assign(frame, frame + length);
    unit.start = to_time(first);
    unit.stop = to_time(first + kFrameSamples);
    out.push_back(std::move(unit));
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace outside
