// The adapter source's DirectShow source filter: owns the outside library
// object, keeps the state the library reports, turns it into engine
// notifications, and runs the start procedure its pins share.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/source.h"
#include "plugins/adapter_source/media_queue.h"
#include "plugins/interface/source_loader.h"
#include "plugins/interface/event_object.h"

class Glasko_event;
class Glasko_pin;

extern const CLSID CLSID_Glasko_filter;

// What open takes from the option block.
struct Glasko_options {
  std::string key1;
  std::string key2;
  int buffering_ms = 2000;
  int connect_timeout_ms = 20000;
  int receive_timeout_ms = 3000;
};

// The library's states as the filter keeps them.
enum glasko_state : int {
  GLASKO_CREATED = 0,
  GLASKO_CONNECTED = 1,
  GLASKO_STARTED = 2,
  GLASKO_PAUSED = 4,
  GLASKO_FORWARDED = 5,
  GLASKO_SOUGHT_SECONDS = 7,
  GLASKO_SOUGHT_TIME = 8,
  GLASKO_STOPPED = 10,
  GLASKO_FAILED = 14,
};

class Glasko_filter : public CSource {
 public:
  // host receives the notifications; model4 selects the synthetic audio
  // time line of the relay model 4.
  Glasko_filter(event_object* host, bool model4, HRESULT* phr);
  ~Glasko_filter() override;

  // Steps of the open: the library file, the object, then (after the
  // caller configured it through library()) open, connect and the wait
  // for the connection. Each answers 0 or a result code.
  int load_library(const std::string& path);
  int connect_source(const Glasko_options& options, const std::string& agent, const std::string& config_text);
  ISourceLoader* library() const { return library_; }

  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;

  // State changes reported by the sink (library threads).
  void on_connected();
  void on_started();
  void on_position(std::uint32_t position);
  void on_paused();
  void on_forwarded();
  void on_sought_seconds(float seconds);
  void on_sought_time(std::int64_t time);
  void on_completed();
  void on_stopped();
  void on_data(unsigned size);
  void on_disconnected();
  void on_user_data(const unsigned char* data, unsigned length);
  void on_error(int code);
  // The queues got a frame: wakes the start procedure's buffering wait
  // (only while one waits: frames cost no wake-up otherwise).
  void on_queued();

  // Shared by the pins (their streaming threads).
  // Starts or resumes the library at *start (100 ns) with the rate; false
  // on error or time-out. *start becomes the position the library sought.
  bool start_procedure(REFERENCE_TIME* start, double rate);
  // Waits up to ms for `frame` (a queue's pushed event) or a stop.
  void wait_for_frame_or_stop(HANDLE frame, DWORD ms);
  // The graph stopped the filter, or the library reported a disconnection
  // or an error: nothing more comes.
  bool stopped_flag() const { return stopped_.load() || library_ended_.load(); }
  // The library has reported its content complete: what is queued is all
  // that is left to deliver.
  bool completed_flag() const { return completed_.load(); }
  int receive_timeout_ms() const { return options_.receive_timeout_ms; }
  bool model4() const { return model4_; }
  void post(int code, int param, const std::string& text);
  void post(int code, int param = 0, unsigned size = 0, const void* data = nullptr);

  int state() const { return state_.load(); }
  int error_code() const { return error_code_.load(); }
  std::uint64_t counter() const { return counter_.load(); }
  Glasko_pin* audio_pin() const { return audio_pin_; }
  Glasko_pin* video_pin() const { return video_pin_; }
  int audio_track() const { return audio_track_; }
  int video_track() const { return video_track_; }

 private:
  void set_state(int state);
  // Waits for the state change wake-up or a stop, bounded by deadline_ms
  // on the layer's clock; false once the deadline has passed.
  bool wait_change(std::uint64_t deadline_ms);
  bool buffered_enough();
  void take_media_info();
  void make_pins();
  void close_library();

  event_object* host_;
  bool model4_;
  std::vector<unsigned char> media_info_;
  std::int64_t content_ms_ = 0;  // the media description's duration; 0: unknown
  Glasko_pin* audio_pin_ = nullptr;
  Glasko_pin* video_pin_ = nullptr;
  HMODULE module_ = nullptr;
  ISourceLoader* library_ = nullptr;
  std::unique_ptr<Glasko_event> sink_;
  media_queue audio_queue_;
  media_queue video_queue_;
  int audio_track_ = -1;
  int video_track_ = -1;
  Glasko_options options_;

  // Written by the library's threads, read by the pins and the open: atomics
  // plus a wake-up event instead of unlocked polling.
  std::atomic<int> state_{GLASKO_CREATED};
  std::atomic<int> error_code_{0};
  std::atomic<std::uint32_t> last_position_{0};
  std::atomic<float> sought_seconds_{0};
  std::atomic<std::int64_t> sought_time_{0};
  std::atomic<bool> stopped_{false};        // by the graph's Stop, until its Run
  std::atomic<bool> library_ended_{false};  // disconnected or failed: for good
  std::atomic<bool> completed_{false};
  std::atomic<std::uint64_t> counter_{0};
  std::atomic<int> buffering_waits_{0};  // start procedures in their buffering wait
  CAMEvent changed_{FALSE};
  CAMEvent stop_event_{TRUE};
  CCritSec start_lock_;  // one start procedure at a time
};
