/*
 * Links an outside source library to the host's filter graph. open loads the library from the
 * plug-in's own folder, hands it the settings of an option block and connects the source.
 * join_graph then adds the filter to the graph and takes its pins, which get_pin gives out. The
 * codec queries translate the format ids of the library's tracks into the host's codec numbers.
 * filter_ is null before open and after a failed one, and methods test it before they use the
 * library.
 */
#include "plugins/adapter_source/glasko.h"

#include <cstring>

#include "common/format.h"
#include "platform/core/module.h"
#include "plugins/adapter_source/glasko_pins.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/module_codec.h"
#include "plugins/interface/option_block.h"

namespace {

// The folder of this plug-in's own file, where the outside library lies.
std::string own_folder() {
  // Its address lies inside this module, which is how the platform finds the file the plug-in was
  // loaded from.
  static const int anchor = 0;
  return platform::folder_of(platform::module_path_of(&anchor));
}

std::string text_of(const option_entry& entry) {
  return std::string(reinterpret_cast<const char*>(entry.value.data()), entry.value.size());
}

// A 4-byte integer entry; other lengths leave the value as it was.
void read_int(const option_entry& entry, int* value) {
  if (entry.value.size() != 4) return;
  // Copied rather than cast, since the bytes of an entry need not be aligned for an integer.
  std::int32_t v;
  std::memcpy(&v, entry.value.data(), 4);
  *value = v;
}

}  // namespace

filter_object* Glasko_factory::create(event_object* host) {
  return new Glasko(host, name(), text(), user_agent(), model());
}

// agent_ becomes "agent(model)". model4_ is set for models that begin with "KVR4"; a shorter name
// such as "KVR" just compares unequal.
Glasko::Glasko(event_object* host, const std::string& library_name, const std::string& config_text,
               const std::string& user_agent, const std::string& model)
    : filter_object(host),
      library_name_(library_name),
      config_text_(config_text),
      agent_(zelbase::format("%s(%s)", user_agent.c_str(), model.c_str())),
      model4_(model.compare(0, 4, "KVR4") == 0) {}

// The pins go first, so the filter's own reference is the last one given up here.
Glasko::~Glasko() {
  video_pin_.Release();
  audio_pin_.Release();
  filter_ref_.Release();
}

void Glasko::open(filter_result* out, unsigned size, const unsigned char* options) {
  int code = open_source(size, options);
  if (code != RESULT_OK) {
    filter_ref_.Release();  // closes the library object
    // filter_ is a plain pointer beside the counted filter_ref_ and would dangle after the
    // release; null tells the other methods that no source is open.
    filter_ = nullptr;
    // The general code 1 becomes the load error, while more specific codes reach the host
    // unchanged.
    if (code == 1) code = RESULT_LOAD_SOURCE;
  }
  set_filter_result(out, code);
}

int Glasko::open_source(unsigned size, const unsigned char* options) {
  const std::string path = own_folder() + "/" + library_name_;
  HRESULT hr = S_OK;
  filter_ = new Glasko_filter(host_, model4_, &hr);
  filter_ref_ = filter_;
  // Must come before library() is used below, as the settings go straight into the loaded library.
  int code = filter_->load_library(path);
  if (code != RESULT_OK) return code;

  ISourceLoader* library = filter_->library();
  Glasko_options settings;
  const auto entries = parse_option_block(options, size);
  // A block that cannot be parsed is no error here: the source is connected with the default
  // settings.
  if (entries) {
    // Channel, URL, address and port go to the library at once; the keys and times are collected
    // for connect_source. Unknown entries are skipped, and of repeated ones in settings the last
    // valid one counts.
    for (const option_entry& e : *entries) {
      if (e.is("chid")) library->set_channel(text_of(e).c_str());
      else if (e.is("scu1")) library->set_url(text_of(e).c_str());
      else if (e.is("sca1")) library->set_address(text_of(e).c_str());
      else if (e.is("scp1") && e.value.size() == 4) {
        // The size is tested in the condition above because read_int would leave 0 for a wrong
        // length, and that 0 would then be set as the port.
        int port = 0;
        read_int(e, &port);
        library->set_port(port);
      } else if (e.is("sck1")) settings.key1 = text_of(e);
      else if (e.is("sck2")) settings.key2 = text_of(e);
      else if (e.is("scbt")) read_int(e, &settings.buffering_ms);
      else if (e.is("scct")) read_int(e, &settings.connect_timeout_ms);
      else if (e.is("scrt")) read_int(e, &settings.receive_timeout_ms);
    }
  }
  return filter_->connect_source(settings, agent_, config_text_);
}

