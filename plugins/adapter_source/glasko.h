// The adapter source plug-in: a factory module whose objects open an outside
// streaming or clip-file library, loaded by file name from the plug-in's own
// folder, as the source of a graph.
#pragma once

#include <string>

#include "platform/media/dshow.h"
#include "plugins/adapter_source/glasko_filter.h"
#include "plugins/interface/filter_factory.h"

class Glasko_factory final : public filter_factory {
 public:
  // name: the outside library's file name; text: the configuration text.
  Glasko_factory(const char* name, const char* text) : filter_factory(name, text) {}
  filter_object* create(event_object* host) override;
};

class Glasko final : public filter_object {
 public:
  Glasko(event_object* host, const std::string& library_name, const std::string& config_text,
         const std::string& user_agent, const std::string& model);
  ~Glasko() override;

  void open(filter_result* out, unsigned size, const unsigned char* options) override;
  void join_graph(filter_result* out, IFilterGraph* graph) override;
  void leave_graph(filter_result* out, IFilterGraph* graph) override;
  void get_pin(filter_result* out, int kind, IPin** pin) override;
  int get_kind() override { return 0; }
  bool can_seek() override;
  int get_video_codec() override;
  int get_audio_codec() override;
  const stream_format* get_video_format() override;
  const stream_format* get_audio_format() override;
  void prune_graph(IFilterGraph* graph) override;
  void command(int code, int param, unsigned size, const unsigned char* data) override;
  std::uint64_t get_counter() override;

  // The filter, once open succeeded (for tests and the graph).
  Glasko_filter* filter() const { return filter_; }

 private:
  // The first track of that kind with a non-zero format id, or null.
  const stream_format* first_track(int kind) const;
  int open_source(unsigned size, const unsigned char* options);

  std::string library_name_;
  std::string config_text_;
  std::string agent_;
  bool model4_;
  Glasko_filter* filter_ = nullptr;
  CComPtr<IBaseFilter> filter_ref_;
  CComPtr<IPin> video_pin_;
  CComPtr<IPin> audio_pin_;
};

// The codec ids of the first tracks' format ids.
int glasko_video_codec_of(const stream_format& track);
int glasko_audio_codec_of(const stream_format& track);
