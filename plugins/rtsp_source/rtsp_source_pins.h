// The RTSP source's output pins. Each pulls its track from the filter's
// fetch on its own streaming thread and hands out an empty sample when
// nothing came, so the graph keeps running.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/media/seeking.h"
#include "platform/media/source.h"
#include "plugins/rtsp_source/rtsp_source_filter.h"
#include "streaming/base/rtsp_client_records.h"

class rtsp_source_filter;

class rtsp_source_pin : public CSourceStream, public CSourceSeeking {
 public:
  rtsp_source_pin(rtsp_source_filter* filter, LPCWSTR name, int track, HRESULT* phr);
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return CSourceStream::GetOwner()->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return CSourceStream::GetOwner()->AddRef(); }
  ULONG Release() override { return CSourceStream::GetOwner()->Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  using CSourceStream::GetMediaType;
  HRESULT GetMediaType(CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadStartPlay() override;

  bool has_type() const { return has_type_; }
  unsigned buffer_size() const { return buffer_size_; }
  long delivered() const { return delivered_.load(); }
  void set_enabled(int on) { enabled_ = on; }
  int enabled() const { return enabled_.load(); }

 protected:
  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override;
  HRESULT ChangeRate() override;
  // A fetch waiting for the client gives up its wait while the pin restarts.
  void OnRestartBegin() override;
  void OnRestartEnd() override;
  // Length, time (t, t + 1), the discontinuity after a start of play, no
  // preroll, and the count.
  void stamp(IMediaSample* sample, REFERENCE_TIME t, int length, bool sync);

  rtsp_source_filter* filter_;
  int track_;
  CMediaType media_type_;
  bool has_type_ = false;
  unsigned buffer_size_ = 0;
  bool discontinuity_ = false;
  std::atomic<long> delivered_{0};
  double saved_rate_ = 1.0;
  bool rate_armed_ = false;
  std::atomic<int> enabled_{1};
  CCritSec seeking_lock_;
};

class rtsp_source_audio_pin final : public rtsp_source_pin {
 public:
  rtsp_source_audio_pin(rtsp_source_filter* filter, const tAudioMediaInfo& info, HRESULT* phr);
  HRESULT FillBuffer(IMediaSample* sample) override;

  REFERENCE_TIME last_time() const { return last_time_.load(); }
  std::uint32_t last_rtp_time() const { return last_rtp_time_.load(); }

 private:
  std::atomic<REFERENCE_TIME> last_time_{0};
  std::atomic<std::uint32_t> last_rtp_time_{0};
};

class rtsp_source_video_pin final : public rtsp_source_pin {
 public:
  rtsp_source_video_pin(rtsp_source_filter* filter, const tVideoMediaInfo& info, HRESULT* phr);
  HRESULT FillBuffer(IMediaSample* sample) override;

 protected:
  HRESULT ChangeRate() override;

 private:
  // Fetches past frames more than 1 s behind the wall clock, up to the next
  // H.264 IDR picture; answers the last fetch result.
  int catch_up(std::uint8_t* data, long capacity, int result, fetched_sample* s);

  int codec_type_;
  bool first_frame_ = true;
  std::uint64_t first_tick_ = 0;
};

class rtsp_source_meta_pin final : public rtsp_source_pin {
 public:
  rtsp_source_meta_pin(rtsp_source_filter* filter, HRESULT* phr);
  HRESULT FillBuffer(IMediaSample* sample) override;
};

// Sample buffer sizes: width x height x 2 for video, channels x rate x 2 for
// audio; 0 for sizes outside what a stream can have.
unsigned rtsp_video_buffer_size(int width, int height);
unsigned rtsp_audio_buffer_size(int channels, int sample_rate);
constexpr unsigned kMetaBufferSize = 10240;

// Whether an H.264 frame starts with an IDR picture (NAL type 5 after a
// 3- or 4-byte start code).
bool is_h264_idr(const std::uint8_t* frame, long length);