void Glasko::join_graph(filter_result* out, IFilterGraph* graph) {
  if (filter_ == nullptr || graph == nullptr) {
    set_filter_result(out, RESULT_LOAD_SOURCE);
    return;
  }
  if (FAILED(graph->AddFilter(filter_, L"Source Loader"))) {
    set_filter_result(out, RESULT_ADD_FILTER, "Source Loader");
    return;
  }
  // Taken only once the filter is in the graph, so a failed join hands out no new pins.
  video_pin_ = filter_->video_pin();
  audio_pin_ = filter_->audio_pin();
  set_filter_result(out, RESULT_OK);
}

void Glasko::leave_graph(filter_result* out, IFilterGraph* graph) {
  if (filter_ != nullptr && graph != nullptr) graph->RemoveFilter(filter_);
  set_filter_result(out, RESULT_OK);
}

// The caller gets a reference of its own and must release it. The result is OK even without a pin:
// before join_graph the pointer is null, and for an unknown kind it is left untouched, so callers
// should set it to null first.
void Glasko::get_pin(filter_result* out, int kind, IPin** pin) {
  if (pin != nullptr) {
    if (kind == PIN_VIDEO_OUT) {
      *pin = video_pin_.get();
      if (*pin != nullptr) (*pin)->AddRef();
    } else if (kind == PIN_AUDIO_OUT) {
      *pin = audio_pin_.get();
      if (*pin != nullptr) (*pin)->AddRef();
    }
  }
  set_filter_result(out, RESULT_OK);
}

bool Glasko::can_seek() { return filter_ != nullptr && filter_->library()->get_seek_caps() != 0; }

const stream_format* Glasko::first_track(int kind) const {
  if (filter_ == nullptr || filter_->library() == nullptr) return nullptr;
  ISourceLoader* library = filter_->library();
  const int count = library->get_track_count();
  for (int i = 0; i < count; ++i) {
    const stream_format* track = library->get_track(i);
    // Tracks with format id 0 are passed over, so a later track of the same kind can still be
    // chosen.
    if (track != nullptr && track->kind == kind && track->format_id != 0) return track;
  }
  return nullptr;
}

int glasko_video_codec_of(const stream_format& track) {
  switch (track.format_id) {
    case 2001: return CODEC_MJPEG;
    case 2004: return CODEC_MP4V;
    case 2006: return CODEC_H264;
    default: return CODEC_NONE;
  }
}

int glasko_audio_codec_of(const stream_format& track) {
  switch (track.format_id) {
    case 1001: return CODEC_210;
    // One format id stands for two codecs, told apart by sub_id; any other sub_id counts as
    // unknown.
    case 1007: return track.sub_id == 1001 ? CODEC_209 : track.sub_id == 1002 ? CODEC_208 : CODEC_NONE;
    case 1015: return CODEC_SPEEX;
    case 1017:
    case 1018: return CODEC_AAC;
    case 1019: return CODEC_AC3;
    case 1020: return CODEC_AMR_NB;
    case 1023: return CODEC_MPA;
    default: return CODEC_NONE;
  }
}

// CODEC_NONE means either that there is no usable video track or that its format id is not in the
// table.
int Glasko::get_video_codec() {
  const stream_format* track = first_track(STREAM_VIDEO);
  return track != nullptr ? glasko_video_codec_of(*track) : CODEC_NONE;
}

int Glasko::get_audio_codec() {
  const stream_format* track = first_track(STREAM_AUDIO);
  return track != nullptr ? glasko_audio_codec_of(*track) : CODEC_NONE;
}

const stream_format* Glasko::get_video_format() { return first_track(STREAM_VIDEO); }
const stream_format* Glasko::get_audio_format() { return first_track(STREAM_AUDIO); }

void Glasko::prune_graph(IFilterGraph*) {}

// Other commands are dropped without an error, and the second argument is not used.
void Glasko::command(int code, int, unsigned size, const unsigned char* data) {
  if (code != COMMAND_SEND_RELAY_MESSAGE) return;
  // The engine sends only to a running source; a command before a
  // successful open has nowhere to go.
  if (filter_ == nullptr || filter_->library() == nullptr) return;
  filter_->library()->send(COMMAND_SEND_RELAY_MESSAGE, data, size);
}

// 0 also stands for no open source, so it does not prove that one is running.
std::uint64_t Glasko::get_counter() { return filter_ != nullptr ? filter_->counter() : 0; }
