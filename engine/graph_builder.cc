/*
 * Builds a DirectShow graph from plug-in objects, runs it and reports its events to one owner
 * callback. The calls go in order: create_graph, the loads, connect_graph, run, and at the end
 * stop or teardown. Objects report through notify, which queues on bus_; on_event then either
 * hands the code to the owner or turns it into a pause, seek or rate change. Commands go the other
 * way through post_command to the sinks that load_filter connected. A worker thread watches for
 * the end of the graph and reports it over the same bus. Nothing here clears stopped_ once stop
 * has set it, so a stopped builder does not run again.
 */
#include "engine/graph_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <future>
#include <memory>

#include "common/encoding.h"
#include "common/format.h"
#include "common/text.h"
#include "engine/module_registry.h"
#include "platform/core/sync.h"
#include "platform/core/thread.h"
#include "platform/media/guids.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/option_block.h"

namespace {

filter_result ok() { return make_filter_result(RESULT_OK); }

// The pin kinds that join two objects for one stream: up_kind is asked of the object that
// delivers, down_kind of the one that receives. The name appears only in error texts.
struct stream_names {
  int up_kind;
  int down_kind;
  const char* name;
};

// An unknown stream number leaves *out unset, so callers must test the result before they use it;
// they answer with code 401.
bool names_of(int stream, stream_names* out) {
  switch (stream) {
    case 0: *out = {PIN_VIDEO_OUT, PIN_VIDEO_IN, "video"}; return true;
    case 1: *out = {PIN_AUDIO_OUT, PIN_AUDIO_IN, "audio"}; return true;
    case 2: *out = {PIN_META_OUT, PIN_META_IN, "meta"}; return true;
    default: return false;
  }
}

}  // namespace

// Gives the system's text followed by the code in hex, so E_FAIL ends in "(0x80004005)".
std::string hr_text(HRESULT hr) {
  return zelbase::format("%s(0x%x)", zelbase::system_error_text(hr).c_str(), static_cast<unsigned>(hr));
}

// Finds the pin with zero-based index n among those of direction dir. On an empty return *hr holds
// the reason: the enumeration error, or VFW_E_NOT_FOUND when there are too few pins.
CComPtr<IPin> nth_pin(IBaseFilter* filter, PIN_DIRECTION dir, int n, HRESULT* hr) {
  CComPtr<IEnumPins> pins;
  *hr = filter->EnumPins(&pins);
  if (FAILED(*hr)) return {};
  IPin* pin = nullptr;
  ULONG fetched = 0;
  while (pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
    CComPtr<IPin> held;
    // Attach takes over the reference that Next returned, so a pin that is passed over is released
    // at the end of its round.
    held.Attach(pin);
    PIN_DIRECTION d;
    // The && chain lowers n only for a pin of the wanted direction. With pins in, out, out and n =
    // 1 for outputs, the input leaves n at 1, the first output lowers it to 0 and the second is
    // returned.
    if (SUCCEEDED(held->QueryDirection(&d)) && d == dir && n-- == 0) return held;
  }
  *hr = VFW_E_NOT_FOUND;
  return {};
}

// The bus callback captures this, so the builder must stay at its address while the bus can
// deliver. The stop event is manual-reset and starts unset: once signalled it stays so, and a
// worker that begins its wait late still sees it.
graph_builder::graph_builder(owner_callback owner)
    : owner_(std::move(owner)),
      bus_([this](int code, int param, unsigned size, const unsigned char* data) {
        on_event(code, param, size, data);
      }),
      worker_stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      user_agent_("ZARN/1.4.40"),
      model_("KVR1") {}

// The handle is closed last because teardown still signals it and the worker waits on it.
graph_builder::~graph_builder() {
  teardown();
  CloseHandle(worker_stop_);
}

