// A look at an MP4 file's boxes before libavformat opens it: the sample
// counts its tables and fragments state must fit in the file's bytes.
//
// libavformat sizes its sample index, and a few tables beside it, by the
// counts a file states, and fills them even where the file has no bytes for
// them: a fragment's run of samples without per-sample fields, one sample
// size for all, a chunk of audio samples, a time-to-sample or group table.
// A few kilobytes can so have it hold gigabytes. Every sample of a real
// recording takes at least a byte of the file, so a file that states more
// samples than it has bytes is refused here, before libavformat sees it, and
// opening a file costs memory in proportion to its size.
//
// The walk follows libavformat's rules for boxes (sizes 0 and 1, a box cut
// at its parent's end, any table box inside any of the containers it
// descends into, the boxes of a sample description searched byte by byte,
// fragments a segment index points at), so what it counts is at least what
// libavformat will read. The walk reads through the given reader only;
// CheckMp4File gives it one over a file on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace QWVODSESION {

// Reads up to n bytes at `offset` into `out`; returns how many it read
// (fewer at the end of the file, 0 on an error).
using Mp4ByteReader =
    std::function<std::size_t(std::uint64_t offset, std::uint8_t* out, std::size_t n)>;

struct Mp4BoxCheck {
  // Empty when the file may be opened; otherwise why it is refused.
  std::string refusal;
  // The entries libavformat's index would hold at most: the tracks' samples
  // (or their chunks' pieces) and the fragments' samples.
  std::uint64_t index_entries = 0;
  // The samples each track's boxes state, by track id: its sample-size
  // table's count plus the runs of its fragments.
  std::map<std::uint32_t, std::uint64_t> track_samples;
  // Where each track's presentation starts, by track id, from its edit
  // list: the media time (in the track's time scale) that is shown first,
  // less the empty edits before it. A sample's presentation time is its
  // media time less this. Tracks without an edit list are not named.
  std::map<std::uint32_t, std::int64_t> presentation_start;
  // It holds movie fragments.
  bool fragmented = false;
  bool ok() const { return refusal.empty(); }
};

Mp4BoxCheck CheckMp4Boxes(std::uint64_t file_size, const Mp4ByteReader& read);
// Readers over a file held in memory, which the caller keeps alive while
// the reader is used, and over an open file descriptor (positioned reads:
// the descriptor's own position is left alone).
Mp4ByteReader Mp4MemoryReader(const std::uint8_t* data, std::size_t size);
Mp4ByteReader Mp4FileReader(int fd);

// The same over a file held in memory.
Mp4BoxCheck CheckMp4Boxes(const std::uint8_t* data, std::size_t size);
// The same over a file on disk; a file that can't be read is refused.
Mp4BoxCheck CheckMp4File(const std::string& path);

}  // namespace QWVODSESION
