// Registers the audio library's classes in the process class table when
// the library is loaded.
#include "platform/audio/dsound_renderer.h"
#include "platform/audio/volume.h"

HRESULT create_mm_device_enumerator(LPUNKNOWN outer, REFIID riid, void** ppv);

namespace {

struct Registration {
  Registration() {
    platform::media::register_class(CLSID_DSoundRender, &CDSoundRender::CreateInstance);
    platform::media::register_class(CLSID_MMDeviceEnumerator, &create_mm_device_enumerator);
  }
} g_registration;

}  // namespace