void graph_builder::end_worker() {
  // Signalled before the join, so a worker in its wait wakes at once instead of after up to a
  // second.
  SetEvent(worker_stop_);
  if (!worker_.joinable()) return;
  if (worker_.get_id() == std::this_thread::get_id())
    worker_.detach();  // destroyed from its own callback: it ends right after
  else
    worker_.join();
}

// load_filter passes these on when it creates an object, so they must be set before loading;
// objects that exist already are not told.
void graph_builder::set_identity(const std::string& user_agent, const std::string& model) {
  user_agent_ = user_agent;
  model_ = model;
}

// Waits up to 100 ms for a state change to finish. False means there is no graph or the query
// failed, and *state is then untouched.
bool graph_builder::read_state(FILTER_STATE* state) {
  if (!control_) return false;
  OAFilterState s = 0;
  if (FAILED(control_->GetState(100, &s))) return false;
  *state = static_cast<FILTER_STATE>(s);
  return true;
}

void graph_builder::call_owner(int code, int param, unsigned size, const unsigned char* data) {
  // Calling an empty std::function would throw, so a builder without an owner drops its reports.
  if (owner_) owner_(code, param, size, data);
}

filter_result graph_builder::create_graph() {
  FILTER_STATE state;
  // A graph that is paused or running, or whose state cannot be read, is kept and counts as
  // success; a stopped one is replaced.
  if (control_ && (!read_state(&state) || state != State_Stopped)) return ok();
  CComPtr<IGraphBuilder> graph;
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph));
  if (FAILED(hr)) return make_filter_result(RESULT_CREATE_INSTANCE, ("IGraphBuilder:" + hr_text(hr)).c_str());
  CComPtr<IMediaControl> control;
  hr = graph.QueryInterface(IID_IMediaControl, &control);
  if (FAILED(hr)) return make_filter_result(RESULT_CREATE_INSTANCE, ("IMediaControl:" + hr_text(hr)).c_str());
  CComPtr<IMediaEvent> events;
  hr = graph.QueryInterface(IID_IMediaEvent, &events);
  if (FAILED(hr)) return make_filter_result(RESULT_CREATE_INSTANCE, ("IMediaEvent:" + hr_text(hr)).c_str());
  // The members change only after all three interfaces were obtained, so a failure above leaves
  // the earlier graph as it was. It also means graph_ and control_ are set together.
  graph_ = std::move(graph);
  control_ = std::move(control);
  events_ = std::move(events);
  return ok();
}

// Copies the caller's options and adds the stored texts, each as a four-byte tag, a two-byte
// length with the low byte first, and the characters. A channel text "ab12" adds ten bytes: chid,
// 04 00, ab12. An empty text adds no entry at all.
std::vector<std::uint8_t> graph_builder::with_graph_texts(unsigned size, const unsigned char* options) const {
  // Null options count as zero bytes whatever size says.
  std::vector<std::uint8_t> block(options, options + (options != nullptr ? size : 0));
  auto append = [&block](const char* tag, const std::string& text) {
    const std::uint16_t length = static_cast<std::uint16_t>(text.size());
    block.insert(block.end(), tag, tag + 4);
    block.push_back(static_cast<std::uint8_t>(length & 0xFF));
    block.push_back(static_cast<std::uint8_t>(length >> 8));
    block.insert(block.end(), text.begin(), text.begin() + length);
  };
  if (!channel_text_.empty()) append("chid", channel_text_);
  if (!rcrp_text_.empty()) append("rcrp", rcrp_text_);
  return block;
}

