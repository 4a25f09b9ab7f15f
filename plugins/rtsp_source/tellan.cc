/*
 * Drives the RTSP source filter on behalf of a host and translates the client's media info into
 * stream_format blocks and codec numbers. open creates the filter, connects it and builds the
 * formats; join_graph then adds the filter to a graph and collects a pin for each format with a
 * non-zero format_id; get_pin hands those pins out. Host commands go on to the filter or its pins.
 * filter_ is null before open and again after a failed one, so the later calls check it before
 * use.
 */
#include "plugins/rtsp_source/tellan.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/encoding.h"
#include "common/format.h"
#include "plugins/source_media_types/media_type_builders.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/module_codec.h"
#include "plugins/rtsp_source/rtsp_source_pins.h"
#include "plugins/rtsp_source/tellan_options.h"

namespace {

void add_base64_entry(stream_format& format, std::string_view text) {
  // The buffer is an upper bound, as four base64 characters carry at most three bytes: 8
  // characters get 8 * 3 / 4 + 3 = 9 bytes. The resize then cuts it to the count the decoder
  // returned.
  std::vector<std::uint8_t> bytes(text.size() * 3 / 4 + 3);
  bytes.resize(zelbase::base64_decode(bytes.size(), text, bytes.data()));
  stream_format_add_entry(format, bytes);
}

}  // namespace

// A codec outside the switch leaves format_id at 0, which join_graph reads as "no pin to collect".
stream_format rtsp_video_format(const tVideoMediaInfo& info) {
  stream_format f{};
  f.kind = STREAM_VIDEO;
  switch (info.codec_type) {
    case kCodecMp4vEs: f.format_id = 2004; break;
    case kCodecJpeg: f.format_id = 2001; break;
    case kCodecH264: f.format_id = 2006; break;
    default: break;
  }
  // The clamp has to come before the cast: a negative int turned into size_t would be a huge
  // length. 1024 bounds the read from info.config.
  const auto length = static_cast<std::size_t>(std::clamp(info.config_length, 0, 1024));
  if (info.codec_type == kCodecH264) {
    std::string_view text(reinterpret_cast<const char*>(info.config), length);
    // The text ends at the first NUL or, without one, after length characters, so config needs no
    // terminator.
    text = text.substr(0, text.find('\0'));
    const auto comma = text.find(',');
    if (comma != std::string_view::npos) {
      // H.264 configuration comes as base64 text, with a comma between two parts. "AAAA,BBBB"
      // gives two entries in that order, and "AAAA" gives one. Only the first comma splits; later
      // ones stay in the second part.
      add_base64_entry(f, text.substr(0, comma));
      add_base64_entry(f, text.substr(comma + 1));
    } else {
      add_base64_entry(f, text);
    }
  } else if (length != 0) {
    stream_format_add_entry(f, {info.config, length});
  }
  f.frame_rate = static_cast<float>(info.frame_rate);
  f.rate = info.clock_rate;
  // A video format reuses the audio fields: channels carries the width and bits the height. Code
  // that reads them has to look at kind first.
  f.channels = info.width;
  f.bits = info.height;
  f.source_video_value = info.rotation;
  return f;
}

stream_format rtsp_audio_format(const tAudioMediaInfo& info) {
  stream_format f{};
  f.kind = STREAM_AUDIO;
  switch (info.codec_type) {
    case kCodecMp4aLatm: f.format_id = 1018; break;
    case 9: f.format_id = 1019; break;
    case 10:
    case 11:
    case kCodecMpa: f.format_id = 1023; break;
    case kCodecAmr: f.format_id = 1020; break;
    case kCodecSpeex: f.format_id = 1015; break;
    case kCodecPcmu:
      // Both PCM variants share format_id 1007, so sub_id alone tells them apart: 1002 here, 1001
      // for kCodecPcma.
      f.format_id = 1007;
      f.sub_id = 1002;
      break;
    case kCodecPcma:
      f.format_id = 1007;
      f.sub_id = 1001;
      break;
    default: break;
  }
  const auto length = static_cast<std::size_t>(std::clamp(info.config_length, 0, 64));
  if (length != 0) stream_format_add_entry(f, {info.config, length});
  f.rate = info.clock_rate;
  f.channels = info.channels;
  f.source_audio_value = info.bit_rate;
  f.bits = 16;
  return f;
}

