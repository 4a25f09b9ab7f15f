/*
 * Translates the calls of the DirectShow base classes into calls on a module's media object and
 * its answers back into HRESULTs. The renderer passes on type checks, start, samples and stop;
 * several renderers can share one render_object, which tells their types and samples apart by the
 * stream number. The transform filter lets the module settle the input type, the output type and
 * the buffer sizes in turn, and then convert sample by sample. Sizes that the module returns for a
 * format or a sample are checked against the buffer before they are used.
 */
#include "engine/bridge_filters.h"

#include <cstring>
#include <vector>

// The three renderer ids differ in their last byte only, one for each stream.
const CLSID CLSID_VideoBridgeRender{0xCACBEF82, 0xFE2C, 0x42CC, {0xB0, 0xB0, 0x55, 0x51, 0x53, 0xD5, 0xE3, 0x62}};
const CLSID CLSID_AudioBridgeRender{0xCACBEF82, 0xFE2C, 0x42CC, {0xB0, 0xB0, 0x55, 0x51, 0x53, 0xD5, 0xE3, 0x63}};
const CLSID CLSID_MetaBridgeRender{0xCACBEF82, 0xFE2C, 0x42CC, {0xB0, 0xB0, 0x55, 0x51, 0x53, 0xD5, 0xE3, 0x64}};
const CLSID CLSID_BridgeTransform{0x9662254F, 0xE9C8, 0x4D9E, {0xBA, 0x12, 0xFA, 0x76, 0xAE, 0x37, 0xA0, 0xBB}};

namespace {

// Any stream number other than 0 and 1 counts as meta data, here and in render_name.
const CLSID& render_clsid(int stream) {
  switch (stream) {
    case 0: return CLSID_VideoBridgeRender;
    case 1: return CLSID_AudioBridgeRender;
    default: return CLSID_MetaBridgeRender;
  }
}

const char* render_name(int stream) {
  switch (stream) {
    case 0: return "video_bridge_render";
    case 1: return "audio_bridge_render";
    default: return "meta_bridge_render";
  }
}

}  // namespace

bridge_render_filter::bridge_render_filter(render_object* media, int stream, HRESULT* phr)
    : CBaseRenderer(render_clsid(stream), render_name(stream), nullptr, phr), media_(media), stream_(stream) {}

// This is more than a query: the candidate type goes to set_media_type, so the media object hears
// of a type before the connection is settled and may hear of several.
HRESULT bridge_render_filter::CheckMediaType(const CMediaType* mt) {
  return media_->set_media_type(stream_, mt->majortype, mt->subtype, mt->formattype, mt->cbFormat, mt->pbFormat)
             ? S_OK
             : E_NOINTERFACE;
}

HRESULT bridge_render_filter::DoRenderSample(IMediaSample* sample) {
  REFERENCE_TIME start = 0, stop = 0;
  // The result is not tested; a sample without time stamps keeps 0 for both and is rendered as one
  // at time 0.
  sample->GetTime(&start, &stop);
  if (start < 0) return S_OK;  // preroll before the segment: accepted, not shown
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const long length = sample->GetActualDataLength();
  // A negative length becomes 0, since the cast would otherwise turn -1 into about four billion
  // bytes.
  if (media_->render_sample(stream_, start, stop, length > 0 ? static_cast<unsigned>(length) : 0u, data,
                            sample->IsSyncPoint() == S_OK))
    return S_OK;
  // A refused sample ends the stream: the media object is stopped, the base class records the end,
  // and E_FAIL tells upstream to send no more.
  EndOfStream();
  return E_FAIL;
}

HRESULT bridge_render_filter::OnStartStreaming() {
  LONGLONG current = 0, stop = 0;
  double rate = 1.0;
  IMediaSeeking* seeking = nullptr;
  // The filter asks itself for its seeking interface, and the non-delegating query keeps an outer
  // owner out of it. Whatever cannot be read falls back to position 0, stop 0 and rate 1.0, so
  // streaming starts without seeking support too.
  if (SUCCEEDED(NonDelegatingQueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking))) && seeking) {
    if (FAILED(seeking->GetCurrentPosition(&current))) current = 0;
    if (FAILED(seeking->GetStopPosition(&stop))) stop = 0;
    if (FAILED(seeking->GetRate(&rate))) rate = 1.0;
    seeking->Release();
  }
  return media_->start(0, current, stop, rate) ? S_OK : E_FAIL;
}

HRESULT bridge_render_filter::OnStopStreaming() {
  // The media object can get stop more than once in a run, because EndOfStream calls it as well
  // and the streams share the object.
  media_->stop();
  return S_OK;
}

HRESULT bridge_render_filter::EndOfStream() {
  // Once per stream: a renderer that already ended (its render_sample said
  // no) must not stop the media object again when upstream ends too.
  if (IsEndOfStream() || IsStopped()) return CBaseRenderer::EndOfStream();
  // The base call below sets the state that IsEndOfStream reports, so this stop is not repeated
  // until the base class clears it.
  media_->stop();
  return CBaseRenderer::EndOfStream();
}

bridge_transform_filter::bridge_transform_filter(transform_object* media)
    : CTransformFilter("", nullptr, CLSID_BridgeTransform), media_(media) {}

HRESULT bridge_transform_filter::CheckInputType(const CMediaType* mt) {
  return media_->check_input_type(mt->majortype, mt->subtype, mt->formattype, mt->cbFormat, mt->pbFormat,
                                  mt->bTemporalCompression != FALSE)
             ? S_OK
             : E_INVALIDARG;
}