// When open fails, *where still receives the object, because it exists and is already connected to
// the bus; the caller must keep it for release. Only a failed creation gives null.
filter_result graph_builder::load_filter(const std::string& module_name, unsigned size,
                                         const unsigned char* options, filter_object** where) {
  filter_object* object = module_registry::instance().create_object(module_name, this, user_agent_, model_);
  if (object == nullptr) {
    std::printf("[load-filter] failed to create: %s\n", module_name.c_str());
    std::fflush(stdout);
    if (where != nullptr) *where = nullptr;
    return make_filter_result(RESULT_CREATE_FILTER_OBJECT, module_name.c_str());
  }
  if (where != nullptr) *where = object;
  // The sink holds a plain pointer to the object, which is why teardown disconnects the bus before
  // it releases objects.
  bus_.connect([object](int code, int param, unsigned n, const unsigned char* data) {
    object->command(code, param, n, data);
  });
  std::vector<std::uint8_t> block = with_graph_texts(size, options);
  filter_result result = ok();
  object->open(&result, static_cast<unsigned>(block.size()), block.empty() ? nullptr : block.data());
  return result;
}

filter_result graph_builder::load_renderer(const std::string& module_name, unsigned size,
                                           const unsigned char* options) {
  filter_object* object = nullptr;
  filter_result result = load_filter(module_name, size, options, &object);
  if (result.code == RESULT_OK) {
    // Load order matters later: it decides which tee output a renderer gets and whose format
    // first_video_format and first_audio_format return.
    renderers_.push_back(object);
  } else if (object != nullptr) {
    failed_.push_back(object);  // kept for teardown, which destroys what was made
  }
  return result;
}

// Joins one stream between two objects that are already in the graph. An error from get_pin is
// passed on with the object's own code.
filter_result graph_builder::connect_stream(filter_object* downstream, filter_object* upstream, int stream) {
  stream_names names;
  if (!names_of(stream, &names)) return make_filter_result(401);
  filter_result result = ok();
  CComPtr<IPin> out, in;
  upstream->get_pin(&result, names.up_kind, &out);
  if (result.code != RESULT_OK) return result;
  downstream->get_pin(&result, names.down_kind, &in);
  if (result.code != RESULT_OK) return result;
  // Success without a pin means that side does not have this stream; the connection is skipped and
  // is no error.
  if (!out || !in) return ok();
  const HRESULT hr = graph_->Connect(out, in);
  if (FAILED(hr))
    return make_filter_result(RESULT_CONNECT_FILTER, zelbase::format("%s: %s", names.name, hr_text(hr).c_str()).c_str());
  return ok();
}

// A single renderer is connected directly. With several, video and audio are split by one tee
// filter, while each renderer asks the upstream object for its own meta pin.
filter_result graph_builder::connect_to_renderers(filter_object* upstream, int stream) {
  if (renderers_.size() == 1) return connect_stream(renderers_[0], upstream, stream);
  if (stream == 2) {
    // The results are dropped, so one renderer without a working meta connection does not fail the
    // rest.
    for (filter_object* renderer : renderers_) connect_stream(renderer, upstream, stream);
    return ok();
  }
  stream_names names;
  if (!names_of(stream, &names)) return make_filter_result(401);
  // The step text must hold two %s: the stream name comes first, then the error text.
  auto fail = [&names](const char* step, HRESULT hr) {
    return make_filter_result(RESULT_CONNECT_FILTER, zelbase::format(step, names.name, hr_text(hr).c_str()).c_str());
  };
  filter_result result = ok();
  CComPtr<IPin> out;
  upstream->get_pin(&result, names.up_kind, &out);
  if (result.code != RESULT_OK || !out) return result;
  CComPtr<IBaseFilter> tee;
  HRESULT hr = CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&tee));
  if (SUCCEEDED(hr)) hr = graph_->AddFilter(tee, L"I-Pin Tee Filter");
  if (FAILED(hr)) return fail("%s InfTee: %s", hr);
  CComPtr<IPin> tee_in = nth_pin(tee, PINDIR_INPUT, 0, &hr);
  if (!tee_in) return fail("%s InfTee In Pin:%s", hr);
  hr = graph_->Connect(out, tee_in);
  if (FAILED(hr)) return fail("connect %s to InfTee In Pin:%s", hr);
  for (std::size_t i = 0; i < renderers_.size(); ++i) {
    // The tee adds an output when its free one gets connected, so the pin is looked up within the
    // round: with two renderers, output 1 appears after output 0 was connected.
    CComPtr<IPin> tee_out = nth_pin(tee, PINDIR_OUTPUT, static_cast<int>(i), &hr);
    if (!tee_out) return fail("%s InfTee Out Pin:%s", hr);
    CComPtr<IPin> in;
    renderers_[i]->get_pin(&result, names.down_kind, &in);
    if (result.code != RESULT_OK) return result;
    if (!in) continue;
    hr = graph_->Connect(tee_out, in);
    if (FAILED(hr)) return fail("connect %s from InfTee: %s", hr);
  }
  return ok();
}

