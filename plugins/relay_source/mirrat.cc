#include "plugins/relay_source/mirrat.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/encoding.h"
#include "platform/core/clock.h"
#include "platform/media/guids.h"
#include "plugins/source_media_types/media_type_builders.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/module_codec.h"
#include "plugins/interface/option_block.h"
#include "plugins/relay_source/media_types.h"

namespace {

constexpr std::size_t kMaxSdpText = 4095;
constexpr std::size_t kAudioFrameBuffer = 1024;
constexpr std::uint32_t kAudioFrameStep = 160;

// The option block as text up to its first zero byte, for the failure
// detail. A block that carries a key gives only its first tag, so the key
// never reaches an error text or a log.
std::string option_detail(const unsigned char* options, unsigned size) {
  if (options == nullptr || size == 0) return {};
  const option_reader reader(options, size);
  const std::size_t limit = reader.find("scds") != nullptr ? std::min<std::size_t>(4, size) : size;
  const void* zero = std::memchr(options, 0, limit);
  const std::size_t length = zero != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - options) : limit;
  return std::string(reinterpret_cast<const char*>(options), length);
}

void add_entry(stream_format& format, std::span<const std::uint8_t> entry) {
  if (!entry.empty()) stream_format_add_entry(format, entry);
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

Mirrat::Mirrat(event_object* host, std::string user_agent, std::string model)
    : filter_object(host),
      user_agent_(std::move(user_agent)),
      model_(std::move(model)),
      sink_(std::make_shared<kvr_notify_sink>()),
      audio_queue_(std::make_shared<media_queue>()),
      video_queue_(std::make_shared<media_queue>()) {
  sink_->attach(host);
}

Mirrat::~Mirrat() {
  // The graph may hold the filter a little longer: it must not call back
  // into a host that belongs to this object's owner.
  sink_->attach(nullptr);
  if (audio_queue_->count() > 0) audio_queue_->clear();
  if (video_queue_->count() > 0) video_queue_->clear();
  if (video_pin_ != nullptr) video_pin_->Release();
  if (audio_pin_ != nullptr) audio_pin_->Release();
  if (filter_ != nullptr) filter_->Release();
}

void Mirrat::open(filter_result* out, unsigned size, const unsigned char* options) {
  std::string sdp_text;
  if (options != nullptr) {
    const option_reader reader(options, size);
    if (const std::optional<std::string> lsdp = reader.text("lsdp")) {
      sdp_text = lsdp->substr(0, std::min(lsdp->find('\0'), kMaxSdpText));
    }
  }
  if (sdp_text.empty()) {
    set_filter_result(out, RESULT_CREATE_FILTER_OBJECT);
    return;
  }
  sdp_ = parse_relay_sdp(sdp_text);
  audio_ = audio_description_of(sdp_);
  video_ = video_description_of(sdp_);
  const std::size_t capacity = frame_size_acceptable(video_.width, video_.height)
                                   ? static_cast<std::size_t>(video_.width) * static_cast<std::size_t>(video_.height) * 8
                                   : 0;
  assembler_ = std::make_unique<frame_assembler>(capacity, video_.codec_type == KVR_CODEC_H264);

  HRESULT hr = S_OK;
  auto* filter = new kvr_source_filter(sink_, audio_queue_, video_queue_, audio_, video_, &hr);
  filter->AddRef();
  if (FAILED(hr)) {
    filter->Release();
    set_filter_result(out, RESULT_LOAD_SOURCE, option_detail(options, size).c_str());
    return;
  }
  if (filter_ != nullptr) filter_->Release();
  filter_ = filter;
  set_filter_result(out, RESULT_OK);
}

void Mirrat::join_graph(filter_result* out, IFilterGraph* graph) {
  if (filter_ == nullptr) {
    set_filter_result(out, RESULT_LOAD_SOURCE);
    return;
  }
  if (graph == nullptr || FAILED(graph->AddFilter(filter_, L"KVR Loader"))) {
    set_filter_result(out, RESULT_ADD_FILTER);
    return;
  }
  int next = 0;
  if (get_video_codec() != 0 && video_pin_ == nullptr &&
      SUCCEEDED(find_pin_by_direction(filter_, PINDIR_OUTPUT, next, &video_pin_))) {
    ++next;
  }
  if (get_audio_codec() != 0 && audio_pin_ == nullptr) find_pin_by_direction(filter_, PINDIR_OUTPUT, next, &audio_pin_);
  set_filter_result(out, RESULT_OK);
}

void Mirrat::leave_graph(filter_result* out, IFilterGraph*) { set_filter_result(out, RESULT_OK); }

void Mirrat::get_pin(filter_result* out, int kind, IPin** pin) {
  IPin* chosen = kind == PIN_VIDEO_OUT ? video_pin_ : kind == PIN_AUDIO_OUT ? audio_pin_ : nullptr;
  if (chosen != nullptr && pin != nullptr) {
    chosen->AddRef();
    *pin = chosen;
  }
  set_filter_result(out, RESULT_OK);
}

int Mirrat::get_video_codec() {
  switch (video_.codec_type) {
    case KVR_CODEC_MP4V_ES: return CODEC_MP4V;
    case KVR_CODEC_JPEG: return CODEC_MJPEG;
    case KVR_CODEC_H264: return CODEC_H264;
    default: return CODEC_NONE;
  }
}

int Mirrat::get_audio_codec() {
  switch (audio_.codec_type) {
    case KVR_CODEC_MP4A_LATM: return CODEC_AAC;
    case KVR_CODEC_MPA: return CODEC_MPA;
    case KVR_CODEC_AMR: return CODEC_AMR_NB;
    case KVR_CODEC_SPEEX: return CODEC_SPEEX;
    default: return CODEC_NONE;
  }
}

const stream_format* Mirrat::get_video_format() {
  video_format_ = stream_format{};
  video_format_.kind = STREAM_VIDEO;
  switch (video_.codec_type) {
    case KVR_CODEC_MP4V_ES: video_format_.format_id = 2004; break;
    case KVR_CODEC_JPEG: video_format_.format_id = 2001; break;
    case KVR_CODEC_H264: video_format_.format_id = 2006; break;
    default: break;
  }
  if (video_.codec_type == KVR_CODEC_H264) {
    // Each Base64 part of the parameter sets is one entry.
    const std::string& sprop = video_.config;
    const std::size_t comma = sprop.find(',');
    std::uint8_t decoded[1024];
    for (std::string_view part : {std::string_view(sprop).substr(0, comma),
                                  comma == std::string::npos ? std::string_view{} : std::string_view(sprop).substr(comma + 1)}) {
      add_entry(video_format_, {decoded, zelbase::base64_decode(sizeof decoded, part, decoded)});
    }
  } else {
    add_entry(video_format_, bytes_of(video_.config));
  }
  video_format_.channels = video_.width;
  video_format_.bits = video_.height;
  video_format_.source_video_value = video_.rotation;
  video_format_.rate = static_cast<std::int32_t>(video_.clock);
  video_format_.frame_rate = 0.0f;
  return &video_format_;
}

const stream_format* Mirrat::get_audio_format() {
  audio_format_ = stream_format{};
  audio_format_.kind = STREAM_AUDIO;
  switch (audio_.codec_type) {
    case KVR_CODEC_MP4A_LATM: audio_format_.format_id = 1018; break;
    case KVR_CODEC_MPA: audio_format_.format_id = 1023; break;
    case KVR_CODEC_AMR: audio_format_.format_id = 1020; break;
    case KVR_CODEC_SPEEX: audio_format_.format_id = 1015; break;
    default: break;
  }
  add_entry(audio_format_, bytes_of(audio_.config));
  audio_format_.rate = audio_.sample_rate;
  audio_format_.channels = audio_.channels;
  audio_format_.bits = 16;
  return &audio_format_;
}

void Mirrat::command(int code, int param, unsigned size, const unsigned char* data) {
  const bool on = size > 0 && data != nullptr && data[0] == 1;
  switch (code) {
    case COMMAND_AUDIO_RECEIVED_EVENT: audio_received_ = on; break;
    case COMMAND_VIDEO_RECEIVED_EVENT: video_received_ = on; break;
    case COMMAND_META_RECEIVED_EVENT: meta_received_ = on; break;
    case EVENT_RELAY_MESSAGE: on_relay_media(data, size); break;
    case COMMAND_END_TALK: end_talk(param); break;
    default: break;
  }
}

// Told directly by the engine once the talker's release came after the
// talk's last message: the pins send what they still hold downstream now,
// and the call returns once they have, or after longest_ms. A pin that is
// not connected plays nothing and is not waited for.
void Mirrat::end_talk(int longest_ms) {
  if (filter_ == nullptr || filter_->stopped()) return;
  std::vector<kvr_source_pin*> pins;
  for (kvr_source_pin* pin : {static_cast<kvr_source_pin*>(filter_->audio_pin()),
                              static_cast<kvr_source_pin*>(filter_->video_pin())}) {
    if (pin != nullptr && pin->IsConnected()) pins.push_back(pin);
  }
  for (kvr_source_pin* pin : pins) pin->EndTalk();
  const std::uint64_t deadline = platform::now_ms() + static_cast<std::uint64_t>(std::max(longest_ms, 0));
  auto drained = [&] {
    return std::all_of(pins.begin(), pins.end(), [](const kvr_source_pin* pin) { return pin->Drained(); });
  };
  while (!drained() && !filter_->stopped() && platform::now_ms() < deadline) Sleep(1);
}

// The engine hands on each relay media message whole, its body length
// turned to host order. A message whose header does not hold, or a media
// message whose body breaks its layout, is counted and dropped; other
// types are not Mirrat's and pass unread.
void Mirrat::on_relay_media(const unsigned char* data, unsigned size) {
  const std::span<const std::uint8_t> bytes(data, data != nullptr ? size : 0);
  relay::parsed_message message;
  const relay::parse_status status = relay::parse_relay_message(bytes, relay::length_order::host, message);
  if (relay::header_refused(status)) {
    ++dropped_messages_;
    return;
  }
  switch (message.type) {
    case relay::KVR_MSG_MEDIA_36:
    case relay::KVR_MSG_MEDIA_37:
    case relay::KVR_MSG_MEDIA_38:
    case relay::KVR_MSG_MEDIA_39:
      if (status != relay::parse_status::ok) {
        ++dropped_messages_;
      } else if (message.type == relay::KVR_MSG_MEDIA_39) {
        on_video(message);
      } else {
        on_audio(message);
      }
      break;
    // Read apart from the full layout: a size change is taken whatever
    // was cut from its end.
    case relay::KVR_MSG_VIDEO_INFO: on_video_info(bytes); break;
    default: break;
  }
}

// 37 carries one frame, 36 and 38 a list; the time stamp is the first
// frame's, and each next frame is one step later.
void Mirrat::on_audio(const relay::parsed_message& message) {
  std::uint32_t time_stamp = message.time_stamp;
  for (std::span<const std::uint8_t> frame : message.frames) {
    // The lists pass through a 1024-byte frame buffer; a longer frame is
    // dropped, and the next one keeps its place in time.
    if (message.type != relay::KVR_MSG_MEDIA_37 && frame.size() > kAudioFrameBuffer) {
      ++dropped_frames_;
    } else {
      audio_queue_->push(time_stamp, frame.data(), static_cast<unsigned>(frame.size()));
      if (audio_received_) {
        sink_->notify(EVENT_AUDIO_RECEIVED, static_cast<int>(time_stamp), static_cast<unsigned>(frame.size()),
                      frame.data());
      }
    }
    time_stamp += kAudioFrameStep;
  }
}

// 39: one fragment of a video frame; the flag byte marks the last one.
void Mirrat::on_video(const relay::parsed_message& message) {
  if (!assembler_ || message.frames.empty()) return;
  const bool last = message.flag != 0;
  const auto frame = assembler_->add(message.time_stamp, message.frames.front(), last);
  if (!frame) return;
  video_queue_->push(message.time_stamp, frame->data(), static_cast<unsigned>(frame->size()));
  if (video_received_) sink_->notify(EVENT_VIDEO_RECEIVED, static_cast<int>(message.time_stamp), 0, nullptr);
}

void Mirrat::on_video_info(std::span<const std::uint8_t> message) {
  const auto change = relay::parse_video_size_change(message, '0', relay::length_order::host);
  if (change && filter_ != nullptr && filter_->video_pin() != nullptr) filter_->video_pin()->AddSizeChange(*change);
}

filter_object* kvr_factory::create(event_object* host) { return new Mirrat(host, user_agent_, model_); }
