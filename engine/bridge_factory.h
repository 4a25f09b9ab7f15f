// The engine's side of bridge modules (module type 1): the factory that is
// registered for such a module and the plug-in objects around the plain
// media objects the module makes.
#pragma once

#include <memory>
#include <string>

#include "common/dll_invoker.h"
#include "engine/bridge_filters.h"
#include "plugins/interface/filter_factory.h"
#include "plugins/interface/media_object.h"

class bridge_factory : public filter_factory {
 public:
  bridge_factory(const char* load_name, const char* configuration, std::string module_name,
                 std::unique_ptr<zelbase::DllInvoker> module);
  ~bridge_factory() override;  // frees the module file

  // Asks the module's get_filter_type anew each time: 1 a transform object,
  // 2 a renderer object, anything else (or a null media object) no object.
  filter_object* create(event_object* host) override;

  const std::string& module_name() const { return module_name_; }

 private:
  std::string module_name_;
  std::unique_ptr<zelbase::DllInvoker> module_;
};

class bridge_object : public filter_object {
 public:
  bridge_object(event_object* host, std::string load_name, std::string configuration, std::string module_name);

 protected:
  std::string load_name_;
  std::string configuration_;
  std::string module_name_;
};

// Wraps a transform module's media object, which it owns.
class bridge_transform_object : public bridge_object {
 public:
  bridge_transform_object(event_object* host, std::string load_name, std::string configuration,
                          std::string module_name, transform_object* media);
  ~bridge_transform_object() override;

  void open(filter_result* out, unsigned size, const unsigned char* options) override;
  void join_graph(filter_result* out, IFilterGraph* graph) override;
  void leave_graph(filter_result* out, IFilterGraph* graph) override;
  void get_pin(filter_result* out, int kind, IPin** pin) override;
  int get_kind() override;
  void command(int code, int param, unsigned size, const unsigned char* data) override;

  transform_object* media() const { return media_; }
  bridge_transform_filter* filter() const { return filter_.get(); }

 private:
  transform_object* media_;
  CComPtr<bridge_transform_filter> filter_;  // from open on
};

// Wraps a renderer module's media object, made by the module's load and
// given back through its unload.
class bridge_render_object : public bridge_object {
 public:
  bridge_render_object(event_object* host, std::string load_name, std::string configuration,
                       std::string module_name, const zelbase::DllInvoker* module);
  ~bridge_render_object() override;

  // Calls the module's load; false when the export is missing or the result
  // is null.
  bool load();

  void open(filter_result* out, unsigned size, const unsigned char* options) override;
  void join_graph(filter_result* out, IFilterGraph* graph) override;
  void leave_graph(filter_result* out, IFilterGraph* graph) override;
  void get_pin(filter_result* out, int kind, IPin** pin) override;
  int get_kind() override;
  const stream_format* get_video_format() override;
  const stream_format* get_audio_format() override;
  void command(int code, int param, unsigned size, const unsigned char* data) override;
  std::uint64_t get_counter() override;

  render_object* media() const { return media_; }
  bridge_render_filter* filter(int stream) const { return filters_[stream].get(); }

 private:
  const zelbase::DllInvoker* module_;  // borrowed from the factory
  render_object* media_ = nullptr;
  CComPtr<bridge_render_filter> filters_[3];  // video, audio, meta; from join_graph on
};
