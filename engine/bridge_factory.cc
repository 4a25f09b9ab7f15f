/*
 * Wraps the media objects that a loaded module makes as plug-in objects and forwards the plug-in
 * calls to them. bridge_factory::create asks the module for its kind, has it load a media object,
 * sets host and names on it and returns the matching wrapper. A transform object makes its filter
 * in open, so open must come before join_graph; a renderer object makes its three filters in
 * join_graph itself. The filters use the media object through a plain pointer, so both destructors
 * release them first. Renderer objects also borrow the module from the factory, which must outlive
 * them.
 */
#include "engine/bridge_factory.h"

#include <utility>

#include "common/text.h"
#include "plugins/interface/codes.h"

bridge_factory::bridge_factory(const char* load_name, const char* configuration, std::string module_name,
                               std::unique_ptr<zelbase::DllInvoker> module)
    : filter_factory(load_name, configuration), module_name_(std::move(module_name)), module_(std::move(module)) {}

bridge_factory::~bridge_factory() = default;

filter_object* bridge_factory::create(event_object* host) {
  const int filter_type = module_->call<int>("get_filter_type");
  if (filter_type == BRIDGE_TRANSFORM) {
    // A cast from void* adjusts nothing, so the module has to return the address exactly as a
    // transform_object pointer.
    auto* media = static_cast<transform_object*>(module_->call<void*>("load", name_.c_str(), text_.c_str()));
    if (media == nullptr) return nullptr;
    // Host and names are set before the wrapper is returned, so they are in place when open or a
    // filter first reaches the media object.
    media->host_ = host;
    media->set_names(user_agent_.c_str(), model_.c_str());
    return new bridge_transform_object(host, name_, text_, module_name_, media);
  }
  if (filter_type == BRIDGE_RENDERER) {
    auto object = std::make_unique<bridge_render_object>(host, name_, text_, module_name_, module_.get());
    // On failure the unique_ptr destroys the wrapper; its media pointer is still null then, so the
    // destructor does not call unload.
    if (!object->load()) return nullptr;
    object->media()->host_ = host;
    object->media()->set_names(user_agent_.c_str(), model_.c_str());
    // Ownership passes to the caller.
    return object.release();
  }
  return nullptr;
}

bridge_object::bridge_object(event_object* host, std::string load_name, std::string configuration,
                             std::string module_name)
    : filter_object(host),
      load_name_(std::move(load_name)),
      configuration_(std::move(configuration)),
      module_name_(std::move(module_name)) {}

bridge_transform_object::bridge_transform_object(event_object* host, std::string load_name,
                                                 std::string configuration, std::string module_name,
                                                 transform_object* media)
    : bridge_object(host, std::move(load_name), std::move(configuration), std::move(module_name)), media_(media) {}

// Release drops just this object's reference. A graph that still holds the filter keeps it alive
// with a pointer to the deleted media object, so leave_graph has to come before destruction.
bridge_transform_object::~bridge_transform_object() {
  filter_.Release();
  delete media_;
}

void bridge_transform_object::open(filter_result* out, unsigned size, const unsigned char* options) {
  // Until this has run filter_ is empty, and join_graph answers RESULT_ADD_FILTER. A second open
  // replaces the filter and drops the reference to the earlier one.
  filter_ = new bridge_transform_filter(media_);
  media_->open(size, options);
  set_filter_result(out, RESULT_OK);
}

void bridge_transform_object::join_graph(filter_result* out, IFilterGraph* graph) {
  const std::wstring name = zelbase::to_wide(module_name_);
  // Three causes share one result code: open was not called, there is no graph, or the graph
  // refused the filter.
  if (!filter_ || graph == nullptr || FAILED(graph->AddFilter(filter_.get(), name.c_str()))) {
    set_filter_result(out, RESULT_ADD_FILTER, module_name_.c_str());
    return;
  }
  set_filter_result(out, RESULT_OK);
}

void bridge_transform_object::leave_graph(filter_result* out, IFilterGraph* graph) {
  // The filter is kept after removal, so the object can join a graph again without another open.
  if (filter_ && graph != nullptr) graph->RemoveFilter(filter_.get());
  set_filter_result(out, RESULT_OK);
}

void bridge_transform_object::get_pin(filter_result* out, int kind, IPin** pin) {
  if (filter_ && pin != nullptr) {
    CBasePin* found = nullptr;
    // The filter has one input pin (0) and one output pin (1), so the video and audio kinds lead
    // to the same pins.
    if (kind == PIN_VIDEO_IN || kind == PIN_AUDIO_IN) found = filter_->GetPin(0);
    if (kind == PIN_VIDEO_OUT || kind == PIN_AUDIO_OUT) found = filter_->GetPin(1);
    if (found != nullptr) {
      // The caller gets its own reference and must release it. For an unknown kind *pin stays as
      // it was while the result is still RESULT_OK, so callers have to preset *pin and test it.
      found->AddRef();
      *pin = found;
    }
  }
  set_filter_result(out, RESULT_OK);
}

