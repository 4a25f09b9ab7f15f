// The graph of everything that plays media: a source (loader) module, one
// video and one audio decoder chosen from the codecs the source reports,
// and a renderer module; with the video window, volume, position and rate.
#pragma once

#include <cstdint>
#include <string>

#include "engine/graph_builder.h"
#include "engine/window_ops.h"

class player_graph_builder : public graph_builder {
 public:
  explicit player_graph_builder(owner_callback owner);
  // Tears the graph down while this object is whole: what the bus delivers
  // as the filters stop (a talk's last frame and its report) reaches this
  // class's on_event, not the base class's once this part is gone.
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
