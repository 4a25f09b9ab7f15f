/*
 * Drives one sending graph at a time and reports its outcome. A start gives up the previous graph,
 * makes a new one, copies the session's settings into it and builds it; a separate call then runs
 * it, and stopping hands it to the retirer or destroys it. Settings are read at the start, so most
 * changes made later wait for the next one, while the send rate and the capture switches can also
 * be posted to a live graph. What the graph reports comes back through on_graph_event, which turns
 * capture notifications into engine events and passes the rest to the owner.
 */
#include "engine/streamer_impl.h"

#include <cmath>
#include <cstring>

#include "common/encoding.h"
#include "common/format.h"
#include "engine/event_thread.h"
#include "engine/module_names.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/module_codec.h"
#include "plugins/interface/option_block.h"

streamer_impl::streamer_impl(EventThread* events, owner_callback owner)
    : events_(events), owner_(std::move(owner)) {}

streamer_impl::~streamer_impl() {
  mic_mixer_.reset();
  // Here, not through the retirer: the graph's callbacks reach this object.
  graph_.reset();
}

// Takes effect at the next start, which copies both texts into the new graph; a graph that already
// exists keeps what it was given.
void streamer_impl::set_identity(const std::string& user_agent, const std::string& model) {
  user_agent_ = user_agent;
  model_ = model;
}

void streamer_impl::post_error(const char* code, const std::string& text) {
  if (events_ != nullptr) events_->post_error(code, text.c_str());
}

// Takes the first format entry as the sequence parameter set and the second as the picture
// parameter set. A first entry beginning 67 42 00 1E gives profile 0x42001E, printed as 42001E.
// With no entries the section is still written, with profile 000000 and empty parameter sets.
std::string streamer_impl::h264_sdp(const stream_format& video) {
  const auto entries = stream_format_entries(video);
  std::string sps, pps;
  unsigned profile = 0;
  if (!entries.empty()) {
    sps = zelbase::base64_encode(entries[0].data(), entries[0].size());
    // profile_idc, constraint flags and level_idc follow the NAL header
    // byte; a parameter set too short to hold them gives no profile.
    if (entries[0].size() >= 4) profile = (entries[0][1] << 16) | (entries[0][2] << 8) | entries[0][3];
  }
  if (entries.size() >= 2) pps = zelbase::base64_encode(entries[1].data(), entries[1].size());
  std::string out;
  out += zelbase::format("m=video 0 RTP/AVP %d\r\n", 96);
  out += "a=rtpmap:96 H264/90000\r\n";
  // For video, the channels and bits fields carry width and height, as video_format() also fills
  // them.
  out += zelbase::format("a=framesize:%d-%d\r\n", video.channels, video.bits);
  out += zelbase::format("a=fmtp:%d packetization-mode=1; profile-level-id=%06X; sprop-parameter-sets=%s,%s\r\n", 96,
                         profile, sps.c_str(), pps.c_str());
  out += "a=rotated:0\r\n";
  return out;
}

// Joins a video and an audio section, either of which may be absent. An unsupported codec posts an
// error and adds nothing, but the other section is still written, so a non-empty result does not
// mean both codecs were accepted.
std::string streamer_impl::build_sdp() {
  std::string sdp;
  switch (video_codec_) {
    case CODEC_NONE: break;
    case CODEC_MJPEG:
      sdp += "m=video 0 RTP/AVP 26\r\na=rtpmap:26 JPEG/90000\r\n";
      sdp += zelbase::format("a=fmtp:26 framesize:%d-%d\r\n", width_, height_);
      sdp += "a=rotated:0\r\n";
      break;
    case CODEC_H264:
      // The parameter sets come from the encoder's format, so a whole graph is built, though never
      // run, just to read it. This replaces any graph the session holds, so call it before the
      // real start. The format must be read before stop_sending drops the graph that owns it.
      if (start_sending() == 1) {
        if (const stream_format* video = graph_->first_video_format()) sdp += h264_sdp(*video);
        stop_sending();
      }
      break;
    default: post_error("E0016", "UnSupported Video Codec"); break;
  }
  switch (audio_codec_) {
    case CODEC_NONE: break;
    case CODEC_MPA: sdp += "m=audio 0 RTP/AVP 14\r\na=rtpmap:14 mpa/8000/1\r\na=fmtp:14\r\n"; break;
    case CODEC_AAC:
      sdp += "m=audio 0 RTP/AVP 110\r\na=rtpmap:110 MP4A-LATM/48000/2\r\n"
             "a=fmtp:110 profile-level-id=30; object=2; bitrate=128000; cpresent=0; config=400023203FC0\r\n";
      break;
    case CODEC_AMR_NB: sdp += "m=audio 0 RTP/AVP 113\r\na=rtpmap:113 AMR/8000\r\na=fmtp:113 octet-align=1\r\n"; break;
    case CODEC_SPEEX:
      sdp += "m=audio 8008 RTP/AVP 97\r\n";
      sdp += zelbase::format("a=rtpmap:97 speex/%d\r\n", sample_rate_);
      sdp += "a=fmtp:97 mode=3\r\na=ptime:60\r\n";
      break;
    default: post_error("E0016", "UnSupported Audio Codec"); break;
  }
  return sdp;
}

