#include "streaming/vod/mp4_box_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace QWVODSESION {

namespace {

constexpr std::uint32_t Tag(const char (&s)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

// Boxes libavformat reads the boxes inside of, wherever they stand.
bool IsContainer(std::uint32_t type) {
  switch (type) {
    case Tag("moov"): case Tag("trak"): case Tag("mdia"): case Tag("minf"): case Tag("stbl"):
    case Tag("dinf"): case Tag("edts"): case Tag("mvex"): case Tag("moof"): case Tag("traf"):
    case Tag("tref"): case Tag("udta"): case Tag("sinf"): case Tag("schi"): case Tag("ilst"):
    case Tag("wave"):
      return true;
    default:
      return false;
  }
}

// Boxes the walk reads the contents of: tables whose counts size what
// libavformat allocates and fills, the segment index (fragments it points
// at) and the compressed movie (refused).
bool IsReadLeaf(std::uint32_t type) {
  switch (type) {
    case Tag("stsz"): case Tag("stz2"): case Tag("stco"): case Tag("co64"): case Tag("stsc"):
    case Tag("stts"): case Tag("ctts"): case Tag("stss"): case Tag("stps"): case Tag("sbgp"):
    case Tag("sgpd"): case Tag("trun"): case Tag("senc"): case Tag("saiz"): case Tag("keys"):
    case Tag("sidx"): case Tag("cmov"):
      return true;
    default:
      return false;
  }
}

// A chunk of uncompressed audio becomes one index entry per 1024 samples,
// or per frame of at least 160 samples: never more than one per 160.
constexpr std::uint64_t kFewestSamplesPerChunkEntry = 160;

// Reads through the caller's reader with a window of its own, so that a
// table is read in large pieces.
class Source {
 public:
  Source(std::uint64_t size, const Mp4ByteReader& read) : size_(size), read_(read) {}

  std::uint64_t size() const { return size_; }

  // Bytes past the end of the file read as zeros, as libavformat reads them.
  void Bytes(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    std::memset(out, 0, n);
    if (offset >= size_) return;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
    if (offset < start_ || offset + n > start_ + window_.size()) {
      // A table read on past the window gets a large one; a jump to the
      // next box (over media data) a small one.
      bool onward = !window_.empty() && offset >= start_ && offset <= start_ + window_.size();
      window_.resize(onward ? kWindow : kJumpWindow);
      std::size_t got = read_(offset, window_.data(), window_.size());
      window_.resize(got);
      start_ = offset;
      if (n > got) n = got;
    }
    std::memcpy(out, window_.data() + (offset - start_), n);
  }
  std::uint8_t U8(std::uint64_t offset) {
    std::uint8_t b = 0;
    Bytes(offset, &b, 1);
    return b;
  }
  std::uint32_t U32(std::uint64_t offset) {
    std::uint8_t b[4];
    Bytes(offset, b, 4);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  }
  std::uint64_t U64(std::uint64_t offset) {
    return (std::uint64_t{U32(offset)} << 32) | U32(offset + 4);
  }

 private:
  static constexpr std::size_t kWindow = 64 * 1024;
  static constexpr std::size_t kJumpWindow = 4 * 1024;
  std::uint64_t size_;
  const Mp4ByteReader& read_;
  std::vector<std::uint8_t> window_;
  std::uint64_t start_ = 0;
};

struct TrackCounts {
  std::uint32_t id = 0;                 // from the track header
  std::uint64_t samples = 0;            // the sample-size table's count
  std::uint64_t chunks = 0;             // the chunk-offset table's count
  std::uint64_t most_chunk_samples = 0; // the largest samples-per-chunk
  std::uint32_t time_scale = 0;         // of the media header
  bool edited = false;                  // it has an edit list with media in it
  std::int64_t edit_media_time = 0;     // the first edit with media: where it starts
  std::uint64_t empty_duration = 0;     // the empty edits before it, in the movie's time scale
};

struct BoxHead {
  std::uint32_t type = 0;
  std::uint64_t payload = 0;  // where its contents start
  std::uint64_t end = 0;      // its end, cut at its parent's
};

class Walker {
 public:
  Walker(std::uint64_t size, const Mp4ByteReader& read)
      : in_(size, read), budget_(4 * size + (std::uint64_t{1} << 20)) {}

  Mp4BoxCheck Run() {
    std::vector<std::uint64_t> roots{0};
    while (!roots.empty() && refusal_.empty()) {
      std::uint64_t start = roots.back();
      roots.pop_back();
      WalkRoot(start);
      for (std::uint64_t r : fragment_roots_) roots.push_back(r);
      fragment_roots_.clear();
    }
    Mp4BoxCheck result;
    if (refusal_.empty()) Finish(&result);
    result.refusal = refusal_;
    result.fragmented = fragmented_;
    return result;
  }

 private:
  static constexpr int kDeepest = 12;  // libavformat stops at 10

  void Finish(Mp4BoxCheck* result) {
    std::uint64_t entries = fragment_samples_;
    for (const TrackCounts& t : tracks_) {
      std::uint64_t per_chunk =
          (std::max<std::uint64_t>(t.most_chunk_samples, 1) + kFewestSamplesPerChunkEntry - 1) /
          kFewestSamplesPerChunkEntry;
      entries += std::max(t.samples, t.chunks * per_chunk);
    }
    result->index_entries = entries;
    for (const TrackCounts& t : tracks_) {
      result->track_samples[t.id] += t.samples;
      if (t.edited) result->presentation_start[t.id] = PresentationStart(t);
    }
    for (const auto& [id, samples] : fragment_track_samples_) result->track_samples[id] += samples;
    AtMostBytes(entries, "samples in its tables and fragments");
    AtMostBytes(encrypted_samples_, "encrypted samples");
  }

  // The empty edits are in the movie's time scale, the media time in the
  // track's; in doubles, so that no stated scale overflows the product.
  std::int64_t PresentationStart(const TrackCounts& t) const {
    double empty = 0;
    if (t.empty_duration != 0 && movie_time_scale_ != 0) {
      empty = static_cast<double>(t.empty_duration) * t.time_scale / movie_time_scale_;
    }
    const double start = static_cast<double>(t.edit_media_time) - empty;
    constexpr double kLimit = 9.0e18;
    return static_cast<std::int64_t>(std::clamp(start, -kLimit, kLimit));
  }

  bool Refuse(const std::string& why) {
    if (refusal_.empty()) refusal_ = why;
    return false;
  }
  bool AtMostBytes(std::uint64_t count, const char* what) {
    if (count <= in_.size()) return true;
    return Refuse("it states " + std::to_string(count) + " " + what + ", more than its " +
                  std::to_string(in_.size()) + " bytes can hold");
  }
  // A table's entries, read by libavformat up to the end of the file.
  bool Fits(std::uint64_t entries_at, std::uint64_t count, std::uint64_t entry_bits,
            const char* what) {
    std::uint64_t left = entries_at < in_.size() ? in_.size() - entries_at : 0;
    if (count <= left * 8 / entry_bits) return true;
    return Refuse("its " + std::string(what) + " states " + std::to_string(count) +
                  " entries, more than the file holds");
  }
  // Every byte looked at counts: boxes that overlap (fragments named twice
  // by a segment index, tables read over each other) cannot make the walk
  // longer than a few times the file.
  bool Spend(std::uint64_t bytes) {
    spent_ += bytes;
    if (spent_ <= budget_) return true;
    return Refuse("its boxes overlap more than any file's do");
  }
  TrackCounts& Track() {
    if (tracks_.empty()) tracks_.emplace_back();
    return tracks_.back();
  }

  // The box at `pos` within [pos, end), as libavformat reads its head:
  // false when there is none.
  bool Head(std::uint64_t pos, std::uint64_t end, BoxHead* box) {
    if (end < pos + 8 || !Spend(8)) return false;
    std::uint64_t size = in_.U32(pos);
    box->type = in_.U32(pos + 4);
    std::uint64_t head = 8;
    if (size == 1 && pos + 16 <= end) {
      size = in_.U64(pos + 8);
      head = 16;
    } else if (size == 0) {
      size = end - pos;
    }
    if (size < head) return false;
    box->payload = pos + head;
    box->end = pos + std::min(size, end - pos);
    return true;
  }

  void WalkRoot(std::uint64_t pos) {
    while (refusal_.empty() && roots_seen_.insert(pos).second) {
      BoxHead box;
      if (!Head(pos, in_.size(), &box)) return;
      if (!Box(box, 1)) return;
      pos = box.end;
    }
  }

  // The boxes of [pos, end) inside a box of type `parent`.
  bool Walk(std::uint64_t pos, std::uint64_t end, std::uint32_t parent, int depth) {
    if (depth > kDeepest) return true;
    while (refusal_.empty()) {
      BoxHead box;
      if (!Head(pos, end, &box)) break;
      // libavformat leaves a box other than the file and the movie where a
      // track or media data stands in it.
      if (parent != Tag("moov") && (box.type == Tag("trak") || box.type == Tag("mdat"))) break;
      if (!Box(box, depth)) break;
      pos = box.end;
    }
    return refusal_.empty();
  }

  bool Box(const BoxHead& box, int depth) {
    std::uint32_t type = box.type;
    if (type == Tag("mdat")) return true;
    if ((type == Tag("free") || type == Tag("hoov")) && box.end >= box.payload + 8) {
      // A movie in a free or hoov box, which libavformat reads as one.
      std::uint32_t first = in_.U32(box.payload + 4);
      if (first == Tag("mvhd") || first == Tag("cmov")) type = Tag("moov");
    }
    if (type == Tag("trak")) tracks_.emplace_back();
    if (type == Tag("moof")) fragmented_ = true;
    if (IsContainer(type)) return Walk(box.payload, box.end, type, depth + 1);
    if (type == Tag("meta")) return Meta(box, depth);
    // Track ids, which the counts are reported by.
    if (type == Tag("tkhd") && Spend(24)) {
      Track().id = in_.U32(box.payload + (in_.U8(box.payload) == 1 ? 20 : 12));
    }
    if (type == Tag("tfhd") && Spend(8)) fragment_track_ = in_.U32(box.payload + 4);
    // Time scales (the field after the creation and modification times)
    // and the edit list, which place a track's samples in presentation.
    if ((type == Tag("mvhd") || type == Tag("mdhd")) && Spend(24)) {
      const std::uint32_t scale = in_.U32(box.payload + (in_.U8(box.payload) == 1 ? 20 : 12));
      if (type == Tag("mvhd")) {
        if (movie_time_scale_ == 0) movie_time_scale_ = scale;
      } else {
        Track().time_scale = scale;
      }
    }
    if (type == Tag("elst")) return EditList(box);
    if (type == Tag("stsd")) return SearchDescription(box);
    if (IsReadLeaf(type)) return Leaf(type, box.payload, box.end);
    return true;
  }

  // Leading empty edits (media time -1) delay the track; the first edit
  // with media says which media time is shown first. Later edits are not
  // followed: the samples are played as the file holds them.
  bool EditList(const BoxHead& box) {
    const bool wide = in_.U8(box.payload) == 1;
    const std::uint64_t entry = wide ? 20 : 12;
    const std::uint32_t count = in_.U32(box.payload + 4);
    TrackCounts& t = Track();
    std::uint64_t empty = 0;
    for (std::uint64_t i = 0, at = box.payload + 8; i < count && at + entry <= box.end; ++i, at += entry) {
      if (!Spend(entry)) return false;
      const std::uint64_t duration = wide ? in_.U64(at) : in_.U32(at);
      const std::int64_t media_time = wide ? static_cast<std::int64_t>(in_.U64(at + 8))
                                           : static_cast<std::int32_t>(in_.U32(at + 4));
      if (media_time == -1) {
        empty += duration;
        continue;
      }
      if (media_time < 0) break;
      t.edited = true;
      t.edit_media_time = media_time;
      t.empty_duration = empty;
      break;
    }
    return true;
  }

  // libavformat reads a meta box from the first "hdlr" it finds in it, at
  // any four-byte step.
  bool Meta(const BoxHead& box, int depth) {
    for (std::uint64_t at = box.payload; at < box.end && box.end - at > 8; at += 4) {
      if (!Spend(4)) return false;
      if (in_.U32(at) == Tag("hdlr")) return Walk(at - 4, box.end, Tag("meta"), depth + 1);
    }
    return true;
  }

  // A sample description's entries hold boxes after fields whose length
  // depends on the codec: every table that may stand in them is searched
  // for, byte by byte.
  bool SearchDescription(const BoxHead& box) {
    for (std::uint64_t at = box.payload; at + 4 <= box.end && refusal_.empty(); ++at) {
      if (!Spend(1)) return false;
      std::uint32_t type = in_.U32(at);
      // A track in there is one more stream to libavformat.
      if (type == Tag("trak")) tracks_.emplace_back();
      if (!IsReadLeaf(type)) continue;
      BoxHead inner;
      if (Head(at - 4, box.end, &inner) && !Leaf(type, inner.payload, inner.end)) return false;
    }
    return refusal_.empty();
  }

  // Sums a table's per-entry sample counts (the first field of each entry).
  std::uint64_t SumCounts(std::uint64_t entries_at, std::uint64_t count, std::uint64_t entry_bytes,
                          bool signed_counts) {
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < count && Spend(entry_bytes); ++i) {
      std::uint32_t n = in_.U32(entries_at + i * entry_bytes);
      if (signed_counts && static_cast<std::int32_t>(n) <= 0) continue;
      sum += n;
    }
    return sum;
  }

  // The box of `type` whose contents run from p to `end`. A table's entries
  // are counted up to the end of the file, where libavformat reads them
  // (past its box); only the segment index needs its box's end.
  bool Leaf(std::uint32_t type, std::uint64_t p, std::uint64_t end) {
    switch (type) {
      case Tag("stsz"): {
        std::uint32_t one_size = in_.U32(p + 4);
        std::uint32_t count = in_.U32(p + 8);
        Track().samples = std::max<std::uint64_t>(Track().samples, count);
        return one_size != 0 || Fits(p + 12, count, 32, "sample-size table");
      }
      case Tag("stz2"): {
        std::uint32_t bits = std::max<std::uint32_t>(in_.U8(p + 7), 1);
        std::uint32_t count = in_.U32(p + 8);
        Track().samples = std::max<std::uint64_t>(Track().samples, count);
        return Fits(p + 12, count, bits, "compact sample-size table");
      }
      case Tag("stco"):
      case Tag("co64"): {
        std::uint32_t count = in_.U32(p + 4);
        Track().chunks = std::max<std::uint64_t>(Track().chunks, count);
        return Fits(p + 8, count, type == Tag("stco") ? 32 : 64, "chunk-offset table");
      }
      case Tag("stsc"): {
        std::uint32_t count = in_.U32(p + 4);
        if (!Fits(p + 8, count, 96, "sample-to-chunk table")) return false;
        for (std::uint64_t i = 0; i < count && Spend(12); ++i) {
          std::int32_t n = static_cast<std::int32_t>(in_.U32(p + 8 + i * 12 + 4));
          Track().most_chunk_samples =
              std::max<std::uint64_t>(Track().most_chunk_samples, n < 1 ? 1 : n);
        }
        return refusal_.empty();
      }
      case Tag("stts"):
      case Tag("ctts"): {
        std::uint32_t count = in_.U32(p + 4);
        const char* what = type == Tag("stts") ? "time-to-sample table" : "composition-offset table";
        if (!Fits(p + 8, count, 64, what)) return false;
        return AtMostBytes(SumCounts(p + 8, count, 8, type == Tag("ctts")), "samples in a time table");
      }
      case Tag("stss"):
      case Tag("stps"):
        return Fits(p + 8, in_.U32(p + 4), 32, "sync-sample table");
      case Tag("sbgp"): {
        std::uint64_t q = p + 8 + (in_.U8(p) == 1 ? 4 : 0);
        std::uint32_t count = in_.U32(q);
        if (!Fits(q + 4, count, 64, "sample-to-group table")) return false;
        return AtMostBytes(SumCounts(q + 4, count, 8, false), "samples in a sample group");
      }
      case Tag("sgpd"): {
        std::uint8_t version = in_.U8(p);
        std::uint64_t q = p + 8 + (version >= 1 ? 4 : 0) + (version >= 2 ? 4 : 0);
        return Fits(q + 4, in_.U32(q), 8, "sample group description");
      }
      case Tag("trun"):
        fragment_samples_ += in_.U32(p + 4);
        fragment_track_samples_[fragment_track_] += in_.U32(p + 4);
        return AtMostBytes(fragment_samples_, "samples in its fragments");
      case Tag("senc"):
        encrypted_samples_ += in_.U32(p + 4);
        return true;
      case Tag("saiz"): {
        std::uint64_t q = p + 4 + ((in_.U32(p) & 1) != 0 ? 8 : 0);
        encrypted_samples_ += in_.U32(q + 1);
        return true;
      }
      case Tag("keys"):
        return Fits(p + 8, in_.U32(p + 4), 64, "metadata key table");
      case Tag("sidx"):
        return SegmentIndex(p, end);
      case Tag("cmov"):
        // A compressed movie box hides its tables from this look.
        return Refuse("its movie box is compressed");
      default:
        return true;
    }
  }

  // The fragments a segment index points at are read from there, as the
  // start of the file is: their boxes are walked as well.
  bool SegmentIndex(std::uint64_t p, std::uint64_t end) {
    std::uint8_t version = in_.U8(p);
    std::uint64_t q = p + 12;  // version, flags, reference ID, time scale
    std::uint64_t first_offset = version == 0 ? in_.U32(q + 4) : in_.U64(q + 8);
    q += version == 0 ? 8 : 16;
    std::uint32_t count = in_.U32(q) & 0xffff;
    q += 4;
    if (!Fits(q, count, 96, "segment index")) return false;
    std::uint64_t offset = end + first_offset;
    for (std::uint32_t i = 0; i < count && Spend(12) && offset < in_.size(); ++i) {
      std::uint32_t size = in_.U32(q + std::uint64_t{i} * 12);
      if ((size & 0x80000000u) != 0) break;  // libavformat stops at a reference to an index
      if (roots_seen_.count(offset) == 0) fragment_roots_.push_back(offset);
      offset += size;
    }
    return refusal_.empty();
  }

  Source in_;
  std::uint64_t budget_;
  std::uint64_t spent_ = 0;
  std::string refusal_;
  std::vector<TrackCounts> tracks_;
  std::uint32_t movie_time_scale_ = 0;
  std::uint64_t fragment_samples_ = 0;
  bool fragmented_ = false;
  std::uint32_t fragment_track_ = 0;  // of the last fragment header
  std::map<std::uint32_t, std::uint64_t> fragment_track_samples_;
  std::uint64_t encrypted_samples_ = 0;
  std::unordered_set<std::uint64_t> roots_seen_;
  std::vector<std::uint64_t> fragment_roots_;
};

}  // namespace