// Objects join the graph before their pins are connected, since the graph connects pins of filters
// it holds. The first error ends the work, and what has joined by then stays for teardown.
filter_result graph_builder::connect_graph() {
  filter_result result = ok();
  if (source_ == nullptr || !graph_) return make_filter_result(RESULT_EMPTY_INSTANCE);
  source_->join_graph(&result, graph_);
  if (result.code != RESULT_OK) return result;
  for (filter_object* renderer : renderers_) {
    renderer->join_graph(&result, graph_);
    if (result.code != RESULT_OK) return result;
  }
  struct chain {
    const stream_format* format;
    std::vector<filter_object*>* objects;
    int stream;
  };
  const chain chains[] = {{source_->get_video_format(), &video_chain_, 0},
                          {source_->get_audio_format(), &audio_chain_, 1}};
  for (const chain& c : chains) {
    // Without a format the stream is left out entirely, and the objects of its chain do not join
    // the graph either.
    if (c.format == nullptr || c.format->format_id == 0) continue;
    // Moves along the chain: with objects A and B the links are source to A, A to B, then B to the
    // renderers. An empty chain links the source straight to the renderers.
    filter_object* upstream = source_;
    for (filter_object* object : *c.objects) {
      object->join_graph(&result, graph_);
      if (result.code != RESULT_OK) return result;
      result = connect_stream(object, upstream, c.stream);
      if (result.code != RESULT_OK) return result;
      upstream = object;
    }
    result = connect_to_renderers(upstream, c.stream);
    if (result.code != RESULT_OK) return result;
  }
  result = connect_to_renderers(source_, 2);
  if (result.code != RESULT_OK) return result;
  // Comes after the meta stream too, so that a renderer is asked to prune only when its
  // connections are final.
  for (filter_object* renderer : renderers_) renderer->prune_graph(graph_);
  return ok();
}

// A graph already paused or running is left alone and reported as success, so this does not resume
// a pause.
filter_result graph_builder::run() {
  FILTER_STATE state;
  if (control_) {
    if (!read_state(&state)) return make_filter_result(RESULT_GET_STATUS);
    if (state != State_Stopped) return ok();
  }
  if (stopped_) return make_filter_result(RESULT_START_GRAPH, "stopped");
  CComPtr<IMediaFilter> filter;
  CComPtr<IReferenceClock> clock;
  // The test of graph_ also covers control_, which is used below, because the two are set and
  // released together.
  if (!graph_ || FAILED(graph_.QueryInterface(IID_IMediaFilter, &filter)) ||
      FAILED(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_ALL, IID_IReferenceClock,
                              reinterpret_cast<void**>(&clock))) ||
      FAILED(filter->SetSyncSource(clock)))
    return make_filter_result(RESULT_SET_SYSTEM_CLOCK);
  const HRESULT hr = control_->Run();
  if (FAILED(hr)) return make_filter_result(RESULT_START_GRAPH, hr_text(hr).c_str());
  bus_.start();
  // Assigning to a std::thread that is still joinable ends the process, hence the test.
  if (!worker_.joinable()) worker_ = std::thread(&graph_builder::event_loop, this);
  return ok();
}

