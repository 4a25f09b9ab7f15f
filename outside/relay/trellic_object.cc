/*
 * Connects the sink filter to the engine's plug-in interface. open reads the options and makes the
 * filter, join_graph and get_pin put it to use in a graph, and packed messages come back through
 * on_relay_message to the host. The codec and format queries read a pin's current media type, so
 * they have an answer only while that pin is connected.
 */
#include "outside/relay/trellic_object.h"

#include <cstddef>
#include <cstring>

#include "outside/codec/media_ids.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/module_codec.h"
#include "plugins/interface/option_block.h"

namespace outside {

namespace {

// The entries begin at dwSequenceHeader, the variable tail of the structure; sizeof would already
// count the tail's first element.
constexpr std::size_t kSequenceHeaderOffset = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);

std::uint16_t read16(const std::uint8_t* p) {
  // Copied rather than cast, since an entry of odd length leaves the next one at an odd address.
  // The byte order is the machine's own, unlike the big-endian relay header.
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Entries of a 16-bit count, then 16-bit lengths and bytes, copied into the
// block while they fit.
void add_entries(stream_format& f, const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  std::size_t count = read16(data), pos = 2;
  for (std::size_t i = 0; i < count && pos + 2 <= size; ++i) {
    std::size_t length = read16(data + pos);
    pos += 2;
    // The loop condition keeps pos within size, so the subtraction cannot wrap. With 10 bytes and
    // a first entry of 4, the second length ends at 10 and only a length of 0 passes. Entries
    // added before a refusal stay.
    if (length > size - pos || !stream_format_add_entry(f, {data + pos, length})) return;
    pos += length;
  }
}

}  // namespace

stream_format describe_video(const CMediaType& mt) {
  stream_format f{};
  if (mt.majortype != MEDIATYPE_Video || !mt.pbFormat) return f;
  const BITMAPINFOHEADER* b = nullptr;
  REFERENCE_TIME frame_time = 0;
  if (mt.formattype == FORMAT_MPEG2Video && mt.cbFormat >= kSequenceHeaderOffset) {
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
    std::size_t header = info->cbSequenceHeader;
    // The header size is the block's own claim, so it is checked against the bytes present before
    // they are read; on a mismatch kind stays 0.
    if (header > mt.cbFormat - kSequenceHeaderOffset) return f;
    b = &info->hdr.bmiHeader;
    frame_time = info->hdr.AvgTimePerFrame;
    add_entries(f, mt.pbFormat + kSequenceHeaderOffset, header);
  } else if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    b = &vih->bmiHeader;
    frame_time = vih->AvgTimePerFrame;
    add_entries(f, mt.pbFormat + sizeof(VIDEOINFOHEADER), mt.cbFormat - sizeof(VIDEOINFOHEADER));
  } else {
    return f;
  }
  f.kind = STREAM_VIDEO;
  // The last case takes every other subtype and relies on the pin accepting only the two H.264
  // ones besides these.
  f.format_id = mt.subtype == kSubtypeMjpg ? 2001 : mt.subtype == kSubtypeMp4v ? 2004 : 2006;
  // A frame time of 400000 gives 25 frames a second; 0 or less gives 0 instead of a division by
  // zero.
  f.frame_rate = frame_time > 0 ? 10000000.0f / static_cast<float>(frame_time) : 0.0f;
  // Must agree with video_clock in the sink filter, which sets the clock of the time stamps sent.
  f.rate = mt.subtype == kSubtypeMp4v ? 1000 : 90000;
  // For video, channels and bits carry the width and height; a negative height marks a top-down
  // picture, so -480 is reported as 480.
  f.channels = b->biWidth;
  f.bits = b->biHeight < 0 ? -b->biHeight : b->biHeight;
  return f;
}

stream_format describe_audio(const CMediaType& mt) {
  stream_format f{};
  if (mt.majortype != MEDIATYPE_Audio || mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat ||
      mt.cbFormat < sizeof(WAVEFORMATEX))
    return f;
  const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
  f.kind = STREAM_AUDIO;
  if (mt.subtype == kSubtypeSpeex) f.format_id = 1015;
  if (mt.subtype == kSubtypeLatm) f.format_id = 1018;
  if (mt.subtype == kSubtypeAac92) f.format_id = 1017;
  if (mt.subtype == kSubtypeMpa || mt.subtype == kSubtypeMpegAudio) f.format_id = 1023;
  if (mt.subtype == kSubtypeAmr) f.format_id = 1020;
  // Both G.711 laws share one format_id, and sub_id tells them apart.
  if (mt.subtype == kSubtypePcmu || mt.subtype == kSubtypePcma) {
    f.format_id = 1007;
    f.sub_id = mt.subtype == kSubtypePcmu ? 1002 : 1001;
  }
  f.rate = static_cast<std::int32_t>(wf->nSamplesPerSec);
  f.channels = wf->nChannels;
  f.bits = 16;
  std::size_t extra = wf->cbSize;
  // If cbSize claims more than the block holds, the entries are left out but the rest of the
  // description stands.
  if (sizeof(WAVEFORMATEX) + extra <= mt.cbFormat) add_entries(f, mt.pbFormat + sizeof(WAVEFORMATEX), extra);
  return f;
}