Mp4BoxCheck CheckMp4Boxes(std::uint64_t file_size, const Mp4ByteReader& read) {
  return Walker(file_size, read).Run();
}

Mp4ByteReader Mp4MemoryReader(const std::uint8_t* data, std::size_t size) {
  return [data, size](std::uint64_t offset, std::uint8_t* out, std::size_t n) -> std::size_t {
    if (offset >= size) return 0;
    std::size_t got = std::min<std::size_t>(n, size - static_cast<std::size_t>(offset));
    std::memcpy(out, data + offset, got);
    return got;
  };
}

Mp4ByteReader Mp4FileReader(int fd) {
  return [fd](std::uint64_t offset, std::uint8_t* out, std::size_t n) -> std::size_t {
    for (;;) {
      ssize_t got = pread(fd, out, n, static_cast<off_t>(offset));
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return 0;
    }
  };
}

Mp4BoxCheck CheckMp4Boxes(const std::uint8_t* data, std::size_t size) {
  return CheckMp4Boxes(size, Mp4MemoryReader(data, size));
}

Mp4BoxCheck CheckMp4File(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd >= 0) close(fd);
    Mp4BoxCheck refused;
    refused.refusal = "it can't be opened";
    return refused;
  }
  Mp4BoxCheck check = CheckMp4Boxes(static_cast<std::uint64_t>(st.st_size), Mp4FileReader(fd));
  close(fd);
  return check;
}

}  // namespace QWVODSESION
