// What a bridge module's load returns: plain media objects without any
// DirectShow code, which the engine wraps in its own filters.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/interface/event_object.h"
#include "plugins/interface/media_fwd.h"
#include "plugins/interface/stream_format.h"

class media_object {
 public:
  media_object() = default;
  media_object(const media_object&) = delete;
  media_object& operator=(const media_object&) = delete;

  virtual ~media_object();
  virtual int kind() = 0;
  // Called once by the engine after load, with the factory's strings.
  virtual void set_names(const char* user_agent, const char* model);

  // Written by the engine right after load, before any other call.
  event_object* host_ = nullptr;
  std::string user_agent_;
  std::string model_;
  std::uint64_t counter_ = 0;
};

// Streams: 0 video, 1 audio, 2 meta data; times in 100-ns units.
class render_object : public media_object {
 public:
  virtual bool prepare() = 0;    // not called by the engine
  virtual bool configure() = 0;  // not called by the engine
  virtual bool open(unsigned size, const unsigned char* options) = 0;
  virtual bool set_media_type(int stream, GUID major_type, GUID subtype, GUID format_type, unsigned format_size,
                              const unsigned char* format) = 0;
  virtual bool render_sample(int stream, std::int64_t start, std::int64_t stop, unsigned length,
                             const unsigned char* data, bool sync_point) = 0;
  virtual bool start(int zero, std::int64_t start_position, std::int64_t stop_position, double rate) = 0;
  virtual void stop() = 0;
  virtual void command(int code, int param, unsigned size, const unsigned char* data) = 0;
  virtual const stream_format* get_video_format() = 0;
  virtual const stream_format* get_audio_format() = 0;
};

class transform_object : public media_object {
 public:
  virtual bool check_input_type(GUID major_type, GUID subtype, GUID format_type, unsigned format_size,
                                const unsigned char* format, bool temporal_compression) = 0;
  virtual bool check_transform(GUID major_type, GUID subtype, GUID format_type, unsigned format_size,
                               const unsigned char* format, bool temporal_compression) = 0;
  virtual bool get_media_type(int position, AM_MEDIA_TYPE* type, GUID* subtype, GUID* format_type,
                              unsigned* format_size, unsigned char* format, bool temporal_compression) = 0;
  virtual bool set_media_type(int direction, GUID major_type, GUID subtype, GUID format_type, unsigned format_size,
                              const unsigned char* format) = 0;
  virtual bool decide_buffer_size(unsigned* input_buffer_size, unsigned* output_buffer_size) = 0;
  // Output length; 0 drops the sample; negative fails.
  virtual int transform(unsigned in_length, const unsigned char* in, unsigned out_size, unsigned char* out,
                        int* sync_flag, std::int64_t* start, std::int64_t* stop) = 0;
  virtual void start_streaming() = 0;
  virtual void end_of_stream() = 0;
  virtual void command(int code, int param, unsigned size, const unsigned char* data) = 0;
  virtual void open(unsigned size, const unsigned char* options) = 0;
};
