// The base of every plug-in object: one object per module per graph, made
// and destroyed by its module's factory. The virtual operations keep the
// slot order every module file is built against.
#pragma once

#include <cstdint>

#include "plugins/interface/event_object.h"
#include "plugins/interface/filter_result.h"
#include "plugins/interface/media_fwd.h"
#include "plugins/interface/stream_format.h"

class filter_object {
 public:
  explicit filter_object(event_object* host = nullptr) : host_(host) {}
  filter_object(const filter_object&) = delete;
  filter_object& operator=(const filter_object&) = delete;

  virtual ~filter_object();
  virtual void open(filter_result* out, unsigned size, const unsigned char* options) = 0;
  virtual void join_graph(filter_result* out, IFilterGraph* graph) = 0;
  virtual void leave_graph(filter_result* out, IFilterGraph* graph) = 0;
  // Writes the pin of that kind, or leaves *pin untouched without one.
  virtual void get_pin(filter_result* out, int kind, IPin** pin) = 0;
  virtual int get_kind() = 0;
  virtual bool can_seek();
  virtual int get_video_codec();
  virtual int get_audio_codec();
  // Owned by the object and valid until it is destroyed.
  virtual const stream_format* get_video_format();
  virtual const stream_format* get_audio_format();
  virtual void prune_graph(IFilterGraph* graph);
  // An engine command or a graph notification; every code that the object
  // does not handle must be ignored (the bus broadcasts everything).
  virtual void command(int code, int param, unsigned size, const unsigned char* data);
  virtual std::uint64_t get_counter();

  event_object* host() const { return host_; }

 protected:
  event_object* host_;
  std::uint64_t counter_ = 0;
};
