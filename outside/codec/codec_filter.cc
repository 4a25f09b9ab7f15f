/*
 * Runs a codec engine inside a DirectShow transform filter, where one input sample may give no
 * output sample or several. During connection the input type configures the engine, which then
 * names the output types. While streaming, Receive passes each sample to the engine, which fills
 * units_, and deliver_units copies every unit that fits into a buffer of the output pin;
 * EndOfStream does the same with what the engine still held. The listener has a lock of its own,
 * so it can be detached while samples flow.
 */
#include "outside/codec/codec_filter.h"

#include <algorithm>
#include <cstring>

namespace outside {

namespace {
// Our own class id: nobody creates these filters through the class table.
const CLSID CLSID_OutsideCodec = {0x6F757473, 0x6964, 0x4563, {0x6F, 0x64, 0x65, 0x63, 0x46, 0x69, 0x6C, 0x74}};
}  // namespace

codec_filter::codec_filter(const char* name, std::unique_ptr<codec_engine> engine, codec_listener* listener)
    : CTransformFilter(name, nullptr, CLSID_OutsideCodec), engine_(std::move(engine)), listener_(listener) {}

// Waits for a callback in progress, since tell_input and tell_output hold the same lock while they
// call the listener. For that reason it must not be called from within a callback: the mutex is
// not recursive.
void codec_filter::detach() {
  std::lock_guard<std::mutex> g(listener_lock_);
  listener_ = nullptr;
}

void codec_filter::set_frame_rate(float fps) { engine_->set_frame_rate(fps); }

HRESULT codec_filter::Transform(IMediaSample*, IMediaSample*) {
  // Receive is replaced: one input may give any number of outputs.
  return E_UNEXPECTED;
}

HRESULT codec_filter::CheckInputType(const CMediaType* mt) { return engine_->check_input(*mt); }

HRESULT codec_filter::CheckTransform(const CMediaType*, const CMediaType* out) {
  for (int i = 0;; ++i) {
    CMediaType offered;
    // The test is against S_OK and not FAILED, because VFW_S_NO_MORE_ITEMS is a success code and
    // would keep the loop running for ever.
    if (engine_->output_type(i, &offered) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    if (offered.majortype == out->majortype && offered.subtype == out->subtype &&
        offered.formattype == out->formattype)
      return S_OK;
  }
}

HRESULT codec_filter::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  long wanted = engine_->max_output_size();
  // What the downstream filter asked for is only raised, never lowered.
  props->cBuffers = std::max<long>(props->cBuffers, 4);
  props->cbBuffer = std::max<long>(props->cbBuffer, wanted);
  if (props->cbAlign <= 0) props->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = alloc->SetProperties(props, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may grant less than it was asked for; the connection is refused then, as the
  // largest units would not fit.
  return actual.cbBuffer < wanted ? E_FAIL : S_OK;
}

HRESULT codec_filter::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  return engine_->output_type(position, mt);
}

HRESULT codec_filter::SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) {
  if (dir == PINDIR_INPUT) return engine_->configure(*mt);
  return S_OK;
}

HRESULT codec_filter::StartStreaming() {
  engine_->reset();
  return S_OK;
}

HRESULT codec_filter::Receive(IMediaSample* sample) {
  codec_input in;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return E_POINTER;
  long length = sample->GetActualDataLength();
  if (length < 0 || length > sample->GetSize()) return S_OK;  // a broken sample is skipped
  in.data = data;
  in.size = static_cast<std::size_t>(length);
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT t = sample->GetTime(&start, &stop);
  in.has_time = SUCCEEDED(t);
  in.start = start;
  // GetTime gives VFW_S_NO_STOP_TIME when only the start is set. The start then serves as the stop
  // too, so the engine sees a length of zero.
  in.stop = t == S_OK ? stop : start;
  tell_input(in);
  units_.clear();
  engine_->process(in, units_);
  return deliver_units();
}

HRESULT codec_filter::EndOfStream() {
  units_.clear();
  // Draining comes before the base class passes the end of stream on, so the last units still
  // arrive ahead of it.
  engine_->drain(units_);
  deliver_units();
  return CTransformFilter::EndOfStream();
}

HRESULT codec_filter::deliver_units() {
  HRESULT result = S_OK;
  for (const codec_unit& unit : units_) {
    IMediaSample* out = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* dst = nullptr;
    out->GetPointer(&dst);
    if (!dst || unit.bytes.size() > static_cast<std::size_t>(out->GetSize())) {
      out->Release();  // larger than the buffers we asked for: dropped
      continue;
    }
    std::memcpy(dst, unit.bytes.data(), unit.bytes.size());
    out->SetActualDataLength(static_cast<long>(unit.bytes.size()));
    REFERENCE_TIME start = unit.start, stop = unit.stop;
    out->SetTime(&start, &stop);
    out->SetSyncPoint(unit.sync_point);
    out->SetPreroll(FALSE);
    out->SetDiscontinuity(FALSE);
    hr = m_pOutput->Deliver(out);
    out->Release();
    // Told after delivery: whoever sees the notification may count on the
    // unit having reached the next filter.
    tell_output(unit);
    // S_FALSE from Deliver means that downstream wants no more data. The remaining units are
    // discarded and the result goes back to the upstream filter through Receive.
    if (hr != S_OK) {
      result = hr;
      break;
    }
  }
  units_.clear();
  return result;
}

void codec_filter::tell_input(const codec_input& in) {
  std::lock_guard<std::mutex> g(listener_lock_);
  if (listener_) listener_->on_input(in);
}

void codec_filter::tell_output(const codec_unit& unit) {
  std::lock_guard<std::mutex> g(listener_lock_);
  if (listener_) listener_->on_output(unit);
}

}  // namespace outside
