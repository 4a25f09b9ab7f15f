// The MP4 sample reader: an MP4 (or QuickTime) file opened by libavformat
// with edit lists ignored, so that every time is the raw decode time of the
// file's own sample table. Samples are numbered from 1 per stream, in the
// order of the stream's sample table; a fragmented file's fragments are all
// read into it when the file opens, whatever their layout, so that numbers
// and times hold for the whole playback.
//
// One demuxer reads samples of one stream: the first ReadSample tells it
// which, and it stops reading the others. The owner keeps one demuxer per
// track it sends (they share nothing) plus one for the description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVStream;
struct AVPacket;

namespace QWVODSESION {

struct tMp4Sample {
  std::uint32_t size = 0;
  std::int64_t start = 0;             // decode time, in the stream's time base
  std::int64_t duration = 0;          // time-base ticks
  std::int64_t rendering_offset = 0;  // presentation minus decode time
  bool sync = false;
};

class Mp4Demuxer {
 public:
  // A sample larger than this is refused rather than read: the index's
  // sizes come from the file and must not decide how much we allocate.
  static constexpr std::uint32_t kMaxSampleBytes = 8u << 20;

  Mp4Demuxer();
  ~Mp4Demuxer();
  Mp4Demuxer(const Mp4Demuxer&) = delete;
  Mp4Demuxer& operator=(const Mp4Demuxer&) = delete;

  bool Open(const std::string& path);
  // Reads from memory that the caller keeps alive until Close (fuzzing).
  bool OpenMemory(const std::uint8_t* data, std::size_t size);
  void Close();
  bool IsOpen() const { return ctx_ != nullptr; }

  int StreamCount() const;
  const AVStream* Stream(int index) const;

  std::uint32_t SampleCount(int stream) const;
  // Decode time, size and sync flag of sample n (from 1) from the index.
  bool SampleEntry(int stream, std::uint32_t n, std::int64_t* time, std::uint32_t* size,
                   bool* sync) const;
  // The sample whose span holds `time` (the last one at or before it), or,
  // with `sync`, the sync sample at or before that one; the first sample for
  // a time before the first. 0 when the stream has no samples.
  std::uint32_t SampleIdFromTime(int stream, std::int64_t time, bool sync) const;
  std::uint32_t MaxSampleSize(int stream) const;
  // The media time the stream's presentation starts at, by its edit list
  // (0 without one): a sample's presentation time, the time players and
  // ffprobe give it, is its media time less this.
  std::int64_t PresentationStart(int stream) const;

  // Reads sample n of `stream` into *data (resized to the sample). False for
  // a number outside the table, a sample over kMaxSampleBytes or a read error.
  bool ReadSample(int stream, std::uint32_t n, std::vector<std::uint8_t>* data, tMp4Sample* out);

 private:
  struct Input;
  // libavformat's buffer over a file, and over memory.
  static constexpr int kFileBuffer = 32 * 1024;
  static constexpr int kMemoryBuffer = 4 * 1024;
  bool OpenInput(std::unique_ptr<Input> input, int buffer_size);
  bool SeekTo(int stream, std::uint32_t n);

  AVFormatContext* ctx_ = nullptr;
  std::unique_ptr<Input> input_;
  AVPacket* packet_ = nullptr;
  std::map<std::uint32_t, std::int64_t> presentation_start_;  // by track id
  int read_stream_ = -1;           // the stream this demuxer reads, -1 before the first read
  std::uint32_t next_sample_ = 0;  // what av_read_frame gives next; 0 unknown
};

}  // namespace QWVODSESION
