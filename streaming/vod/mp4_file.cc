/*
 * Opens an MP4 file or memory block, indexes it through meta_, and reads samples through a
 * separate demuxer per track, opened at that track's first read. BuildSdp stores a start offset,
 * end sample and time offset in the tracks in use; after it, the sample and time calls translate
 * between values relative to the range and those of the whole file. Open comes first, then the
 * in-use flags, then BuildSdp.
 */
#include "streaming/vod/mp4_file.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
}

#include "common/encoding.h"

namespace QWVODSESION {

namespace {

// Milliseconds to a stream's time-base ticks and back.
std::int64_t MsToTicks(const AVStream* st, double ms) {
  // With a 1/90000 time base, 1500 ms becomes 135000 ticks; a fraction of a tick is dropped.
  return static_cast<std::int64_t>(ms * st->time_base.den / (1000.0 * st->time_base.num));
}

double TicksToMs(const AVStream* st, std::int64_t ticks) {
  return static_cast<double>(ticks) * 1000.0 * st->time_base.num / st->time_base.den;
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int CMP4File::Open(const std::string& path) {
  // Close empties path_, so it has to run before the new path is stored.
  Close();
  path_ = path;
  if (!meta_.Open(path)) return 1;
  return Describe();
}

int CMP4File::OpenMemory(const std::uint8_t* data, std::size_t size) {
  Close();
  path_ = "memory.mp4";
  memory_ = data;
  memory_size_ = size;
  if (!meta_.OpenMemory(data, size)) return 1;
  return Describe();
}

void CMP4File::Close() {
  // The demuxers go first, as they may read from memory_; once Close returns, the caller may
  // release the block.
  meta_.Close();
  video_reader_.Close();
  audio_reader_.Close();
  memory_ = nullptr;
  memory_size_ = 0;
  video_.Clear();
  audio_.Clear();
  video_stream_ = audio_stream_ = -1;
  path_.clear();
  sdp_.clear();
  range_ = false;
  range_length_ = 0;
}

int CMP4File::Describe() {
  // A later track of a kind replaces the earlier one; text, hint and data
  // tracks are skipped.
  for (int i = 0; i < meta_.StreamCount(); ++i) {
    switch (meta_.Stream(i)->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        if (DescribeVideo(i) != 0) return 2;
        video_stream_ = i;
        break;
      case AVMEDIA_TYPE_AUDIO:
        if (DescribeAudio(i) != 0) return 2;
        audio_stream_ = i;
        break;
      default:
        break;
    }
  }
  return 0;
}

int CMP4File::StreamOf(int track_id) const {
  // An absent track has a negative id, so without this test a negative argument could match it.
  if (track_id < 0) return -1;
  if (track_id == video_.track_id) return video_stream_;
  if (track_id == audio_.track_id) return audio_stream_;
  return -1;
}

const tTrackInfo* CMP4File::TrackOf(int track_id) const {
  if (track_id < 0) return nullptr;
  if (track_id == video_.track_id) return &video_;
  if (track_id == audio_.track_id) return &audio_;
  return nullptr;
}

Mp4Demuxer* CMP4File::ReaderOf(int track_id) {
  Mp4Demuxer* reader = nullptr;
  if (track_id >= 0 && track_id == video_.track_id) reader = &video_reader_;
  if (track_id >= 0 && track_id == audio_.track_id) reader = &audio_reader_;
  // A reader that is already open is reused. One that failed to open stays closed, so the next
  // call tries again.
  if (reader == nullptr || reader->IsOpen()) return reader;
  bool ok = memory_ != nullptr ? reader->OpenMemory(memory_, memory_size_) : reader->Open(path_);
  return ok ? reader : nullptr;
}

// Range of one track: the sync sample at or before the start, up to the
// sample at the track's range end. Returns the track's range length in ms.
double CMP4File::TrackRangeLength(tTrackInfo* t, std::uint32_t start, std::uint32_t length) {
  int stream = StreamOf(t->track_id);
  const AVStream* st = meta_.Stream(stream);
  if (st == nullptr || t->sample_count == 0) return 0;
  // Summed as doubles, since start plus length can pass 32 bits.
  double end = static_cast<double>(start) + length;
  bool to_the_end = length == 0 || end >= t->duration;
  if (to_the_end) end = t->duration;
  // The range begins at a sync sample. At 25 frames a second with one every 50 frames, a start of
  // 5000 ms falls on sample 126, backs up to 101 and gives an offset of 100.
  std::uint32_t first = meta_.SampleIdFromTime(stream, MsToTicks(st, start), true);
  t->range_start_offset = first - 1;
  // The end sample is where reading stops. Played to the end, every sample
  // is sent: the stop is one past the last.
  t->range_end_sample = to_the_end
      ? t->sample_count + 1
      : std::min(meta_.SampleIdFromTime(stream, MsToTicks(st, end), false), t->sample_count);
  std::int64_t first_time = 0;
  meta_.SampleEntry(stream, first, &first_time, nullptr, nullptr);
  // A first time below 0 is held at 0, because the offset is stored unsigned.
  t->range_time_offset = static_cast<std::uint64_t>(std::max<std::int64_t>(first_time, 0));
  double end_ms = end;
  if (!to_the_end) {
    std::int64_t end_time = 0;
    meta_.SampleEntry(stream, t->range_end_sample, &end_time, nullptr, nullptr);
    end_ms = TicksToMs(st, end_time);
  }
  // The length runs from the sync sample rather than the start asked for, so it can exceed the
  // request: 5000 to 15000 ms with the first sample at 4000 ms gives 11000.
  return std::max(0.0, end_ms - TicksToMs(st, first_time));
}

void CMP4File::BuildSdp(std::uint32_t start, std::uint32_t length) {
  range_ = start != 0 || length != 0;
  double range_length = 0;
  for (tTrackInfo* t : {&video_, &audio_}) {
    // Cleared for both tracks on every call, so that limits from an earlier range don't linger.
    t->range_start_offset = t->range_end_sample = 0;
    t->range_time_offset = 0;
    if (range_ && t->track_id >= 0 && t->in_use) {
      range_length = std::max(range_length, TrackRangeLength(t, start, length));
    }
  }
  double d = std::max(video_.duration, audio_.duration);
  if (range_ && range_length < d) d = range_length;
  // A file may state any duration: the length in ms is held at what 32
  // bits hold (a NaN reads as none).
  range_length_ = d > 0 ? static_cast<std::uint32_t>(std::min(d, static_cast<double>(UINT32_MAX))) : 0;

  char head[512];
  // The encoded name is cut to 256 characters to leave room for the lines after it. The npt end is
  // one millisecond past d: 10000 ms prints as 10.001000.
  std::snprintf(head, sizeof head,
                "v=0\r\ns=%s\r\nu=http://\r\ne=admin@\r\no=Lumora 1 1 IN IP4 %s\r\n"
                "a=X-VXD:%d\r\na=range:npt=0-%f\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
                "a=control:*\r\n",
                zelbase::url_encode(BaseName(path_)).substr(0, 256).c_str(), "127.0.0.1", 5,
                (d + 1) / 1000);
  sdp_ = head;
  if (audio_.track_id >= 0 && audio_.in_use) sdp_ += audio_.sdp;
  if (video_.track_id >= 0 && video_.in_use) sdp_ += video_.sdp;
}

int CMP4File::ReadSample(int track_id, std::uint32_t n, std::vector<std::uint8_t>* data,
                         tMp4Sample* sample) {
  const tTrackInfo* t = TrackOf(track_id);
  if (!IsOpen() || t == nullptr || n == 0) return 0;
  std::uint32_t absolute = n;
  if (range_) {
    absolute += t->range_start_offset;
    // The end sample itself is not sent: with offset 100 and end sample 376, n = 275 reads sample
    // 375 and n = 276 returns 0. An end of 0 means no stop.
    if (t->range_end_sample != 0 && absolute >= t->range_end_sample) return 0;
  }
  Mp4Demuxer* reader = ReaderOf(track_id);
  if (reader == nullptr || !reader->ReadSample(StreamOf(track_id), absolute, data, sample)) {
    return 0;
  }
  if (range_) sample->start -= static_cast<std::int64_t>(t->range_time_offset);
  return 1;
}

int CMP4File::GetSampleIdFromTime(std::int64_t time, int track_id, std::uint32_t* n) const {
  const tTrackInfo* t = TrackOf(track_id);
  int stream = StreamOf(track_id);
  if (!IsOpen() || t == nullptr) return 0;
  std::int64_t offset = range_ ? static_cast<std::int64_t>(t->range_time_offset) : 0;
  std::uint32_t id = meta_.SampleIdFromTime(stream, time + offset, true);
  std::uint32_t base = range_ ? t->range_start_offset : 0;
  // Such a sample lies ahead of the range, and the subtraction below would give 0 or wrap.
  if (id <= base) return 0;
  *n = id - base;
  return 1;
}

int CMP4File::GetSampleTime(std::uint32_t n, int track_id, std::int64_t* time) const {
  const tTrackInfo* t = TrackOf(track_id);
  if (!IsOpen() || t == nullptr || n == 0) return 0;
  std::uint32_t absolute = n + (range_ ? t->range_start_offset : 0);
  std::int64_t start = 0;
  if (!meta_.SampleEntry(StreamOf(track_id), absolute, &start, nullptr, nullptr)) return 0;
  *time = start - (range_ ? static_cast<std::int64_t>(t->range_time_offset) : 0);
  return 1;
}

std::int64_t CMP4File::PresentationStart(int track_id) const {
  const tTrackInfo* t = TrackOf(track_id);
  if (!IsOpen() || t == nullptr) return 0;
  // Shifted by the same offset as the sample times, so a sample's time less this value is the same
  // with or without a range.
  return meta_.PresentationStart(StreamOf(track_id)) -
         (range_ ? static_cast<std::int64_t>(t->range_time_offset) : 0);
}

}  // namespace QWVODSESION
