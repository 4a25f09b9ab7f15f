/*
 * Builds a playing chain by hand: the adapter library yields a factory, the factory a source, and
 * the source's pins are wired to recording renderers in a filter graph. The calls build on each
 * other: open comes first, build_graph joins the source to a new graph, and run needs the media
 * control fetched there. A failure in the constructor shows only through loaded(), so check that
 * before using the source.
 */
#include "outside/wembry/tests/glasko_session.h"

#include "platform/core/module.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/option_block.h"

glasko_session::glasko_session(const std::string& config_text) {
  HMODULE glasko = LoadLibraryA("Glasko.dll");
  if (glasko == nullptr) return;
  auto load = reinterpret_cast<load_fn>(GetProcAddress(glasko, "load"));
  if (load == nullptr) return;
  factory_ = static_cast<filter_factory*>(load("Wembry.dll", config_text.c_str()));
  if (factory_ == nullptr) return;
  factory_->set_strings("ZARN/1.4.40", "KVR1");
  source_ = factory_->create(&host_);
}

// Order matters: the graph stops first, a joined source leaves it while it still exists, and the
// filters and graph are released before the source and then the factory that destroys it.
glasko_session::~glasko_session() {
  stop();
  filter_result result{};
  if (joined_) source_->leave_graph(&result, graph_);
  control_.Release();
  video_filter_.Release();
  audio_filter_.Release();
  graph_.Release();
  if (source_ != nullptr) factory_->destroy(source_);
  delete factory_;
}

filter_result glasko_session::open(const std::string& url, int receive_timeout_ms, int buffering_ms) {
  option_writer options;
  options.add_int("scpc", 2);
  options.add_text("scu1", url);
  options.add_int("scrt", receive_timeout_ms);
  options.add_int("scbt", buffering_ms);
  options.add_int("scct", 15000);
  options.add_text("sck1", "halvex");
  options.add_text("sck2", "channel-key");
  filter_result result{};
  source_->open(&result, options.size(), options.data());
  return result;
}

// The caller's keep holds the reference that keeps the renderer alive; *renderer is a plain
// pointer, good only as long as keep.
bool glasko_session::connect_pin(int kind, const GUID& major, recording_renderer** renderer,
                                 CComPtr<IBaseFilter>& keep) {
  filter_result result{};
  CComPtr<IPin> out;
  source_->get_pin(&result, kind, &out);
  // *renderer stays null here, so a true result does not promise that video() or audio() is set.
  if (!out) return true;  // no such stream
  *renderer = new recording_renderer(major);
  (*renderer)->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&keep));
  return graph_->AddFilter(keep, kind == PIN_VIDEO_OUT ? L"video counter" : L"audio counter") == S_OK &&
         graph_->Connect(out, (*renderer)->InputPin()) == S_OK;
}

bool glasko_session::build_graph() {
  if (CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                       reinterpret_cast<void**>(&graph_)) != S_OK)
    return false;
  filter_result result{};
  source_->join_graph(&result, graph_);
  if (result.code != 0) return false;
  // Set only after a join that worked, so the destructor does not ask a source to leave a graph it
  // never joined.
  joined_ = true;
  graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_));
  return connect_pin(PIN_VIDEO_OUT, MEDIATYPE_Video, &video_, video_filter_) &&
         connect_pin(PIN_AUDIO_OUT, MEDIATYPE_Audio, &audio_, audio_filter_);
}

bool glasko_session::run() { return control_ && SUCCEEDED(control_->Run()); }

bool glasko_session::wait_for_completion(int ms) {
  CComPtr<IMediaEvent> events;
  if (!graph_ || graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)) != S_OK) return false;
  long code = 0;
  // A graph that ended by an abort or an error gives another code and counts as false, as does a
  // time-out.
  return events->WaitForCompletion(ms, &code) == S_OK && code == EC_COMPLETE;
}

void glasko_session::stop() {
  if (control_) control_->Stop();
}

void glasko_session::send(const std::string& message) {
  source_->command(COMMAND_SEND_RELAY_MESSAGE, 0, static_cast<unsigned>(message.size()),
                   reinterpret_cast<const unsigned char*>(message.data()));
}