// Writes just the options that are set: a null or empty id, a gsid of 0 or less, a zero mirror
// byte and an empty key leave no entry. The block can therefore be empty, and start then passes
// build a null pointer with size 0.
std::vector<std::uint8_t> streamer_impl::sending_options(const std::string* sdid, const std::string* rvid,
                                                         int gsid) const {
  option_writer w;
  if (mirror_) w.add_byte("rcfh", mirror_);
  if (!key_text_.empty()) w.add_text("r1k1", key_text_);
  if (rvid != nullptr && !rvid->empty()) w.add_text("rvid", *rvid);
  if (sdid != nullptr && !sdid->empty()) w.add_text("sdid", *sdid);
  if (gsid > 0) w.add_int("gsid", gsid);
  return {w.bytes().begin(), w.bytes().end()};
}

void streamer_impl::report_failure(const filter_result& result) {
  // The text may fill its array with no terminating zero, so the length is bounded by the array
  // size.
  const std::string text(result.text, strnlen(result.text, sizeof result.text));
  if (result.code == RESULT_CREATE_FILTER_OBJECT) {
    // Keeps just the part from the last bracket on: "cannot open [abc]" is posted as "load fail
    // [abc]". Without a bracket, nothing follows "load fail ".
    const std::size_t bracket = text.rfind('[');
    post_error("E0003", "load fail " + (bracket == std::string::npos ? std::string() : text.substr(bracket)));
  } else {
    post_error("E0002", text);
  }
}

// Returns 1 when the graph is built and 0 after posting an error; it does not run the graph, which
// is left to run_sending. At least one codec must be chosen, and video also needs a preview
// window, while audio alone does not.
int streamer_impl::start(const std::string* sdid, const std::string* rvid, int gsid) {
  if (video_codec_ == 0 && audio_codec_ == 0) {
    post_error("E0016", "Select a codec");
    return 0;
  }
  // From here on the previous graph is given up, even if a later check fails this start.
  drop_graph();
  graph_ = std::make_unique<streamer_graph_builder>(
      [this](int code, int param, unsigned size, const unsigned char* data) { on_graph_event(code, param, size, data); });
  graph_->set_identity(user_agent_, model_);
  graph_->set_frame_key(key_text_);
  std::string video_encoder, audio_encoder;
  if (video_codec_ != 0 && !module_name_for("encoder", codec_name(video_codec_), video_encoder)) {
    post_error("E0016", std::string("UnSupported Video Codec ") + codec_name(video_codec_));
    return 0;
  }
  if (audio_codec_ != 0 && !module_name_for("encoder", codec_name(audio_codec_), audio_encoder)) {
    post_error("E0016", std::string("UnSupported Audio Codec ") + codec_name(audio_codec_));
    return 0;
  }
  const std::vector<std::uint8_t> options = sending_options(sdid, rvid, gsid);
  if (video_codec_ != 0 && preview_window_ == nullptr) {
    post_error("E0026", "Video handle is invalid");
    return 0;
  }
  graph_->video_device_ = video_device_;
  graph_->audio_device_ = audio_device_;
  graph_->vad_ = vad_;
  graph_->vad_low_ = vad_low_;
  graph_->vad_high_ = vad_high_;
  graph_->bit_rate_ = bit_rate_;
  // The graph gets whole frames per second: 7.9 becomes 7. The session's own frame_rate_ keeps its
  // fraction, and the graph's value later serves as the ceiling in set_send_fps.
  graph_->frame_rate_ = static_cast<float>(static_cast<int>(frame_rate_));
  graph_->width_ = width_;
  graph_->height_ = height_;
  graph_->key_interval_ = key_interval_;
  graph_->sample_rate_ = sample_rate_;
  graph_->channels_ = channels_;
  graph_->bits_ = 16;
  const filter_result result = graph_->build(audio_encoder, video_encoder, "Trellic", preview_window_,
                                             static_cast<unsigned>(options.size()),
                                             options.empty() ? nullptr : options.data());
  if (result.code == RESULT_OK) return 1;
  report_failure(result);
  return 0;
}

