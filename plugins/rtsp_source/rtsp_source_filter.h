// The RTSP source's DirectShow filter: owns the streaming library's client,
// learns the streams from its media-info blocks, makes one output pin per
// stream, and hands the pins their samples (rtsp_fetch.cc). The client's
// two callbacks, the relay messages Tellan answers itself and the ready-Q
// are in rtsp_source_messages.cc.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/media/source.h"
#include "plugins/rtsp_source/ostrix_client.h"
#include "plugins/rtsp_source/reception_stats.h"
#include "plugins/rtsp_source/tellan_options.h"
#include "plugins/rtsp_source/video_size_queue.h"

class event_object;
class rtsp_source_audio_pin;
class rtsp_source_video_pin;
class rtsp_source_meta_pin;

extern const CLSID CLSID_rtsp_source_filter;

enum rtsp_track : int { TRACK_AUDIO = 0, TRACK_VIDEO = 1, TRACK_META = 2 };
enum filter_state : int { FILTER_MADE = 1, FILTER_PAUSED = 4, FILTER_RUNNING = 5, FILTER_ENDED = 6 };
enum fetch_result : int { FETCH_END = 0, FETCH_NOTHING = 1, FETCH_SAMPLE = 2 };
enum class fetch_model { standard, kvr2, kvr4 };

fetch_model fetch_model_of(const std::string& model);

// Where the filter's notifications go; the plug-in object detaches it when
// it goes before the graph lets go of the filter.
class rtsp_notify_sink {
 public:
  explicit rtsp_notify_sink(event_object* host) : host_(host) {}
  void detach();
  void notify(int code, int param = 0, unsigned size = 0, const void* data = nullptr);
  void notify_text(int code, const std::string& text);

 private:
  std::mutex lock_;
  event_object* host_;
};

struct fetched_sample {
  int length = 0;           // in: the buffer size; out: the sample's
  REFERENCE_TIME time = 0;  // from the track's first sample
  std::uint32_t rtp_time = 0;
  int sync = 1;
};

class rtsp_source_filter : public CSource {
 public:
  rtsp_source_filter(event_object* host, HRESULT* phr);
  ~rtsp_source_filter() override;

  // Opens the session: S_OK, E_INVALIDARG or the error of a pin.
  HRESULT connect(const std::uint8_t* options, unsigned size, const std::string& user_agent,
                  const std::string& model, int buffering_ms);
  int last_status() const { return last_status_; }

  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;

  // Pins' side.
  int fetch_sample(int track, std::uint8_t* buffer, fetched_sample* out);
  REFERENCE_TIME seek_track(REFERENCE_TIME start, int track, double rate);
  // Waits up to ms, or less when the filter is stopped or a pin restarts.
  void nap(DWORD ms);
  void wake() { wake_.Set(); }
  // Re-arms naps after a pin restart, unless the filter is stopped.
  void rearm_wake();

  // Command side (Tellan).
  void set_received_event(int track, std::uint8_t on) { received_event_[track] = on; }
  int send_message(const std::uint8_t* data, unsigned size);
  void send_ready_q();
  void reset_ready_q();
  // The audio pin's countdown step, once per delivered audio sample.
  void countdown_step(REFERENCE_TIME audio_time);

  // Client callbacks (player thread).
  void on_client_state(int code, int error_code, int sys_error);
  void on_client_message(const std::uint8_t* data, int length);

  rtsp_notify_sink& sink() { return sink_; }
  std::uint64_t counter() const { return counter_.load(); }
  ostrix::handle client() const { return client_; }
  int state() const { return state_.load(); }
  bool catch_up() const { return catch_up_; }
  fetch_model model() const { return model_; }
  const tVideoMediaInfo& video_info() const { return video_info_; }
  const tAudioMediaInfo& audio_info() const { return audio_info_; }
  const tMetaMediaInfo& meta_info() const { return meta_info_; }
  const std::string& server_date() const { return server_date_; }
  rtsp_source_video_pin* video_pin() const { return video_pin_; }
  rtsp_source_audio_pin* audio_pin() const { return audio_pin_; }
  rtsp_source_meta_pin* meta_pin() const { return meta_pin_; }
  int receive_timeout_ms() const { return receive_timeout_ms_; }
  bool ready_q_pending() const { return ready_pending_.load() != 0; }

 private:
  struct track_time {
    bool first = true;
    std::int64_t base = 0;
    std::int64_t last = 0;
    std::int64_t frames = 0;
    std::int64_t delivered = 0;
  };

  bool open_client(std::uint64_t deadline);
  HRESULT make_pins();
  void destroy_client();
  void arm_countdown();
  void finish_countdown();

  int fetch_standard(int track, std::uint8_t* buffer, fetched_sample* out);
  int fetch_kvr2(int track, std::uint8_t* buffer, fetched_sample* out);
  int fetch_kvr4(int track, std::uint8_t* buffer, fetched_sample* out);
  bool client_gone();
  void rebase(int track, std::int64_t media_time, fetched_sample* out);
  void after_sample(int track, const std::uint8_t* buffer, const fetched_sample& s, int param);
  bool kvr2_audio_time(std::int64_t media_time, fetched_sample* out);
  void kvr2_statistics(int track);

  rtsp_notify_sink sink_;
  tellan_open_options options_;
  std::string user_agent_;
  std::string model_text_;
  fetch_model model_ = fetch_model::standard;
  bool catch_up_ = true;
  ostrix::handle client_ = nullptr;
  int last_status_ = 0;
  std::string server_date_;

  tVideoMediaInfo video_info_{};
  tAudioMediaInfo audio_info_{};
  tMetaMediaInfo meta_info_{};
  rtsp_source_video_pin* video_pin_ = nullptr;
  rtsp_source_audio_pin* audio_pin_ = nullptr;
  rtsp_source_meta_pin* meta_pin_ = nullptr;

  CCritSec stream_lock_;
  CCritSec seek_lock_;
  CAMEvent wake_{TRUE};
  std::atomic<int> state_{FILTER_MADE};
  std::atomic<bool> disconnected_{false};
  std::atomic<bool> stopped_while_running_{false};
  bool need_seek_ = true;
  std::int64_t position_ms_ = 0;
  std::int64_t duration_ms_ = 0;
  float rate_ = 1.0f;
  int buffering_ms_ = 2000;
  int receive_timeout_ms_ = 5000;
  std::atomic<std::uint64_t> last_received_{0};
  std::atomic<std::uint64_t> counter_{0};
  std::atomic<std::uint8_t> received_event_[3] = {0, 0, 0};

  // The fetch state the pins' threads share.
  std::mutex fetch_lock_;
  track_time tracks_[3];
  std::int64_t skipped_ = 0;
  bool two_byte_seen_ = false;
  std::int64_t last_audio_time_ = 0;
  std::int64_t first_audio_mark_ = 0;
  int misses_ = 0;
  int toggles_ = 0;
  reception_window window_;
  loss_monitor loss_;
  video_size_queue sizes_;

  // Ready-Q and the audio pin's countdown: written by the command path, the
  // client's thread and the audio pin's thread.
  std::mutex ready_lock_;
  std::atomic<int> ready_pending_{0};
  bool ready_s_ = false;
  bool countdown_armed_ = false;
  REFERENCE_TIME countdown_start_ = 0;
  int countdown_period_ = 0;
  int countdown_left_ = 0;
  std::atomic<bool> start_time_known_{true};
};
