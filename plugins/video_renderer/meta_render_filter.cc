/*
 * Takes in text samples and does nothing with them beyond counting, so rendering needs no window
 * or other output.
 */
#include "plugins/video_renderer/meta_render_filter.h"

#include "platform/media/guids.h"
#include "platform/media/media_type.h"

meta_render_filter::meta_render_filter(LPUNKNOWN outer, HRESULT* phr, const unsigned char*, unsigned,
                                       event_object* host)
    : CBaseRenderer(CLSID_VellocMetaRenderer, nullptr, outer, phr), host_(host) {}

HRESULT meta_render_filter::CheckMediaType(const CMediaType* mt) {
  if (mt == nullptr) return E_POINTER;
  return mt->majortype == MEDIATYPE_Text ? S_OK : E_NOINTERFACE;
}

// A null or empty sample still succeeds but is not counted; an error here would be reported
// upstream for harmless input.
HRESULT meta_render_filter::DoRenderSample(IMediaSample* sample) {
  if (sample != nullptr && sample->GetActualDataLength() != 0) {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    ++sample_count_;
  }
  return S_OK;
}