filter_result graph_builder::resume() {
  FILTER_STATE state;
  // A stopped graph is not restarted from here; only a paused one, or one whose state cannot be
  // read, gets Run.
  if (read_state(&state) && (state == State_Stopped || state == State_Running)) return ok();
  if (!control_) return make_filter_result(RESULT_RESUME_GRAPH);
  const HRESULT hr = control_->Run();
  if (FAILED(hr)) return make_filter_result(RESULT_RESUME_GRAPH, hr_text(hr).c_str());
  return ok();
}

filter_result graph_builder::pause() {
  FILTER_STATE state;
  // Having no graph, an unreadable state or a graph that is not running counts as success with
  // nothing done.
  if (!read_state(&state) || state != State_Running) return ok();
  const HRESULT hr = control_->Pause();
  if (FAILED(hr)) return make_filter_result(RESULT_PAUSE_GRAPH, hr_text(hr).c_str());
  return ok();
}

filter_result graph_builder::stop() {
  // The exchange lets one caller do the full stop; later or simultaneous callers only stop the
  // bus.
  if (stopped_.exchange(true)) {
    bus_.stop();
    return ok();
  }
  // stopped_ is already true here, so the worker woken by this event finds it set and leaves its
  // loop.
  SetEvent(worker_stop_);
  FILTER_STATE state;
  HRESULT hr = S_OK;
  if (read_state(&state) && (state == State_Paused || state == State_Running)) hr = control_->Stop();
  // The bus after the filters: a unit delivered while they stopped (the
  // last frame of a talk reaching the relay) has its notification told,
  // not left queued for a start that never comes.
  bus_.stop();
  if (FAILED(hr)) return make_filter_result(RESULT_STOP_GRAPH, hr_text(hr).c_str());
  return ok();
}

// Gives 0 without a graph, 1 stopped, 2 paused, 3 running, and 4 when the state cannot be read.
int graph_builder::get_state() {
  if (!control_) return 0;
  FILTER_STATE state;
  if (!read_state(&state)) return 4;
  switch (state) {
    case State_Stopped: return 1;
    case State_Paused: return 2;
    case State_Running: return 3;
    default: return 4;
  }
}

// The body of worker_. It ends on a stop, on the end of the stream, or when the graph is neither
// paused nor running.
void graph_builder::event_loop() {
  platform::set_thread_name("zarn2-graph-evt");
  OAEVENT handle = 0;
  if (!events_ || FAILED(events_->GetEventHandle(&handle)) || stopped_) return;
  const HANDLE waits[2] = {reinterpret_cast<HANDLE>(handle), worker_stop_};
  while (control_) {
    FILTER_STATE state;
    if (!read_state(&state) || (state != State_Paused && state != State_Running)) return;
    // The order in waits counts: WAIT_OBJECT_0 means graph events, while the stop event and the
    // timeout both fall through to the stopped_ test. The timeout makes the loop read the graph's
    // state again at least about once a second.
    if (WaitForMultipleObjects(2, waits, FALSE, 1000) == WAIT_OBJECT_0) {
      long code = 0;
      LONG_PTR p1 = 0, p2 = 0;
      // Takes every waiting event with a timeout of 0, since one signal can stand for several.
      while (events_->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        // The parameters may own memory and are not used below, so they are freed before the code
        // is looked at.
        events_->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT) {
          // Through the bus, so the owner hears of the end only after what
          // the filters notified before it (a source's connected and
          // started come before its stream's end).
          const int end = code == EC_COMPLETE ? EVENT_GRAPH_COMPLETE : EVENT_GRAPH_ABORT;
          bus_.post_call([this, end] { call_owner(end, 0, 0, nullptr); });
          return;
        }
      }
    }
    if (stopped_) return;
  }
}

// Takes the pointer by reference and clears it, so a second release does nothing. The object
// leaves the graph first, while both still exist.
void graph_builder::release_object(filter_object*& object) {
  if (object == nullptr) return;
  filter_result result = ok();
  object->leave_graph(&result, graph_);
  module_registry::instance().release_object(object);
  object = nullptr;
}

