// The Velloc plug-in object: for each graph it adds the video render
// filter, the platform's DirectSound audio renderer and the meta renderer,
// hands their input pins to the engine, removes those that stayed
// unconnected, and passes the video-size and frame-report commands to the
// video render filter.
#pragma once

#include <vector>

#include "platform/media/dshow.h"
#include "plugins/interface/filter_factory.h"
#include "plugins/interface/filter_object.h"
#include "plugins/video_renderer/meta_render_filter.h"
#include "plugins/video_renderer/video_render_filter.h"

class Velloc final : public filter_object {
 public:
  explicit Velloc(event_object* host);
  ~Velloc() override;

  void open(filter_result* out, unsigned size, const unsigned char* options) override;
  void join_graph(filter_result* out, IFilterGraph* graph) override;
  void leave_graph(filter_result* out, IFilterGraph* graph) override;
  void get_pin(filter_result* out, int kind, IPin** pin) override;
  int get_kind() override { return 3; }
  void prune_graph(IFilterGraph* graph) override;
  void command(int code, int param, unsigned size, const unsigned char* data) override;

  video_render_filter* video_filter() const { return video_.get(); }
  IBaseFilter* audio_renderer() const { return audio_.get(); }
  meta_render_filter* meta_filter() const { return meta_.get(); }

 private:
  // The object holds a reference on each filter it made; a filter that
  // could not join the graph is released at once.
  CComPtr<video_render_filter> video_;
  CComPtr<IBaseFilter> audio_;
  CComPtr<meta_render_filter> meta_;
  std::vector<unsigned char> options_;
};

class Vellocfactory final : public filter_factory {
 public:
  using filter_factory::filter_factory;
  filter_object* create(event_object* host) override { return new Velloc(host); }
};
