/*
 * Implements the plug-in object around one codec filter. open turns the option data into
 * codec_options, has the setup build an engine and wraps it in a filter that reports back here;
 * join_graph fails until that has happened. Commands set atomic switches, and the listener
 * callbacks read them on the streaming thread to decide which samples are sent to the host as
 * notifications.
 */
#include "outside/codec/codec_object.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "plugins/interface/codes.h"
#include "plugins/interface/option_block.h"

namespace outside {

namespace {

// Widens byte by byte without decoding, which is enough for the ASCII module names.
std::wstring wide(const char* text) {
  std::wstring w;
  for (const char* p = text; *p; ++p) w += static_cast<wchar_t>(*p);
  return w;
}

// Only the first byte counts, and a command without data switches off.
bool switch_value(unsigned size, const unsigned char* data) { return size > 0 && data && data[0] != 0; }

}  // namespace

codec_options parse_encoder_text(const unsigned char* data, unsigned size) {
  codec_options o;
  // Absent or oversized text is not an error: the defaults are returned.
  if (!data || size == 0 || size > kOptionBlockCapacity) return o;
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  std::size_t pos = 0;
  // The last item needs no semicolon. For "fps=15" the end is 6 and pos becomes 7, past the size,
  // which ends the loop.
  while (pos <= text.size()) {
    std::size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(pos, end - pos);
    std::size_t eq = item.find('=');
    if (eq != std::string::npos) {
      std::string key = item.substr(0, eq), value = item.substr(eq + 1);
      char* rest = nullptr;
      if (key == "fps") {
        float f = std::strtof(value.c_str(), &rest);
        // When rest has not moved, no number was read and the default stays. Text after the number
        // is ignored, so "15x" gives 15, while "inf" and "nan" fail the finite test.
        if (rest != value.c_str() && std::isfinite(f) && f > 0 && f <= 120) o.fps = f;
      } else if (key == "bitrate") {
        long v = std::strtol(value.c_str(), &rest, 10);
        if (rest != value.c_str() && v > 0 && v <= 100000000) o.bit_rate = static_cast<int>(v);
      } else if (key == "iframe") {
        long v = std::strtol(value.c_str(), &rest, 10);
        if (rest != value.c_str() && v > 0 && v <= 1000) o.key_interval = static_cast<int>(v);
      }
    }
    pos = end + 1;
  }
  return o;
}

codec_object::codec_object(event_object* host, const codec_module_setup& setup) : filter_object(host), setup_(setup) {}

codec_object::~codec_object() {
  if (filter_) {
    // The graph may still hold the filter after our Release, so it must first forget this object.
    filter_->detach();
    filter_->Release();
  }
}

void codec_object::open(filter_result* out, unsigned size, const unsigned char* options) {
  codec_options o;
  if (std::strcmp(setup_.module, "mjpeg_encoder") == 0) {
    o = parse_encoder_text(options, size);
  } else if (setup_.role == codec_role::audio_encoder) {
    option_reader reader(options, size);
    if (!reader.valid()) return set_filter_result(out, RESULT_INVALID_PARAM, setup_.module);
    auto low = reader.int32("lAmp");
    auto high = reader.int32("hAmp");
    // Either entry alone turns voice activity on, and the other limit keeps its default: with only
    // "lAmp" at -100, the silent range is -100 to 40.
    o.vad.on = low.has_value() || high.has_value();
    if (low) o.vad.low = *low;
    if (high) o.vad.high = *high;
  }
  std::unique_ptr<codec_engine> engine = setup_.make(o);
  if (!engine) return set_filter_result(out, RESULT_CREATE_FILTER_OBJECT, setup_.module);
  // A repeated open drops the old filter only once the new engine exists, so a failed open leaves
  // the earlier filter in use.
  if (filter_) {
    filter_->detach();
    filter_->Release();
  }
  filter_ = new codec_filter(setup_.module, std::move(engine), this);
  // Objects of the DirectShow base classes start with a count of zero; this is our own reference,
  // given back in the destructor or at the next open.
  filter_->AddRef();
  set_filter_result(out, RESULT_OK);
}

void codec_object::join_graph(filter_result* out, IFilterGraph* graph) {
  if (!filter_) return set_filter_result(out, RESULT_EMPTY_INSTANCE, setup_.module);
  if (!graph || FAILED(graph->AddFilter(filter_, wide(setup_.module).c_str())))
    return set_filter_result(out, RESULT_ADD_FILTER, setup_.module);
  set_filter_result(out, RESULT_OK);
}

void codec_object::leave_graph(filter_result* out, IFilterGraph* graph) {
  if (filter_ && graph) graph->RemoveFilter(filter_);
  set_filter_result(out, RESULT_OK);
}

void codec_object::get_pin(filter_result* out, int kind, IPin** pin) {
  if (filter_ && pin) {
    int in_kind = is_video() ? PIN_VIDEO_IN : PIN_AUDIO_IN;
    int out_kind = is_video() ? PIN_VIDEO_OUT : PIN_AUDIO_OUT;
    // Pin 0 of a transform filter is its input and pin 1 its output. A kind that belongs to the
    // other medium finds nothing.
    CBasePin* found = kind == in_kind ? filter_->GetPin(0) : kind == out_kind ? filter_->GetPin(1) : nullptr;
    if (found) {
      // The caller receives a counted pin and must release it.
      found->AddRef();
      *pin = found;
    }
  }
  // Success is reported even when no pin matched, and *pin is then left untouched, so the caller
  // has to set it to null beforehand.
  set_filter_result(out, RESULT_OK);
}

void codec_object::command(int code, int, unsigned size, const unsigned char* data) {
  switch (code) {
    case COMMAND_AUDIO_DECODED_EVENT:
      raw_audio_ = switch_value(size, data);
      break;
    case COMMAND_VIDEO_DECODED_EVENT:
      raw_video_ = switch_value(size, data);
      break;
    case COMMAND_AUDIO_RECEIVED_EVENT:
      encoded_audio_ = switch_value(size, data);
      break;
    case COMMAND_VIDEO_RECEIVED_EVENT:
      encoded_video_ = switch_value(size, data);
      break;
    case COMMAND_KVR4_DECODED_EVENT:
      group_audio_ = switch_value(size, data);
      break;
    case COMMAND_SEND_FPS:
      if (size >= 4 && data && filter_ && setup_.role == codec_role::video_encoder) {
        float fps;
        // Copied out because data need not be aligned for a float.
        std::memcpy(&fps, data, 4);
        if (std::isfinite(fps) && fps > 0) filter_->set_frame_rate(fps);
      }
      break;
    default:
      break;  // the bus broadcasts every code
  }
}

// Encoders have raw media at their input. For audio decoders the raw side is the output, so
// on_output serves the same switch there.
void codec_object::on_input(const codec_input& in) {
  if (setup_.role == codec_role::audio_encoder && raw_audio_) post(EVENT_AUDIO_DECODED, in.start, in.data, in.size);
  if (setup_.role == codec_role::video_encoder && raw_video_) post(EVENT_VIDEO_DECODED, in.start, in.data, in.size);
}

void codec_object::on_output(const codec_unit& unit) {
  const std::uint8_t* data = unit.bytes.data();
  std::size_t size = unit.bytes.size();
  if (setup_.role == codec_role::audio_encoder && encoded_audio_) post(EVENT_AUDIO_RECEIVED, unit.start, data, size);
  if (setup_.role == codec_role::video_encoder && encoded_video_) post(EVENT_VIDEO_RECEIVED, unit.start, data, size);
  // This switch and the group one are independent: with both on, the same decoded unit is posted
  // twice under different codes.
  if (setup_.role == codec_role::audio_decoder && raw_audio_) post(EVENT_AUDIO_DECODED, unit.start, data, size);
  if (setup_.role == codec_role::audio_decoder && group_audio_) post(EVENT_KVR4_DECODED, unit.start, data, size);
}

// Stream time counts 100 ns units, so a start of 25,000,000 goes out as 2500.
void codec_object::post(int code, REFERENCE_TIME time, const std::uint8_t* data, std::size_t size) {
  // The param is the stream time in milliseconds.
  if (host_) host_->notify(code, static_cast<int>(time / 10000), static_cast<unsigned>(size), data);
}

}  // namespace outside