filter_result graph_builder::teardown() {
  stop();
  // The event worker reads events_ and control_ until it sees the stop:
  // it must be out of its loop before they are released.
  end_worker();
  if (graph_) {
    // The bus has stopped: no command can reach an object from here on.
    bus_.disconnect_all();
    // Objects go before graph_ is released below, because leave_graph needs it.
    release_object(source_);
    for (auto* list : {&audio_chain_, &video_chain_, &renderers_, &failed_}) {
      for (filter_object*& object : *list) release_object(object);
      list->clear();
    }
  }
  events_.Release();
  control_.Release();
  graph_.Release();
  return ok();
}

const stream_format* graph_builder::first_video_format() {
  for (filter_object* renderer : renderers_)
    if (const stream_format* f = renderer->get_video_format()) return f;
  return nullptr;
}

const stream_format* graph_builder::first_audio_format() {
  for (filter_object* renderer : renderers_)
    if (const stream_format* f = renderer->get_audio_format()) return f;
  return nullptr;
}

// Queues a command for the objects, or hands it to them on the caller's thread when the bus has
// not been started.
void graph_builder::post_command(int code, int param, unsigned size, const unsigned char* data) {
  // Before the first run the bus has no dispatcher, and the run starts the
  // streaming threads before it: a switch posted now would reach the
  // objects after the first samples went through them (an encoder's first
  // frame sent unreported). Nothing streams yet, so they take it now.
  if (!stopped_ && !bus_.running()) return bus_.deliver_now(code, param, size, data);
  bus_.post(size, code, param, data, false);
}

// Queues a marker behind what is already waiting and waits for it, so the earlier entries have
// been handled when it runs.
bool graph_builder::bus_delivered(std::chrono::steady_clock::time_point deadline) {
  if (!bus_.running()) return false;
  // Shared with the call: a bus that is stopped or cleared before it runs
  // frees it, which ends the wait as well.
  auto reached = std::make_shared<std::promise<void>>();
  std::future<void> done = reached->get_future();
  bus_.post_call([reached] { reached->set_value(); });
  return done.wait_until(deadline) == std::future_status::ready;
}

// One deadline covers all three steps. With 500 ms and 120 ms spent on the first wait, the source
// is given about 380 ms, and the second wait gets what is left after that.
bool graph_builder::finish_talk(std::chrono::milliseconds longest) {
  const auto deadline = std::chrono::steady_clock::now() + longest;
  if (!bus_delivered(deadline)) return false;
  if (source_ != nullptr) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Called directly instead of posted, so the second marker is queued after whatever the source
    // notified during this call. The remaining time is held at 0 or more in case the deadline has
    // just passed.
    source_->command(COMMAND_END_TALK, static_cast<int>(std::max<std::int64_t>(left.count(), 0)), 0, nullptr);
  }
  return bus_delivered(deadline);
}

bool graph_builder::set_frame_key(const std::string& hex_key) {
  // Allows two hex digits for each key byte: a 16-byte key_type would accept 32 characters and
  // refuse 33.
  if (hex_key.size() > 2 * sizeof(zelbase::frame_cipher::key_type)) {
    frame_cipher_.set_key("");
    return false;
  }
  frame_cipher_.set_key(hex_key);
  return true;
}

int graph_builder::decrypt_frame_header(unsigned char* data, unsigned size) {
  return static_cast<int>(frame_cipher_.decrypt_header(data, size));
}

// Only stores the text; with_graph_texts adds it to the options of objects loaded afterwards. Null
// data gives an empty text, and other codes are ignored.
void graph_builder::set_text(int code, int, unsigned size, const unsigned char* data) {
  const std::string text(reinterpret_cast<const char*>(data), data != nullptr ? size : 0);
  if (code == TEXT_CHANNEL) {
    channel_text_ = text;
    info_text_ = text;
  } else if (code == TEXT_RCRP) {
    rcrp_text_ = text;
  }
}

