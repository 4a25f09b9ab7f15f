#include "streaming/vod/mp4_demuxer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "streaming/vod/mp4_box_check.h"

namespace QWVODSESION {

// What a demuxer reads: a file (by its descriptor, so that the box check
// and libavformat read the same file) or caller memory, through one reader.
struct Mp4Demuxer::Input {
  Mp4ByteReader read;
  std::uint64_t size = 0;
  std::uint64_t pos = 0;
  // Whether libavformat is told the size; see Mp4Demuxer::OpenInput.
  bool size_known = true;
  int fd = -1;
  AVIOContext* io = nullptr;

  ~Input() {
    if (io != nullptr) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (fd >= 0) close(fd);
  }

  static int Read(void* opaque, std::uint8_t* buf, int want) {
    auto* self = static_cast<Input*>(opaque);
    if (self->pos >= self->size || want <= 0) return AVERROR_EOF;
    std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(self->size - self->pos, static_cast<std::uint64_t>(want)));
    n = self->read(self->pos, buf, n);
    if (n == 0) return AVERROR_EOF;
    self->pos += n;
    return static_cast<int>(n);
  }

  // libavformat seeks with SEEK_SET only, and asks for the size. A position
  // past the end is kept, as a file's is, and reads there meet the end.
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<Input*>(opaque);
    const auto size = static_cast<std::int64_t>(self->size);
    if (whence & AVSEEK_SIZE) return self->size_known ? size : AVERROR(ENOSYS);
    std::int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: base = 0; break;
      case SEEK_CUR: base = static_cast<std::int64_t>(self->pos); break;
      case SEEK_END:
        if (!self->size_known) return AVERROR(ENOSYS);
        base = size;
        break;
      default: return AVERROR(EINVAL);
    }
    if (offset < -base || offset > INT64_MAX - base) return AVERROR(EINVAL);
    self->pos = static_cast<std::uint64_t>(base + offset);
    return base + offset;
  }
};

Mp4Demuxer::Mp4Demuxer() = default;

Mp4Demuxer::~Mp4Demuxer() { Close(); }

namespace {

// Only the MP4/QuickTime demuxer, with edit lists ignored: sample times are
// then the sample table's own, which is what sample numbers and ranges of
// playback are counted in.
AVDictionary* Mp4Options() {
  AVDictionary* options = nullptr;
  av_dict_set(&options, "ignore_editlist", "1", 0);
  return options;
}

const AVInputFormat* Mp4Format() { return av_find_input_format("mov"); }

// libavformat sizes a file's sample tables (chunk offsets, sample sizes,
// times) by the entry counts the file states, and allocates them before it
// reads a single entry: a file of a few kilobytes could have it reserve
// gigabytes. No allocation of a file this server plays comes near this
// bound (the index of a day of 50 frames a second is about 100 MB), so
// libav's allocations are bounded by it, in the whole process, before the
// first file is opened: a table past it fails the open.
constexpr std::size_t kMaxLibavAllocation = std::size_t{512} << 20;

void BoundLibavAllocations() {
  static std::once_flag once;
  std::call_once(once, [] { av_max_alloc(kMaxLibavAllocation); });
}

}  // namespace

