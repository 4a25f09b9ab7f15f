// Fennet: the discarding renderer of a bridge module. The engine wraps it in
// its bridge renderer filters; it takes every media type and every sample
// and drops them, so a live graph that draws and plays nothing still runs.
#pragma once

#include "plugins/interface/media_object.h"

class Fennet final : public render_object {
 public:
  int kind() override;
  bool prepare() override { return true; }
  bool configure() override { return true; }
  bool open(unsigned size, const unsigned char* options) override;
  bool set_media_type(int stream, GUID major_type, GUID subtype, GUID format_type, unsigned format_size,
                      const unsigned char* format) override;
  bool render_sample(int stream, std::int64_t start, std::int64_t stop, unsigned length, const unsigned char* data,
                     bool sync_point) override;
  bool start(int zero, std::int64_t start_position, std::int64_t stop_position, double rate) override;
  void stop() override {}
  void command(int code, int param, unsigned size, const unsigned char* data) override;
  const stream_format* get_video_format() override { return nullptr; }
  const stream_format* get_audio_format() override { return nullptr; }
};