stream_format rtsp_meta_format(const tMetaMediaInfo& info) {
  // kind is not set for metadata and keeps the zero of the value initialisation.
  stream_format f{};
  f.format_id = info.codec_type == kCodecMetadata ? 3000 : 0;
  f.rate = info.clock_rate;
  return f;
}

int rtsp_video_codec(int codec_type) {
  switch (codec_type) {
    case kCodecMp4vEs: return CODEC_MP4V;
    case kCodecJpeg: return CODEC_MJPEG;
    case kCodecH264: return CODEC_H264;
    default: return CODEC_NONE;
  }
}

int rtsp_audio_codec(int codec_type) {
  switch (codec_type) {
    case kCodecMp4aLatm: return CODEC_AAC;
    case 9: return CODEC_AC3;
    case kCodecMpa: return CODEC_MPA;
    case kCodecAmr: return CODEC_AMR_NB;
    case kCodecSpeex: return CODEC_SPEEX;
    case kCodecPcmu: return CODEC_208;
    case kCodecPcma: return CODEC_209;
    default: return CODEC_NONE;
  }
}

filter_object* rtsp_factory::create(event_object* host) { return new Tellan(host, text_, user_agent_, model_); }

Tellan::Tellan(event_object* host, const std::string& text, const std::string& user_agent, const std::string& model)
    : filter_object(host), user_agent_(user_agent), model_(model), rbuftime_(tellan_buffering_time(text)) {}

Tellan::~Tellan() {
  // A pin's AddRef and Release go to the filter that owns it, so each held pin counts as a
  // reference on the filter. filter_ref_ is released last, which keeps filter_ valid for the
  // detach.
  meta_pin_.Release();
  audio_pin_.Release();
  video_pin_.Release();
  // The filter may outlive this object in the graph: its notifications stop
  // here.
  if (filter_ != nullptr) filter_->sink().detach();
  filter_ref_.Release();
}

void Tellan::notify(int code, int param) {
  if (host_ != nullptr) host_->notify(code, param, 0, nullptr);
}

void Tellan::open(filter_result* out, unsigned size, const unsigned char* options) {
  HRESULT hr = S_OK;
  filter_ = new rtsp_source_filter(host_, &hr);
  // filter_ is a plain pointer for calls to the concrete class; filter_ref_ is what keeps the
  // object alive. The two must be set and cleared together.
  filter_ref_ = filter_;
  hr = filter_->connect(options, size, user_agent_, model_, rbuftime_);
  if (SUCCEEDED(hr)) {
    build_formats();
    set_filter_result(out, RESULT_OK);
    return;
  }
  // The status has to be read before the release below destroys the filter. It ends up in the
  // failure detail: 403 gives "RS=403;Msg=Forbidden access is denied;".
  const int status = filter_->last_status();
  filter_->sink().detach();
  filter_ref_.Release();  // the last reference: the filter and its client go
  filter_ = nullptr;
  set_filter_result(out, RESULT_LOAD_SOURCE,
                    zelbase::format("RS=%d;Msg=%s;", status, rtsp_status_text(status)).c_str());
}

void Tellan::build_formats() {
  // Cleared first, so a track without a pin ends with format_id 0 and join_graph passes over it.
  video_format_ = stream_format{};
  audio_format_ = stream_format{};
  meta_format_ = stream_format{};
  if (filter_->video_pin() != nullptr) video_format_ = rtsp_video_format(filter_->video_info());
  if (filter_->audio_pin() != nullptr) audio_format_ = rtsp_audio_format(filter_->audio_info());
  if (filter_->meta_pin() != nullptr) meta_format_ = rtsp_meta_format(filter_->meta_info());
}