int streamer_impl::start_sending() { return start(nullptr, nullptr, 0); }

int streamer_impl::start_sending_group(const std::string& sdid, const std::string& rvid, int gsid) {
  return start(&sdid, &rvid, gsid);
}

// Needs a successful start first. Without a graph it returns 0 and posts no error; a failed run is
// reported, and the graph stays in place.
int streamer_impl::run_sending() {
  if (!graph_) return 0;
  const filter_result result = graph_->run();
  if (result.code == RESULT_OK) return 1;
  report_failure(result);
  return 0;
}

void streamer_impl::drop_graph() {
  // Emptying graph_ first means a call arriving during the handover or teardown finds no graph
  // instead of one on its way out. Without a retirer, the local pointer destroys the graph on
  // return.
  std::unique_ptr<streamer_graph_builder> graph = std::move(graph_);
  if (graph && retire_graph_) retire_graph_(std::shared_ptr<streamer_graph_builder>(std::move(graph)));
}

void streamer_impl::stop_sending() { drop_graph(); }

bool streamer_impl::end_talk() {
  if (!graph_ || graph_->get_state() != 3) return false;
  // Told directly: the relay render module posts what it still held of the
  // talk onto the graph's bus at once. EVENT_TALK_SENT is posted after
  // those messages, and the bus keeps the order, so the release it lets
  // go follows them (a module that holds nothing, or does not know the
  // command, adds nothing before it).
  for (filter_object* renderer : graph_->renderers()) renderer->command(COMMAND_END_TALK, 0, 0, nullptr);
  graph_->notify(EVENT_TALK_SENT, 0, 0, nullptr);
  return true;
}

// On a running graph the rate is capped at the one the graph was built with, and a command is
// posted just when the result differs from the current rate. Built at 10 and asked for 15, it uses
// 10, and posts nothing if 10 is already set. Otherwise the rate is stored uncapped for the next
// start.
void streamer_impl::set_send_fps(float rate) {
  if (graph_ && graph_->get_state() == 3) {
    if (rate > graph_->frame_rate_) rate = graph_->frame_rate_;
    if (rate == frame_rate_) return;
    frame_rate_ = rate;
    unsigned char data[4];
    std::memcpy(data, &rate, 4);
    graph_->post_command(COMMAND_SEND_FPS, 0, 4, data);
    return;
  }
  // An unbounded rate (no loss at all) keeps the rate the session has.
  if (!std::isfinite(rate)) return;
  frame_rate_ = rate;
}

// Starts from the graph's own format, or zeros if it has none, then lays the session's codec,
// rates and size over it. The result points into this object and is overwritten by the next call;
// it is null when there is no graph.
const stream_format* streamer_impl::video_format() {
  if (!graph_) return nullptr;
  std::memset(&video_format_, 0, sizeof video_format_);
  if (const stream_format* f = graph_->first_video_format()) video_format_ = *f;
  switch (video_codec_) {
    case CODEC_MP4V: video_format_.format_id = 2004; break;
    case CODEC_MJPEG: video_format_.format_id = 2001; break;
    case CODEC_H264: video_format_.format_id = 2006; break;
    default: break;
  }
  video_format_.source_audio_value = bit_rate_;  // offset 2064: the bit rate
  video_format_.frame_rate = frame_rate_;
  video_format_.channels = width_;
  video_format_.bits = height_;
  return &video_format_;
}

