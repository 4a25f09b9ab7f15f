// Helpers the source plug-ins share besides the builders.
#include "plugins/source_media_types/media_type_builders.h"
#include "platform/media/dshow.h"
#include "streaming/base/codec_config.h"

bool make_aac_config(int sample_rate, int channels, std::uint8_t* out, int* length) {
  if (out == nullptr || length == nullptr) return false;
  for (int i = 0; i < *length; ++i) out[i] = 0;
  // AAC LC (object type 2); a rate outside the standard's table has no
  // two-byte form and leaves *length 0.
  return MakeAacConfig(out, 2, sample_rate, channels, length) != 0;
}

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
        break;
      }
      --n;
    }
    pin->Release();
  }
  pins->Release();
  return result;
}
