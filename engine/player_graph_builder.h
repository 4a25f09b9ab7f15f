// The graph of everything that plays media: a source (loader) module, one
// video and one audio decoder chosen from the codecs the source reports,
// and a renderer module; with the video window, volume, position and rate.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/graph_builder.h"
#include "engine/window_ops.h"

class player_graph_builder : public graph_builder {
 public:
  // A playback graph dropped while it runs is stopped here, before this
  // object stops being a player_graph_builder: the bus and the source's
  // threads call into it until the graph has stopped. What its filters say
  // as they stop (the source's stop, the end of its streams) goes to the
  // base class's handling, not to the owner: the graph has been retired by a
  // player that has moved on (its stop reported, maybe the next clip or
  // session started), which would take it for its current graph's (a second
  // stop report ending the next clip).
  explicit player_graph_builder(owner_callback owner);
  ~player_graph_builder() override;

  filter_result build(const std::string& loader, const std::string& renderer, unsigned size,
                      const unsigned char* options);

  void set_video_window(HWND window, bool keep_aspect);
  void toggle_full_screen(const RECT& monitor);
  // Level 0 (silent) to 100 (full); values outside are clamped.
  void set_volume(int level);
  // The level nearest to the graph's volume, or -1 without an audio path.
  int get_volume();
  void get_positions(std::int64_t* current, std::int64_t* stop);
  void seek(std::int64_t seconds);
  void set_rate(double rate);
  double get_rate();

  void on_event(int code, int param, unsigned size, const unsigned char* data) override;

  // The level's volume in hundredths of a decibel (0 at 100, -10000 at 0).
  static long level_to_volume(int level);
  static int volume_to_level(long volume);
  // The rectangle of a w x h video fitted into the client rectangle keeping
  // its aspect ratio and centred; empty when the size is unknown.
  static RECT fit_video(int w, int h, const RECT& client);

  bool full_screen() const { return full_screen_; }

 private:
  const char* audio_decoder_for(int codec) const;

  std::atomic<bool> retiring_{false};  // set as the destructor starts

  int video_width_ = 0;
  int video_height_ = 0;
  HWND window_ = nullptr;
  bool keep_aspect_ = false;
  RECT client_{};
  bool full_screen_ = false;
  RECT saved_rect_{};
  long saved_style_ = 0;
  long saved_style_ex_ = 0;
};