HRESULT bridge_transform_filter::CheckTransform(const CMediaType*, const CMediaType* out) {
  // Only the output type is passed on; the media object has to judge it against the input type it
  // was given earlier.
  return media_->check_transform(out->majortype, out->subtype, out->formattype, out->cbFormat, out->pbFormat,
                                 out->bTemporalCompression != FALSE)
             ? S_OK
             : E_INVALIDARG;
}

HRESULT bridge_transform_filter::GetMediaType(int position, CMediaType* mt) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  *mt = m_pInput->CurrentMediaType();
  const unsigned input_size = mt->cbFormat;
  // The output format starts as a copy of the input format with zeroed room behind it. With an
  // 88-byte input format the buffer has 1112 bytes, and the module may return any size up to that.
  std::vector<unsigned char> buffer(static_cast<std::size_t>(input_size) + kFormatSlack, 0);
  if (input_size > 0 && mt->pbFormat) std::memcpy(buffer.data(), mt->pbFormat, input_size);
  unsigned size = input_size;
  const bool ok = media_->get_media_type(position, mt, &mt->subtype, &mt->formattype, &size, buffer.data(),
                                         mt->bTemporalCompression != FALSE);
  // The object may only write inside the room it was given.
  if (size > buffer.size()) return E_UNEXPECTED;
  mt->bFixedSizeSamples = TRUE;
  // The format is stored before ok is looked at, so after E_INVALIDARG the type holds a refused
  // proposal and must not be used.
  if (!mt->SetFormat(buffer.data(), size)) return E_OUTOFMEMORY;
  return ok ? S_OK : E_INVALIDARG;
}

HRESULT bridge_transform_filter::SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) {
  // The direction arrives as 0 for the input pin and 1 for the output pin.
  return media_->set_media_type(static_cast<int>(direction), mt->majortype, mt->subtype, mt->formattype,
                                mt->cbFormat, mt->pbFormat)
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT bridge_transform_filter::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  unsigned input_size = 0, output_size = 0;
  if (!media_->decide_buffer_size(&input_size, &output_size)) return E_FAIL;
  props->cBuffers = 1;
  props->cbBuffer = static_cast<long>(output_size);
  props->cbAlign = 1;
  props->cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = alloc->SetProperties(props, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may succeed and still grant less than was asked, so the actual values decide.
  if (actual.cBuffers < props->cBuffers || actual.cbBuffer < props->cbBuffer) return E_FAIL;
  // An input size of 0 means that the module has no wish, and the input allocator stays as it was
  // negotiated.
  if (input_size == 0) return S_OK;
  // PeekAllocator adds no reference, so there is nothing to release here.
  IMemAllocator* input_alloc = m_pInput->PeekAllocator();
  if (!input_alloc) return E_FAIL;
  ALLOCATOR_PROPERTIES in_props{};
  // The current properties are read first so that only the buffer size changes and count,
  // alignment and prefix are kept.
  input_alloc->GetProperties(&in_props);
  in_props.cbBuffer = static_cast<long>(input_size);
  ALLOCATOR_PROPERTIES in_actual{};
  hr = input_alloc->SetProperties(&in_props, &in_actual);
  if (FAILED(hr) || in_actual.cBuffers < in_props.cBuffers || in_actual.cbBuffer < in_props.cbBuffer) return E_FAIL;
  return S_OK;
}

HRESULT bridge_transform_filter::Transform(IMediaSample* in, IMediaSample* out) {
  REFERENCE_TIME start = 0, stop = 0;
  // S_FALSE makes the base class drop the sample without an error. Anything but S_OK does so,
  // which includes a sample that has a start time but no stop time.
  if (in->GetTime(&start, &stop) != S_OK) return S_FALSE;
  BYTE* in_data = nullptr;
  BYTE* out_data = nullptr;
  in->GetPointer(&in_data);
  out->GetPointer(&out_data);
  const long in_length = in->GetActualDataLength();
  const long out_size = out->GetSize();
  int sync_flag = 0;
  // The times go in by pointer, so the module may move them; the output sample is stamped with
  // whatever they hold afterwards.
  const int length = media_->transform(in_length > 0 ? static_cast<unsigned>(in_length) : 0u, in_data,
                                       out_size > 0 ? static_cast<unsigned>(out_size) : 0u, out_data, &sync_flag,
                                       &start, &stop);
  if (length == 0) return S_FALSE;
  // A length past the buffer would be a lie about memory already written.
  if (length < 0 || length > out_size) return E_UNEXPECTED;
  out->SetActualDataLength(length);
  out->SetTime(&start, &stop);
  // The module's flag has three outcomes: 1 marks a sync point, any other nonzero value such as 2
  // clears the mark, and 0 copies the input's state.
  if (sync_flag == 1) {
    out->SetSyncPoint(TRUE);
  } else if (sync_flag != 0) {
    out->SetSyncPoint(FALSE);
  } else {
    const HRESULT sync = in->IsSyncPoint();
    // S_OK and S_FALSE are the yes and no of these queries; any other value is a failure and must
    // not be read as no.
    if (sync != S_OK && sync != S_FALSE) return E_UNEXPECTED;
    out->SetSyncPoint(sync == S_OK);
  }
  const HRESULT preroll = in->IsPreroll();
  const HRESULT discontinuity = in->IsDiscontinuity();
  if ((preroll != S_OK && preroll != S_FALSE) || (discontinuity != S_OK && discontinuity != S_FALSE))
    return E_UNEXPECTED;
  out->SetPreroll(preroll == S_OK);
  out->SetDiscontinuity(discontinuity == S_OK);
  return S_OK;
}

HRESULT bridge_transform_filter::StartStreaming() {
  media_->start_streaming();
  return S_OK;
}

HRESULT bridge_transform_filter::EndOfStream() {
  // The media object hears of the end before the base class passes it downstream.
  media_->end_of_stream();
  return CTransformFilter::EndOfStream();
}
