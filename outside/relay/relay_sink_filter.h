// The sink of the sending graph: two input pins (video, audio) whose
// encoded samples are packed into relay media messages and handed to a
// listener (the relay render module's object, which notifies the engine).
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "outside/relay/relay_packer.h"
#include "platform/media/filter.h"

namespace outside {

class relay_listener {
 public:
  // Called on a streaming thread, or on the graph's thread when a stop
  // sends what is still held.
  virtual void on_relay_message(const relay_message& message) = 0;

 protected:
  ~relay_listener() = default;
};

class relay_sink_filter;

class relay_sink_pin : public CBaseInputPin {
 public:
  relay_sink_pin(relay_sink_filter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, bool video);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  bool video() const { return video_; }

 private:
  relay_sink_filter* sink_;
  bool video_;
};

class relay_sink_filter : public CBaseFilter {
 public:
  explicit relay_sink_filter(relay_listener* listener);
  ~relay_sink_filter() override;

  void detach();
  // The talk is over: what is held goes out, frames that come after are
  // not sent (they were captured after the user let go).
  void end_talk();
  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
  HRESULT Stop() override;
  HRESULT Pause() override;

  // Group-call talk: the audio goes out as type 36 with these texts (set
  // before the graph runs).
  void set_group(relay_group group) {
    std::lock_guard<std::mutex> g(pack_lock_);
    group_ = std::move(group);
  }

  relay_sink_pin* video_pin() { return video_; }
  relay_sink_pin* audio_pin() { return audio_; }

  // Audio frames per type-38 message: 60 ms of 20 ms frames.
  static constexpr int kFramesPerMessage = 3;

 private:
  friend class relay_sink_pin;
  void pack(bool video, const std::uint8_t* data, std::size_t size, REFERENCE_TIME start, REFERENCE_TIME stop);
  void end_of_stream(bool video);
  void send(const std::vector<relay_message>& messages);

  CCritSec state_lock_;
  relay_sink_pin* video_ = nullptr;
  relay_sink_pin* audio_ = nullptr;
  std::mutex pack_lock_;  // the packer and the end-of-stream flags
  std::optional<audio_packer> audio_packer_;
  std::optional<relay_group> group_;  // set for a group call's talk
  bool video_ended_ = false, audio_ended_ = false;
  bool talk_ended_ = false;  // end_talk came: nothing more is packed
  std::mutex listener_lock_;
  relay_listener* listener_;
};

// The relay time stamp of a stream time (100 ns units) on a clock in Hz.
std::uint32_t relay_time_stamp(REFERENCE_TIME time, std::int64_t clock);

}  // namespace outside