bool Mp4Demuxer::Open(const std::string& path) {
  Close();
  auto input = std::make_unique<Input>();
  input->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (input->fd < 0 || fstat(input->fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  input->size = static_cast<std::uint64_t>(st.st_size);
  input->read = Mp4FileReader(input->fd);
  return OpenInput(std::move(input), kFileBuffer);
}

bool Mp4Demuxer::OpenMemory(const std::uint8_t* data, std::size_t size) {
  Close();
  auto input = std::make_unique<Input>();
  input->size = size;
  input->read = Mp4MemoryReader(data, size);
  return OpenInput(std::move(input), kMemoryBuffer);
}

bool Mp4Demuxer::OpenInput(std::unique_ptr<Input> input, int buffer_size) {
  BoundLibavAllocations();
  const Mp4BoxCheck check = CheckMp4Boxes(input->size, input->read);
  if (!check.ok()) return false;
  // A fragmented file's size is kept from libavformat. Told it, libavformat
  // takes a segment index (or a fragment random-access box) that reaches the
  // end of the file as leave to read fragments lazily: it stops reading the
  // top-level boxes after the first fragment's media data and reads each
  // later fragment only when playback or a seek reaches it. Its index then
  // lacks the later fragments, which sample numbers and times are counted
  // from, and a seek back re-reads into it a fragment that a read of the
  // boxes before it had already added (the DASH layout's index per track).
  // Not told the size, it reads every fragment when it opens the file, as it
  // does for fragments without an index.
  input->size_known = !check.fragmented;
  auto* buffer = static_cast<unsigned char*>(av_malloc(buffer_size));
  if (buffer == nullptr) return false;
  input->io = avio_alloc_context(buffer, buffer_size, 0, input.get(), &Input::Read, nullptr,
                                 &Input::Seek);
  if (input->io == nullptr) {
    av_free(buffer);
    return false;
  }
  AVFormatContext* ctx = avformat_alloc_context();
  if (ctx == nullptr) return false;
  ctx->pb = input->io;
  AVDictionary* options = Mp4Options();
  int rc = avformat_open_input(&ctx, nullptr, Mp4Format(), &options);
  av_dict_free(&options);
  if (rc < 0) return false;  // avformat_open_input freed ctx
  input_ = std::move(input);
  ctx_ = ctx;
  presentation_start_ = check.presentation_start;
  packet_ = av_packet_alloc();
  if (packet_ == nullptr) {
    Close();
    return false;
  }
  return true;
}

void Mp4Demuxer::Close() {
  av_packet_free(&packet_);
  if (ctx_ != nullptr) avformat_close_input(&ctx_);
  input_.reset();
  presentation_start_.clear();
  read_stream_ = -1;
  next_sample_ = 0;
}

int Mp4Demuxer::StreamCount() const {
  return ctx_ == nullptr ? 0 : static_cast<int>(ctx_->nb_streams);
}

const AVStream* Mp4Demuxer::Stream(int index) const {
  if (index < 0 || index >= StreamCount()) return nullptr;
  return ctx_->streams[index];
}

std::uint32_t Mp4Demuxer::SampleCount(int stream) const {
  const AVStream* st = Stream(stream);
  if (st == nullptr) return 0;
  int n = avformat_index_get_entries_count(st);
  return n < 0 ? 0 : static_cast<std::uint32_t>(n);
}

bool Mp4Demuxer::SampleEntry(int stream, std::uint32_t n, std::int64_t* time,
                             std::uint32_t* size, bool* sync) const {
  if (n == 0 || n > SampleCount(stream)) return false;
  const AVIndexEntry* e =
      avformat_index_get_entry(ctx_->streams[stream], static_cast<int>(n - 1));
  if (e == nullptr) return false;
  if (time != nullptr) *time = e->timestamp;
  if (size != nullptr) *size = static_cast<std::uint32_t>(e->size);
  if (sync != nullptr) *sync = (e->flags & AVINDEX_KEYFRAME) != 0;
  return true;
}

std::uint32_t Mp4Demuxer::SampleIdFromTime(int stream, std::int64_t time, bool sync) const {
  std::uint32_t count = SampleCount(stream);
  if (count == 0) return 0;
  AVStream* st = ctx_->streams[stream];
  // Entries are in decode order with non-decreasing times: binary search for
  // the last one at or before `time`.
  std::uint32_t lo = 0, hi = count;  // answer index in [lo, hi)
  while (hi - lo > 1) {
    std::uint32_t mid = lo + (hi - lo) / 2;
    if (avformat_index_get_entry(st, static_cast<int>(mid))->timestamp <= time) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  if (sync) {
    std::uint32_t i = lo;
    while (i > 0 && !(avformat_index_get_entry(st, static_cast<int>(i))->flags & AVINDEX_KEYFRAME)) {
      --i;
    }
    lo = i;
  }
  return lo + 1;
}

std::uint32_t Mp4Demuxer::MaxSampleSize(int stream) const {
  std::uint32_t count = SampleCount(stream);
  std::uint32_t largest = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const AVIndexEntry* e = avformat_index_get_entry(ctx_->streams[stream], static_cast<int>(i));
    largest = std::max(largest, static_cast<std::uint32_t>(e->size));
  }
  return largest;
}

std::int64_t Mp4Demuxer::PresentationStart(int stream) const {
  const AVStream* st = Stream(stream);
  if (st == nullptr || st->id < 0) return 0;
  const auto it = presentation_start_.find(static_cast<std::uint32_t>(st->id));
  return it == presentation_start_.end() ? 0 : it->second;
}

bool Mp4Demuxer::SeekTo(int stream, std::uint32_t n) {
  std::int64_t time = 0;
  if (!SampleEntry(stream, n, &time, nullptr, nullptr)) return false;
  next_sample_ = 0;
  if (av_seek_frame(ctx_, stream, time, AVSEEK_FLAG_ANY | AVSEEK_FLAG_BACKWARD) < 0) {
    return false;
  }
  next_sample_ = n;
  return true;
}

bool Mp4Demuxer::ReadSample(int stream, std::uint32_t n, std::vector<std::uint8_t>* data,
                            tMp4Sample* out) {
  std::int64_t time = 0;
  std::uint32_t size = 0;
  bool sync = false;
  if (ctx_ == nullptr || !SampleEntry(stream, n, &time, &size, &sync)) return false;
  if (size > kMaxSampleBytes) return false;
  if (read_stream_ != stream) {
    // From now on the demuxer delivers only this stream's packets.
    for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
      ctx_->streams[i]->discard = static_cast<int>(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    read_stream_ = stream;
    next_sample_ = 0;
  }
  const bool sought = next_sample_ != n;
  if (sought && !SeekTo(stream, n)) return false;
  next_sample_ = 0;
  for (;;) {
    av_packet_unref(packet_);
    if (av_read_frame(ctx_, packet_) < 0) return false;
    if (packet_->stream_index != stream) continue;
    // libavformat takes the time of a seek as a presentation time and
    // moves it back by the stream's own shift (of an edit list, or of
    // negative composition offsets), which it does not tell: a seek lands
    // on the sample asked for or on one before it. Those before are passed.
    if (sought && packet_->dts != AV_NOPTS_VALUE && packet_->dts < time) continue;
    break;
  }
  // The demuxer walks the same table: a packet that is not the sample asked
  // for means the file's table is inconsistent; refuse rather than guess.
  if (packet_->dts != time || packet_->size < 0 ||
      static_cast<std::uint32_t>(packet_->size) != size) {
    return false;
  }
  data->assign(packet_->data, packet_->data + packet_->size);
  out->size = size;
  out->start = time;
  out->duration = packet_->duration;
  out->rendering_offset =
      packet_->pts == AV_NOPTS_VALUE ? 0 : packet_->pts - packet_->dts;
  out->sync = sync;
  next_sample_ = n + 1;
  return true;
}

}  // namespace QWVODSESION