// Works as video_format does, on a record of its own. The sample size is fixed at 16 bits,
// matching what start gives the graph.
const stream_format* streamer_impl::audio_format() {
  if (!graph_) return nullptr;
  std::memset(&audio_format_, 0, sizeof audio_format_);
  if (const stream_format* f = graph_->first_audio_format()) audio_format_ = *f;
  switch (audio_codec_) {
    case CODEC_MPA: audio_format_.format_id = 1023; break;
    case CODEC_AAC: audio_format_.format_id = 1018; break;
    case CODEC_AMR_NB: audio_format_.format_id = 1020; break;
    case CODEC_SPEEX: audio_format_.format_id = 1015; break;
    default: break;
  }
  audio_format_.rate = sample_rate_;
  audio_format_.channels = channels_;
  audio_format_.bits = 16;
  return &audio_format_;
}

// Without a graph the switch is dropped, not remembered for the next one.
void streamer_impl::set_capture_switch(int code, std::uint8_t value) {
  if (graph_) graph_->post_command(code, 0, 1, &value);
}

// The mixer is opened on first use and shared with get_mic_volume, so the window given in the
// first call of either is the one used; later ones are ignored.
bool streamer_impl::set_mic_volume(HWND mixer_window, int level) {
  if (!mic_mixer_) mic_mixer_ = std::make_unique<mixer_control>(mixer_control::MICROPHONE, mixer_window);
  if (!mic_mixer_->is_open()) {
    post_error("E0040", "Mixer Audio device fails to load");
    return false;
  }
  // Clamped to 0 to 100: -5 becomes 0 and 130 becomes 100. The level is stored before the mixer is
  // asked, so it stays even if set_volume returns false.
  mic_level_ = level < 0 ? 0 : (level > 100 ? 100 : level);
  return mic_mixer_->set_volume(mic_level_);
}

// Refreshes mic_level_ from the device, replacing what set_mic_volume stored. A result of 0 can
// mean a zero level or a mixer that did not open.
int streamer_impl::get_mic_volume(HWND mixer_window) {
  if (!mic_mixer_) mic_mixer_ = std::make_unique<mixer_control>(mixer_control::MICROPHONE, mixer_window);
  if (!mic_mixer_->is_open()) {
    post_error("E0040", "Mixer Audio device fails to load");
    return 0;
  }
  mic_level_ = mic_mixer_->get_percent();
  return mic_level_;
}

// Goes through the graph because start passes it the key text. Without a graph it posts an error
// and returns -1.
int streamer_impl::decrypt_message_block(unsigned char* data, unsigned size) {
  if (!graph_) {
    post_error("E0033", "ERROR_CODE_LOCK_STATUS_INCONSISTENCY_ERROR");
    return -1;
  }
  return graph_->decrypt_frame_header(data, size);
}

void streamer_impl::on_graph_event(int code, int param, unsigned size, const unsigned char* data) {
  // The kind is 1 for audio, 2 for video and 9 for metadata, and param travels as the event's
  // second number. With no event thread these notifications are dropped; they do not fall through
  // to the owner.
  auto captured = [&](int type, int kind) {
    if (events_ != nullptr)
      events_->post(type, kind, param, 0.0f, 0, "", "", "", nullptr, nullptr, data, static_cast<int>(size));
  };
  switch (code) {
    case EVENT_AUDIO_RECEIVED: return captured(APP_EVENT_CAPTURE_ENCODED, 1);
    case EVENT_VIDEO_RECEIVED: return captured(APP_EVENT_CAPTURE_ENCODED, 2);
    case EVENT_META_RECEIVED: return captured(APP_EVENT_CAPTURE_ENCODED, 9);
    case EVENT_AUDIO_DECODED: return captured(APP_EVENT_CAPTURED, 1);
    case EVENT_VIDEO_DECODED: return captured(APP_EVENT_CAPTURED, 2);
    default:
      if (owner_) owner_(code, param, size, data);
  }
}
