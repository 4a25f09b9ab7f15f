// Mirrat's DirectShow source filter and its two output pins. The pins play
// what the plug-in's command call queues: each streaming thread pops its
// queue, stamps the frame with a time from the stream's clock and delivers.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "common/relay/relay_parser.h"
#include "platform/media/seeking.h"
#include "platform/media/source.h"
#include "plugins/relay_source/media_queue.h"
#include "plugins/relay_source/stream_description.h"

class event_object;
class kvr_source_filter;

// Where the pins send their notifications; the plug-in object detaches
// itself when it is destroyed before the graph lets go of the filter.
class kvr_notify_sink {
 public:
  void attach(event_object* host);
  void notify(int code, int param, unsigned size, const unsigned char* data);

 private:
  std::mutex lock_;
  event_object* host_ = nullptr;
};

class kvr_source_pin : public CSourceStream, public CSourceSeeking {
 public:
  kvr_source_pin(kvr_source_filter* filter, LPCWSTR name, std::shared_ptr<media_queue> queue,
                 const CMediaType* built_type, long buffer_size, HRESULT* phr);
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return CSourceStream::GetOwner()->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return CSourceStream::GetOwner()->AddRef(); }
  ULONG Release() override { return CSourceStream::GetOwner()->Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT GetMediaType(CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  HRESULT OnThreadStartPlay() override;

  long delivered() const { return delivered_; }

  // The talk ended: what is queued goes downstream now, without waiting
  // for the playback margin. Drained once the queue is empty and no popped
  // frame is still on its way downstream (its Deliver has returned).
  void EndTalk() { ending_ = true; }
  bool Drained() const { return queue_->count() == 0 && !holding_; }

 protected:
  HRESULT ChangeStart() override { return Restart(); }
  HRESULT ChangeStop() override { return Restart(); }
  HRESULT ChangeRate() override { return Restart(); }
  HRESULT Restart() {
    RestartStream();
    return S_OK;
  }

  // The steps every filled sample shares: the time relative to the first
  // sample, the discontinuity after a start, the flags and the count.
  void StampSample(IMediaSample* sample, REFERENCE_TIME x, long length);
  // Pops the next frame into the sample's buffer (*size: its length); the
  // pin holds it from here until FillBuffer is entered again.
  bool PopFrame(IMediaSample* sample, std::uint32_t* time_stamp, unsigned* size);

  kvr_source_filter* filter_;
  std::shared_ptr<media_queue> queue_;
  CMediaType built_type_;
  bool has_type_;
  long buffer_size_;
  CCritSec pin_lock_;  // held by FillBuffer; guards the video pin's size changes
  CCritSec seek_lock_;
  long delivered_ = 0;
  REFERENCE_TIME base_time_ = 0;
  bool discontinuity_ = true;
  std::atomic<bool> ending_{false};
  std::atomic<bool> holding_{false};
};

class kvr_source_audio_pin : public kvr_source_pin {
 public:
  kvr_source_audio_pin(kvr_source_filter* filter, std::shared_ptr<media_queue> queue,
                       const kvr_audio_description& audio, HRESULT* phr);
  HRESULT FillBuffer(IMediaSample* sample) override;

 private:
  bool WaitForPrebuffer();
  kvr_audio_description audio_;
};

class kvr_source_video_pin : public kvr_source_pin {
 public:
  kvr_source_video_pin(kvr_source_filter* filter, std::shared_ptr<media_queue> queue,
                       const kvr_video_description& video, HRESULT* phr);
  HRESULT FillBuffer(IMediaSample* sample) override;
  // A new frame size that applies from the frame with this time stamp on.
  void AddSizeChange(const relay::video_size_change& change);

 private:
  void ReportSizeChange(std::uint32_t time_stamp);
  kvr_video_description video_;
  std::deque<relay::video_size_change> size_changes_;
};

class kvr_source_filter : public CSource {
 public:
  // Makes the video pin (when video is known) and then the audio pin; *phr
  // is E_FAIL when a pin's media type cannot be built.
  kvr_source_filter(std::shared_ptr<kvr_notify_sink> sink, std::shared_ptr<media_queue> audio_queue,
                    std::shared_ptr<media_queue> video_queue, const kvr_audio_description& audio,
                    const kvr_video_description& video, HRESULT* phr);

  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;

  bool stopped() const { return stopped_; }
  kvr_source_audio_pin* audio_pin() { return audio_pin_; }
  kvr_source_video_pin* video_pin() { return video_pin_; }
  kvr_notify_sink& sink() { return *sink_; }

 private:
  std::shared_ptr<kvr_notify_sink> sink_;
  kvr_source_audio_pin* audio_pin_ = nullptr;  // owned by CSource
  kvr_source_video_pin* video_pin_ = nullptr;
  std::atomic<bool> stopped_{false};
  std::shared_ptr<media_queue> audio_queue_;
  std::shared_ptr<media_queue> video_queue_;
};

// Class id of the filter (it is never made through the class table).
extern const CLSID CLSID_KvrSourceFilter;
