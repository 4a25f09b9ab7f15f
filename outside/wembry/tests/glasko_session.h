// The adapter source (Glasko.so) over our outside RTSP library (Wembry.so)
// in a graph of the platform's media layer, ending in counting renderers:
// a live channel without the engine.
#pragma once

#include <string>

#include "plugins/interface/tests/recording_renderer.h"
#include "platform/media/filter_graph.h"
#include "plugins/interface/tests/recording_host.h"
#include "plugins/interface/filter_factory.h"
#include "plugins/interface/filter_object.h"

class glasko_session {
 public:
  // config_text: what SetModule passes on (";" for plain RTSP).
  explicit glasko_session(const std::string& config_text);
  ~glasko_session();
  glasko_session(const glasko_session&) = delete;
  glasko_session& operator=(const glasko_session&) = delete;

  bool loaded() const { return source_ != nullptr; }
  filter_result open(const std::string& url, int receive_timeout_ms = 5000, int buffering_ms = 300);
  // Joins the graph and connects every pin the source made to a counting
  // renderer; false on any failure.
  bool build_graph();
  bool run();
  void stop();
  // True when the graph reported EC_COMPLETE within ms.
  bool wait_for_completion(int ms);
  // A relay message to the server (command 4002).
  void send(const std::string& message);

  filter_object* source() { return source_; }
  recording_host& host() { return host_; }
  recording_renderer* video() { return video_; }
  recording_renderer* audio() { return audio_; }

 private:
  bool connect_pin(int kind, const GUID& major, recording_renderer** renderer, CComPtr<IBaseFilter>& keep);

  recording_host host_;
  filter_factory* factory_ = nullptr;
  filter_object* source_ = nullptr;
  CComPtr<IGraphBuilder> graph_;
  CComPtr<IMediaControl> control_;
  recording_renderer* video_ = nullptr;
  recording_renderer* audio_ = nullptr;
  CComPtr<IBaseFilter> video_filter_;
  CComPtr<IBaseFilter> audio_filter_;
  bool joined_ = false;
};