trellic_object::trellic_object(event_object* host) : filter_object(host) {}

trellic_object::~trellic_object() {
  if (filter_) {
    // The graph may hold its own reference and outlive this object's, so the filter must forget
    // its listener before the release.
    filter_->detach();
    filter_->Release();
  }
}

void trellic_object::open(filter_result* out, unsigned size, const unsigned char* options) {
  option_reader reader(options, size);
  if (!reader.valid()) return set_filter_result(out, RESULT_INVALID_PARAM, "Trellic");
  key_text_ = reader.text("r1k1").value_or("");
  relay_id_ = reader.text("rvid").value_or("");
  session_id_ = reader.text("sdid").value_or("");
  group_session_ = reader.int32("gsid").value_or(0);
  if (!filter_) {
    filter_ = new relay_sink_filter(this);
    // A new filter starts with a count of 0; this takes the object's own reference, which the
    // destructor releases. A later open keeps the same filter.
    filter_->AddRef();
  }
  // A group start names the sender and the group; a channel start neither.
  if (!session_id_.empty() || group_session_ > 0)
    filter_->set_group({session_id_, relay_id_, static_cast<std::uint32_t>(group_session_)});
  set_filter_result(out, RESULT_OK);
}

void trellic_object::join_graph(filter_result* out, IFilterGraph* graph) {
  if (!filter_) return set_filter_result(out, RESULT_EMPTY_INSTANCE, "Trellic");
  if (!graph || FAILED(graph->AddFilter(filter_, L"Trellic"))) return set_filter_result(out, RESULT_ADD_FILTER, "Trellic");
  set_filter_result(out, RESULT_OK);
}

void trellic_object::leave_graph(filter_result* out, IFilterGraph* graph) {
  if (filter_ && graph) graph->RemoveFilter(filter_);
  set_filter_result(out, RESULT_OK);
}

void trellic_object::get_pin(filter_result* out, int kind, IPin** pin) {
  if (filter_ && pin) {
    // The caller owns the reference added below. An unknown kind leaves *pin untouched and still
    // reports RESULT_OK, so the caller should set *pin to null first and test it.
    CBasePin* found = kind == PIN_VIDEO_IN ? filter_->video_pin() : kind == PIN_AUDIO_IN ? filter_->audio_pin() : nullptr;
    if (found) {
      found->AddRef();
      *pin = found;
    }
  }
  set_filter_result(out, RESULT_OK);
}

int trellic_object::get_video_codec() {
  if (!filter_ || !filter_->video_pin()->IsConnected()) return CODEC_NONE;
  const GUID& s = filter_->video_pin()->CurrentMediaType().subtype;
  if (s == kSubtypeMjpg) return CODEC_MJPEG;
  if (s == kSubtypeMp4v) return CODEC_MP4V;
  return CODEC_H264;
}

int trellic_object::get_audio_codec() {
  if (!filter_ || !filter_->audio_pin()->IsConnected()) return CODEC_NONE;
  const GUID& s = filter_->audio_pin()->CurrentMediaType().subtype;
  if (s == kSubtypeSpeex) return CODEC_SPEEX;
  if (s == kSubtypeLatm || s == kSubtypeAac92) return CODEC_AAC;
  if (s == kSubtypeMpa || s == kSubtypeMpegAudio) return CODEC_MPA;
  if (s == kSubtypeAmr) return CODEC_AMR_NB;
  // Reached for PCMU and PCMA too, so CODEC_NONE does not prove that the pin is unconnected.
  return CODEC_NONE;
}

const stream_format* trellic_object::get_video_format() {
  if (!filter_ || !filter_->video_pin()->IsConnected()) return nullptr;
  video_format_ = describe_video(filter_->video_pin()->CurrentMediaType());
  // The pointer is to a member that the next call overwrites, so it must not be used after this
  // object is gone.
  return &video_format_;
}

const stream_format* trellic_object::get_audio_format() {
  if (!filter_ || !filter_->audio_pin()->IsConnected()) return nullptr;
  audio_format_ = describe_audio(filter_->audio_pin()->CurrentMediaType());
  return &audio_format_;
}

void trellic_object::command(int code, int, unsigned, const unsigned char*) {
  // The held frames are notified (posted to the graph's bus) before this
  // returns; the engine posts EVENT_TALK_SENT after them.
  if (code == COMMAND_END_TALK && filter_) filter_->end_talk();
}

// Runs with the filter's listener_lock_ held, on whichever thread packed or flushed. The bytes
// belong to a list that is freed after the send, so they last only for the duration of the call.
void trellic_object::on_relay_message(const relay_message& message) {
  if (host_)
    host_->notify(COMMAND_SEND_RELAY_MESSAGE, 0, static_cast<unsigned>(message.size()), message.data());
}

}  // namespace outside
