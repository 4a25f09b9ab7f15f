/*
 * Follows one graph through its life: open keeps the option bytes, join_graph builds the
 * renderers, with the same options for the video and meta filters, and adds them to the graph, and
 * prune_graph and leave_graph take them out again. open has to come before join_graph for the
 * options to have an effect. The video pointer doubles as a state flag: commands and pin requests
 * test it and do nothing once it is null.
 */
#include "plugins/video_renderer/velloc.h"

#include "platform/media/guids.h"
#include "plugins/source_media_types/media_type_builders.h"
#include "plugins/interface/codes.h"
#include "plugins/video_renderer/pin_search.h"
#include "plugins/video_renderer/video_format.h"

namespace {

// Takes the first input pin (index 0). When none is found *pin is left as it was, so the caller
// must preset it. The pin is not released here; it goes to the caller as found.
void give_input_pin(IBaseFilter* filter, IPin** pin) {
  if (filter == nullptr || pin == nullptr) return;
  IPin* found = nullptr;
  if (SUCCEEDED(find_pin_by_direction(filter, PINDIR_INPUT, 0, &found)) && found != nullptr) *pin = found;
}

// Only S_OK counts as connected; another success code means no. The pin is released at once
// because only the answer is needed.
bool connected(IBaseFilter* filter) {
  IPin* pin = nullptr;
  const HRESULT hr = find_connected_pin(filter, PINDIR_INPUT, &pin);
  if (pin != nullptr) pin->Release();
  return hr == S_OK;
}

}  // namespace

Velloc::Velloc(event_object* host) : filter_object(host) {}

Velloc::~Velloc() = default;

void Velloc::open(filter_result* out, unsigned size, const unsigned char* options) {
  // The bytes are copied, since join_graph reads them after this call has returned. A null pointer
  // drops the options of an earlier open, whatever size says.
  if (options != nullptr)
    options_.assign(options, options + size);
  else
    options_.clear();
  set_filter_result(out, RESULT_OK);
}

void Velloc::join_graph(filter_result* out, IFilterGraph* graph) {
  if (graph == nullptr) {
    set_filter_result(out, RESULT_CREATE_BRIDGE_FILTER, "video render");
    return;
  }
  const unsigned char* options = options_.empty() ? nullptr : options_.data();
  const auto options_size = static_cast<unsigned>(options_.size());
  HRESULT hr = S_OK;
  // A constructor cannot return a result, so the filter reports failure through hr, which has to
  // be S_OK beforehand.
  video_ = new video_render_filter(nullptr, &hr, options, options_size, host_);
  if (FAILED(hr) || FAILED(graph->AddFilter(video_.get(), L"video Pendra"))) {
    video_.Release();
    set_filter_result(out, RESULT_CREATE_BRIDGE_FILTER, "video render");
    return;
  }
  // Without an audio renderer the object goes on; pin kind 1 then has none.
  if (SUCCEEDED(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                 reinterpret_cast<void**>(&audio_))) &&
      audio_ && FAILED(graph->AddFilter(audio_.get(), L"Audio Pendra"))) {
    // Only a renderer that was created but refused by the graph ends the join here; a failed
    // creation leaves audio_ null and falls through.
    audio_.Release();
    set_filter_result(out, RESULT_CREATE_BRIDGE_FILTER, "audio render");
    return;
  }
  hr = S_OK;
  meta_ = new meta_render_filter(nullptr, &hr, options, options_size, host_);
  if (FAILED(hr) || FAILED(graph->AddFilter(meta_.get(), L"Meta Pendra"))) {
    meta_.Release();
    set_filter_result(out, RESULT_CREATE_BRIDGE_FILTER, "meta render");
    return;
  }
  set_filter_result(out, RESULT_OK);
}

// The video filter is forgotten once it leaves the graph, so a command
// that arrives later finds no filter.
void Velloc::leave_graph(filter_result* out, IFilterGraph* graph) {
  if (video_) {
    video_->OnStopStreaming();
    if (graph != nullptr) graph->RemoveFilter(video_.get());
    video_.Release();
  }
  if (audio_ && graph != nullptr) graph->RemoveFilter(audio_.get());
  if (meta_ && graph != nullptr) graph->RemoveFilter(meta_.get());
  set_filter_result(out, RESULT_OK);
}

// The result is RESULT_OK even for an unknown kind or an absent filter, so only the pin tells the
// caller whether one was found.
void Velloc::get_pin(filter_result* out, int kind, IPin** pin) {
  if (kind == PIN_VIDEO_IN) give_input_pin(video_.get(), pin);
  if (kind == PIN_AUDIO_IN) give_input_pin(audio_.get(), pin);
  if (kind == PIN_META_IN) give_input_pin(meta_.get(), pin);
  set_filter_result(out, RESULT_OK);
}

// Unconnected renderers leave the graph: they would wait for an end of
// stream that never comes.
void Velloc::prune_graph(IFilterGraph* graph) {
  if (graph == nullptr) return;
  if (video_ && !connected(video_.get())) {
    // Removal comes before Release: the call needs the pointer, which Release sets to null.
    graph->RemoveFilter(video_.get());
    video_.Release();
  }
  if (audio_ && !connected(audio_.get())) graph->RemoveFilter(audio_.get());
  if (meta_ && !connected(meta_.get())) graph->RemoveFilter(meta_.get());
}

void Velloc::command(int code, int, unsigned size, const unsigned char* data) {
  if (code == EVENT_VIDEO_SIZE) {
    if (!video_) return;
    // A short payload yields zeros, which set_video_size refuses: four bytes holding 640 give 640
    // x 0, and the old size stays.
    const velloc::video_size_command c = velloc::read_video_size(data, size);
    video_->set_video_size(c.width, c.height, c.rotation);
  } else if (code == COMMAND_VIDEO_DECODED_EVENT) {
    // An empty payload reads as 0 and turns the frame reports off.
    const std::uint8_t on = size != 0 && data != nullptr ? data[0] : 0;
    if (video_) video_->set_frame_event(on);
  }
}
