/*
 * Walks a filter's pins in enumeration order and stops at the first connected one of the wanted
 * direction.
 */
#include "plugins/video_renderer/pin_search.h"

HRESULT find_connected_pin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** out) {
  if (filter == nullptr || out == nullptr) return E_POINTER;
  *out = nullptr;
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || pins == nullptr) return VFW_E_NOT_FOUND;
  HRESULT result = VFW_E_NOT_FOUND;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    IPin* peer = nullptr;
    PIN_DIRECTION dir{};
    const bool connected = SUCCEEDED(pin->ConnectedTo(&peer)) && peer != nullptr;
    // The peer only proves the connection, so its reference is dropped at once.
    if (peer != nullptr) peer->Release();
    // On a match, the reference from Next passes to the caller, who must release it.
    if (connected && SUCCEEDED(pin->QueryDirection(&dir)) && dir == direction) {
      *out = pin;
      result = S_OK;
      break;
    }
    pin->Release();
  }
  pins->Release();
  return result;
}
