// The adapter source's output pins: each turns its queue's frames into
// samples on its streaming thread, starts and seeks the library through the
// filter's start procedure, and ends its stream when data stops coming.
#pragma once

#include <cstdint>

#include "platform/media/seeking.h"
#include "platform/media/source.h"
#include "plugins/adapter_source/media_queue.h"
#include "plugins/interface/stream_format.h"

class Glasko_filter;

class Glasko_pin : public CSourceStream, public CSourceSeeking {
 public:
  Glasko_pin(LPCSTR object_name, LPCWSTR pin_name, Glasko_filter* filter, media_queue* queue,
             const stream_format& track, unsigned buffer_size, REFERENCE_TIME duration, HRESULT* phr);
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return CSourceStream::GetOwner()->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return CSourceStream::GetOwner()->AddRef(); }
  ULONG Release() override { return CSourceStream::GetOwner()->Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  using CSourceStream::GetMediaType;
  HRESULT GetMediaType(CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadStartPlay() override;
  // A rate of 0 is refused.
  HRESULT SetRate(double rate) override;

  media_queue* queue() const { return queue_; }
  unsigned buffer_size() const { return buffer_size_; }
  long delivered() const { return delivered_; }

 protected:
  // The sample's start time for a popped frame.
  virtual REFERENCE_TIME sample_start(const media_queue::popped& frame) = 0;
  // Whether an empty queue after `elapsed` ms ends the stream.
  virtual bool timed_out(std::uint64_t elapsed) = 0;
  virtual const char* kind_text() const = 0;

  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override;
  HRESULT ChangeRate() override;
  // A restart wakes a FillBuffer waiting for a frame.
  void OnRestartBegin() override;
  // Sleeps until the queue gets a frame, the filter stops or the receive
  // time-out is due (bounded); a stopped filter only slows the loop down.
  void wait_for_frame();

  Glasko_filter* filter_;
  media_queue* queue_;
  CMediaType media_type_;
  bool has_type_ = false;
  long delivered_ = 0;
  unsigned buffer_size_;
  bool discontinuity_ = false;
  std::uint64_t last_delivery_ = 0;
  CCritSec seek_lock_;
};

class Glasko_audio_pin final : public Glasko_pin {
 public:
  // buffer_unit: the library's unit; the sample buffer holds four of them.
  Glasko_audio_pin(Glasko_filter* filter, media_queue* queue, const stream_format& track, int buffer_unit,
                   REFERENCE_TIME duration, HRESULT* phr);

 protected:
  REFERENCE_TIME sample_start(const media_queue::popped& frame) override;
  bool timed_out(std::uint64_t elapsed) override;
  const char* kind_text() const override { return "audio"; }

 private:
  bool first_sample_ = true;
  REFERENCE_TIME synthetic_time_ = 0;
};

class Glasko_video_pin final : public Glasko_pin {
 public:
  Glasko_video_pin(Glasko_filter* filter, media_queue* queue, const stream_format& track, int buffer_unit,
                   REFERENCE_TIME duration, HRESULT* phr);

 protected:
  REFERENCE_TIME sample_start(const media_queue::popped& frame) override;
  bool timed_out(std::uint64_t elapsed) override;
  const char* kind_text() const override { return "video"; }
  HRESULT ChangeStart() override;

 private:
  bool first_sample_ = true;
  std::uint32_t previous_stamp_ = 0;
  REFERENCE_TIME previous_time_ = 0;
};

// The video pin's sample buffer: width x |height| x 4 bytes (x 2 when the
// library's unit is 0), 0 for a size outside the accepted pictures.
unsigned glasko_video_buffer_size(const stream_format& track, int buffer_unit);
// The audio pin's: four library units, 0 for a unit not above 0 or over
// kMaxAudioUnit.
constexpr int kMaxAudioUnit = 1 << 20;
unsigned glasko_audio_buffer_size(int buffer_unit);
