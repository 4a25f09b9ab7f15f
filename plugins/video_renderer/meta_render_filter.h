// The sink of a source's text (meta-data) stream: it accepts "txts" and
// counts the non-empty samples it is given, so the source's meta pin has a
// renderer to connect to and the graph can run.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/media/renderer.h"
#include "plugins/interface/event_object.h"

// {66F7EF74-D16E-4AEC-95EE-F4CCF25A7F0E}
inline constexpr CLSID CLSID_VellocMetaRenderer = {
    0x66F7EF74, 0xD16E, 0x4AEC, {0x95, 0xEE, 0xF4, 0xCC, 0xF2, 0x5A, 0x7F, 0x0E}};

class meta_render_filter final : public CBaseRenderer {
 public:
  meta_render_filter(LPUNKNOWN outer, HRESULT* phr, const unsigned char* options, unsigned options_size,
                     event_object* host);

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample* sample) override;

  std::uint32_t sample_count() const { return sample_count_; }
  event_object* host() const { return host_; }

 private:
  std::atomic<std::uint32_t> sample_count_{0};
  event_object* host_;  // kept for the graph; nothing is reported
};