void Tellan::join_graph(filter_result* out, IFilterGraph* graph) {
  if (filter_ == nullptr || graph == nullptr) {
    set_filter_result(out, RESULT_LOAD_SOURCE);
    return;
  }
  if (FAILED(graph->AddFilter(filter_, L"RTSP Loader"))) {
    set_filter_result(out, RESULT_ADD_FILTER);
    return;
  }
  joined_ = true;
  int n = 0;
  // n counts the output pins asked for, and a track with format_id 0 uses up no number: with no
  // video format, audio asks for output 0. This relies on the filter listing its outputs as video,
  // audio, metadata. A failed lookup still advances n and leaves the held pin as it was.
  auto take = [&](CComPtr<IPin>& held) {
    IPin* pin = nullptr;
    if (FAILED(find_pin_by_direction(filter_, PINDIR_OUTPUT, n++, &pin))) return;
    held.Release();
    held.Attach(pin);
  };
  if (video_format_.format_id != 0) take(video_pin_);
  if (audio_format_.format_id != 0) take(audio_pin_);
  if (meta_format_.format_id != 0) take(meta_pin_);
  set_filter_result(out, RESULT_OK);
}

// The pins and the filter reference stay held after the removal, until the destructor. With
// nothing to remove the answer is still RESULT_OK.
void Tellan::leave_graph(filter_result* out, IFilterGraph* graph) {
  if (filter_ != nullptr && joined_ && graph != nullptr) graph->RemoveFilter(filter_);
  set_filter_result(out, RESULT_OK);
}

void Tellan::get_pin(filter_result* out, int kind, IPin** pin) {
  IPin* held = nullptr;
  if (kind == PIN_VIDEO_OUT) held = video_pin_.get();
  else if (kind == PIN_AUDIO_OUT) held = audio_pin_.get();
  else if (kind == PIN_META_OUT) held = meta_pin_.get();
  // QueryInterface gives the caller a reference of its own to release. When there is no such pin,
  // *pin is left untouched and the result is still RESULT_OK, so callers should set it to null
  // beforehand.
  if (held != nullptr && pin != nullptr) held->QueryInterface(IID_IPin, reinterpret_cast<void**>(pin));
  set_filter_result(out, RESULT_OK);
}

int Tellan::get_video_codec() { return filter_ != nullptr ? rtsp_video_codec(filter_->video_info().codec_type) : 0; }
int Tellan::get_audio_codec() { return filter_ != nullptr ? rtsp_audio_codec(filter_->audio_info().codec_type) : 0; }
int Tellan::get_meta_codec() {
  return filter_ != nullptr && filter_->meta_info().codec_type == kCodecMetadata ? CODEC_META : 0;
}

std::uint64_t Tellan::get_counter() { return filter_ != nullptr ? filter_->counter() : 0; }

void Tellan::command(int code, int, unsigned size, const unsigned char* data) {
  // Without a filter every command, whatever its code, is answered with EVENT_READY_FAILED.
  if (filter_ == nullptr) {
    notify(EVENT_READY_FAILED, 1);
    return;
  }
  std::int32_t value = 0;
  // Commands with a number need exactly 4 bytes in native byte order; memcpy is used because data
  // may not be aligned for an int. The enable commands test size again, so a block of another size
  // changes nothing instead of passing 0.
  if (size == 4 && data != nullptr) std::memcpy(&value, data, 4);
  // The received-event commands use just the first byte, and an empty block reads as 0.
  const std::uint8_t first = size != 0 && data != nullptr ? data[0] : 0;
  switch (code) {
    case COMMAND_ENABLE_AUDIO:
      if (size == 4 && filter_->audio_pin() != nullptr) filter_->audio_pin()->set_enabled(value);
      break;
    case COMMAND_ENABLE_VIDEO:
      if (size == 4 && filter_->video_pin() != nullptr) filter_->video_pin()->set_enabled(value);
      break;
    case COMMAND_SEND_RELAY_MESSAGE: last_send_ = filter_->send_message(data, size); break;
    case COMMAND_SEND_READY: filter_->send_ready_q(); break;
    case EVENT_READY_FINISHED: filter_->reset_ready_q(); break;
    case COMMAND_AUDIO_RECEIVED_EVENT: filter_->set_received_event(TRACK_AUDIO, first); break;
    case COMMAND_VIDEO_RECEIVED_EVENT: filter_->set_received_event(TRACK_VIDEO, first); break;
    case COMMAND_META_RECEIVED_EVENT: filter_->set_received_event(TRACK_META, first); break;
    default: break;
  }
}
