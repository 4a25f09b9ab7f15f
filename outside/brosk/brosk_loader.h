// Brosk, our clip-file library: plays the WAV clips the recorder writes
// (or any file libsndfile reads) to the adapter source as one PCM audio
// track, at the play rate, a few seconds ahead of real time. The clip is
// reported complete when its play clock has reached its end, so a player
// that stops on that report has let the clip play out.
#pragma once

#include <sndfile.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/loader_commands.h"
#include "platform/media/unknown.h"
#include "plugins/interface/source_loader.h"

class brosk_loader final : public ISourceLoader {
 public:
  // How far delivery runs ahead of the play clock: more than the adapter's
  // default buffering time, well inside its queue of 300 frames.
  static constexpr std::uint64_t kLeadMs = 3000;
  static constexpr int kFramesPerSecondDivisor = 50;  // 20 ms per frame

  brosk_loader();
  ~brosk_loader();

  void set_mode(int mode) override;
  void set_channel(const char* channel) override;
  void set_url(const char* url) override;
  void set_address(const char* address) override;
  void set_port(int port) override;
  void set_event(ISourceLoaderEvent* sink) override;
  bool open(const char* access_text, const char* open_text) override;
  int get_seek_caps() override { return kSeekBySeconds | kSeekByTime; }
  int get_track_count() override { return file_ != nullptr ? 1 : 0; }
  const unsigned char* get_media_info() override;
  const stream_format* get_track(int index) override;
  int get_buffer_unit() override;
  void connect() override;
  void play() override;
  void pause() override;
  void forward(float rate) override;
  void rewind(float rate) override;
  void seek_time(std::int64_t time) override;
  void seek_seconds(float seconds) override;
  void stop(int mode) override;
  void disconnect() override;
  void send(int code, const unsigned char* data, unsigned size) override;
  void close() override;

  // "file:///path" or a plain path to the file path.
  static std::string path_of_url(const std::string& url);

 private:
  using op = loader_op;
  using command = loader_command;

  void post(op what, double value = 0) { commands_.post(what, value); }
  void run();
  bool execute(const command& c);
  // Delivers the frames that are due; returns ms until the next is due, or
  // INFINITE when nothing is to be delivered.
  DWORD deliver_due();
  void seek_to_frame(std::int64_t frame);
  // Makes the clock's current frame its origin, from now.
  void restart_clock();
  // The frame the play clock has reached (it stands still while paused).
  std::int64_t clock_frame() const;
  float position_seconds() const;
  template <class F>
  void report(F&& call);

  std::string url_;
  SNDFILE* file_ = nullptr;
  SF_INFO info_{};
  stream_format track_{};
  std::array<unsigned char, kMediaInfoFixedSize> media_info_{};
  int frames_per_chunk_ = 0;

  std::recursive_mutex sink_lock_;  // held during every callback
  ISourceLoaderEvent* sink_ = nullptr;

  loader_commands commands_;
  std::thread worker_;

  // Worker thread only.
  bool playing_ = false;
  float speed_ = 1.0f;
  std::int64_t position_ = 0;  // next frame to read
  std::int64_t origin_frame_ = 0;  // the clock's frame at origin_ms_
  std::uint64_t origin_ms_ = 0;
  std::vector<std::int16_t> chunk_;
};