int bridge_transform_object::get_kind() { return media_->kind(); }

void bridge_transform_object::command(int code, int param, unsigned size, const unsigned char* data) {
  media_->command(code, param, size, data);
}

bridge_render_object::bridge_render_object(event_object* host, std::string load_name, std::string configuration,
                                           std::string module_name, const zelbase::DllInvoker* module)
    : bridge_object(host, std::move(load_name), std::move(configuration), std::move(module_name)),
      module_(module) {}

bridge_render_object::~bridge_render_object() {
  // The filters go first: they call the media object, which unload frees.
  for (auto& filter : filters_) filter.Release();
  // Without an unload export the module keeps its object: it was allocated
  // by the module and only the module may free it.
  if (media_ != nullptr) module_->call<void>("unload", static_cast<media_object*>(media_));
}

bool bridge_render_object::load() {
  media_ = static_cast<render_object*>(module_->call<void*>("load", load_name_.c_str(), configuration_.c_str()));
  return media_ != nullptr;
}

void bridge_render_object::open(filter_result* out, unsigned size, const unsigned char* options) {
  // Unlike the transform object, a refusal by the media object is reported here, and no filter is
  // made yet.
  if (media_ == nullptr || !media_->open(size, options)) {
    set_filter_result(out, RESULT_LOAD_BRIDGE_MODULE, module_name_.c_str());
    return;
  }
  set_filter_result(out, RESULT_OK);
}

void bridge_render_object::join_graph(filter_result* out, IFilterGraph* graph) {
  if (media_ == nullptr) {
    set_filter_result(out, RESULT_LOAD_BRIDGE_MODULE, module_name_.c_str());
    return;
  }
  // All three filters are made before the first is added, so a failing constructor leaves the
  // graph untouched. Calling this again replaces the filters of an earlier call.
  for (int stream = 0; stream < 3; ++stream) {
    HRESULT hr = S_OK;
    filters_[stream] = new bridge_render_filter(media_, stream, &hr);
    if (FAILED(hr)) {
      set_filter_result(out, RESULT_LOAD_BRIDGE_MODULE, module_name_.c_str());
      return;
    }
  }
  // Indexed by stream number: a module named "foo" shows up in the graph as "video_foo",
  // "audio_foo" and "meta_foo".
  static const char* const kPrefixes[3] = {"video_", "audio_", "meta_"};
  for (int stream = 0; stream < 3; ++stream) {
    const std::wstring name = zelbase::to_wide(std::string(kPrefixes[stream]) + module_name_);
    // If the audio filter is refused, the video filter is already in the graph and stays there
    // until leave_graph.
    if (graph == nullptr || FAILED(graph->AddFilter(filters_[stream].get(), name.c_str()))) {
      set_filter_result(out, RESULT_ADD_FILTER, module_name_.c_str());
      return;
    }
  }
  set_filter_result(out, RESULT_OK);
}

void bridge_render_object::leave_graph(filter_result* out, IFilterGraph* graph) {
  // Each slot is tested because join_graph may have stopped before filling all three, or may never
  // have run.
  if (graph != nullptr)
    for (auto& filter : filters_)
      if (filter) graph->RemoveFilter(filter.get());
  set_filter_result(out, RESULT_OK);
}

void bridge_render_object::get_pin(filter_result* out, int kind, IPin** pin) {
  // The meta stream's pin cannot be had through this call: every kind but the two inputs gives -1,
  // which leaves *pin alone and still reports RESULT_OK.
  const int stream = kind == PIN_VIDEO_IN ? 0 : kind == PIN_AUDIO_IN ? 1 : -1;
  if (stream >= 0 && pin != nullptr && filters_[stream]) {
    IPin* found = filters_[stream]->InputPin();
    found->AddRef();
    *pin = found;
  }
  set_filter_result(out, RESULT_OK);
}

int bridge_render_object::get_kind() { return media_ != nullptr ? media_->kind() : 0; }

const stream_format* bridge_render_object::get_video_format() {
  return media_ != nullptr ? media_->get_video_format() : nullptr;
}

const stream_format* bridge_render_object::get_audio_format() {
  return media_ != nullptr ? media_->get_audio_format() : nullptr;
}

void bridge_render_object::command(int code, int param, unsigned size, const unsigned char* data) {
  if (media_ != nullptr) media_->command(code, param, size, data);
}

// Reads the field directly in an object that the module allocated, so engine and module must agree
// on the layout of render_object.
std::uint64_t bridge_render_object::get_counter() { return media_ != nullptr ? media_->counter_ : 0; }
