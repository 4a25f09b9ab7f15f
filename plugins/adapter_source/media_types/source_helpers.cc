// Helpers the source plug-ins share besides the builders.
#include "plugins/adapter_source/media_types/media_type_builders.h"
#include "platform/media/dshow.h"

namespace {

// The position in this table is the rate index written into the AAC configuration, so the order
// must stay: 44100 has index 4.
constexpr int kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

}  // namespace

// On entry *length is the buffer's capacity, at least 2; on return it is 2, or 0 for a short
// buffer or a rate not in the table.
bool make_aac_config(int sample_rate, int channels, std::uint8_t* out, int* length) {
  if (out == nullptr || length == nullptr) return false;
  if (*length < 2) {
    *length = 0;
    return false;
  }
  for (int i = 0; i < *length; ++i) out[i] = 0;
  int index = -1;
  for (int i = 0; i < 13; ++i)
    if (kAacRates[i] == sample_rate) index = i;
  if (index < 0) {
    *length = 0;
    return false;
  }
  // 5 bits object type 2 (AAC LC), 4 bits rate index, 4 bits channels, then
  // three zero bits.
  const unsigned bits = (2u << 11) | (static_cast<unsigned>(index) << 7) | ((static_cast<unsigned>(channels) & 0xF) << 3);
  // High byte first: 44100 Hz with 2 channels gives 0x1210, stored as 0x12, 0x10.
  out[0] = static_cast<std::uint8_t>(bits >> 8);
  out[1] = static_cast<std::uint8_t>(bits);
  *length = 2;
  return true;
}

// n counts from 0 among the pins of the wanted direction only. On success the caller owns a
// reference to *out and must release it.
HRESULT find_pin_by_direction(IBaseFilter* filter, PIN_DIRECTION direction, int n, IPin** out) {
  if (filter == nullptr || out == nullptr) return E_POINTER;
  *out = nullptr;
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || pins == nullptr) return E_FAIL;
  HRESULT result = E_FAIL;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == direction) {
      if (n == 0) {
        *out = pin;
        result = S_OK;
        // Leaving the loop here skips the Release below, which hands the enumerator's reference to
        // the caller.
        break;
      }
      --n;
    }
    pin->Release();
  }
  pins->Release();
  return result;
}
