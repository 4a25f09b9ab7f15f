// The DirectShow side of a codec module: a transform filter whose input
// samples go through a codec_engine and may give several (or no) output
// samples each, delivered on the upstream streaming thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "outside/codec/codec_engine.h"
#include "platform/media/transform.h"

namespace outside {

// Told about what passes through, for the capture notifications. Called on
// the streaming thread.
class codec_listener {
 public:
  virtual void on_input(const codec_input& in) = 0;
  virtual void on_output(const codec_unit& unit) = 0;

 protected:
  ~codec_listener() = default;
};

class codec_filter : public CTransformFilter {
 public:
  codec_filter(const char* name, std::unique_ptr<codec_engine> engine, codec_listener* listener);

  // The listener goes away before the filter may (the graph can hold the
  // filter longer): after this no call reaches it.
  void detach();
  void set_frame_rate(float fps);

  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) override;
  HRESULT StartStreaming() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;

 private:
  HRESULT deliver_units();
  void tell_input(const codec_input& in);
  void tell_output(const codec_unit& unit);

  std::unique_ptr<codec_engine> engine_;
  std::vector<codec_unit> units_;
  std::mutex listener_lock_;
  codec_listener* listener_;
};

}  // namespace outside