void graph_builder::notify(int code, int param, unsigned size, const unsigned char* data) {
  bus_.post(size, code, param, data, true);
}

// Reads eight date digits, a T and six time digits as local time and returns seconds since the
// epoch, or 0 for anything else. A fraction is cut off: T093005.5 gives 9 hours, 30 minutes, 5
// seconds.
std::int64_t graph_builder::parse_range_time(const std::string& text) {
  const std::size_t t = text.find('T');
  if (t == std::string::npos) return 0;
  const std::string clock = text.substr(t + 1);
  if (t != 8 || clock.size() <= 5) return 0;
  const std::string whole = text.substr(0, text.find('.'));
  if (whole.size() != 15) return 0;
  // Leaves only digits around the T, so the std::stoi calls below cannot throw.
  for (std::size_t i = 0; i < whole.size(); ++i)
    if (i != 8 && (whole[i] < '0' || whole[i] > '9')) return 0;
  auto num = [&whole](std::size_t at, std::size_t n) { return std::stoi(whole.substr(at, n)); };
  std::tm tm{};
  tm.tm_year = num(0, 4) - 1900;
  tm.tm_mon = num(4, 2) - 1;
  tm.tm_mday = num(6, 2);
  tm.tm_hour = num(9, 2);
  tm.tm_min = num(11, 2);
  tm.tm_sec = num(13, 2);
  // Lets mktime work out whether daylight saving time applies.
  tm.tm_isdst = -1;
  if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
    return 0;
  const std::time_t seconds = std::mktime(&tm);
  return seconds == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(seconds);
}

// Runs for what the bus delivers to the builder. Seek and rate codes need a graph that offers
// IMediaSeeking and a payload of the expected size; otherwise they are dropped.
void graph_builder::on_event(int code, int param, unsigned size, const unsigned char* data) {
  if ((code >= 1000 && code <= 1004) || code == 5001) return call_owner(code, param, size, data);
  switch (code) {
    case 3100: resume(); return;
    case 3101: pause(); return;
    case 3102:
      stop();
      call_owner(EVENT_GRAPH_COMPLETE, param, size, data);
      return;
    default: break;
  }
  CComPtr<IMediaSeeking> seeking;
  if (!graph_ || FAILED(graph_.QueryInterface(IID_IMediaSeeking, &seeking))) return;
  if (code == 3110 && size == 4 && data != nullptr) {
    float seconds = 0;
    std::memcpy(&seconds, data, 4);
    // Seconds become units of 100 ns, so 2.5 gives 25000000. Going through double keeps digits
    // that a float product would lose.
    LONGLONG position = static_cast<LONGLONG>(static_cast<double>(seconds) * 10000000.0);
    seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  } else if (code == 3111 && size > 0 && data != nullptr) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t dash = text.find('-');
    LONGLONG start = parse_range_time(text.substr(0, dash));
    // With no dash the whole text is the start; an end of 0 leaves the stop position unchanged.
    LONGLONG end = dash == std::string::npos ? 0 : parse_range_time(text.substr(dash + 1));
    if (start == 0 && end == 0) return;
    seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, end != 0 ? &end : nullptr,
                          end != 0 ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning);
  } else if (code == 3120 && size == 8 && data != nullptr) {
    double rate = 0;
    std::memcpy(&rate, data, 8);
    double current = 0;
    // Returning early spares a needless pause when the rate is already set.
    if (SUCCEEDED(seeking->GetRate(&current)) && current == rate) return;
    FILTER_STATE state;
    // A running graph is paused before its rate changes and is not resumed here; code 3100 does
    // that.
    if (!read_state(&state) || state != State_Paused) pause();
    seeking->SetRate(rate);
  }
}
