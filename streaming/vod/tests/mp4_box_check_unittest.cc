// The look at an MP4's boxes before libavformat opens it: files of a few
// kilobytes that state millions of samples are refused, by the check and by
// the reader; honest files, among them a day of video at 50 frames a second
// and fragmented ones, pass.
#include "streaming/vod/mp4_box_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "streaming/vod/mp4_file.h"

namespace QWVODSESION {
namespace {

std::string Seed(const std::string& name) { return std::string(MP4_SEEDS) + "/" + name; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Mp4BoxCheck CheckBytes(const std::string& bytes) {
  return CheckMp4Boxes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

struct SeedCase {
  const char* name;
  const char* refusal;  // a part of the reason; nullptr: the file passes
};

// The fuzz target's seeds: files ffmpeg made, and files made from them
// that state far more samples than they have bytes (each held libavformat
// at over half a gigabyte before this check).
const SeedCase kSeeds[] = {
    {"h264-aac-faststart", nullptr},
    {"h264-aac-moov-last", nullptr},
    {"h264-aac-fragmented", nullptr},
    {"h264-aac-dash-sidx-per-fragment", nullptr},
    {"h264-aac-global-sidx", nullptr},
    {"h264-aac-cmaf", nullptr},
    {"h264-aac-cut-after-index", nullptr},
    {"h264-amr-3gp", nullptr},
    {"mpeg4-mp3", nullptr},
    // 16,777,216 samples in one fragment's run, without per-sample fields;
    // its media data box claims more than the file has.
    {"trun-16m-samples-without-fields", "samples in its fragments"},
    // Four runs of 4,194,304 samples each.
    {"truns-4m-samples-each", "samples in its fragments"},
    // One size for every sample, 16,777,216 of them in one chunk.
    {"stsz-one-size-16m-samples", "samples in its tables"},
    // Audio of one tick a sample, indexed chunk by chunk: 2^31 samples a
    // chunk.
    {"stsc-audio-chunks-of-2g-samples", "samples in its tables"},
    // A metadata key table of 60 million keys in 16 bytes.
    {"keys-60m-in-16-bytes", "metadata key table"},
    // A chunk-offset table stating 2^31 entries.
    {"stco-entry-count-2gib", "chunk-offset table"},
};

TEST(Mp4BoxCheck, SeedsAreRefusedOnlyWhenTheyStateMoreThanTheyHold) {
  for (const SeedCase& c : kSeeds) {
    SCOPED_TRACE(c.name);
    std::string bytes = ReadFile(Seed(c.name));
    ASSERT_FALSE(bytes.empty());
    Mp4BoxCheck check = CheckBytes(bytes);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(check.ok()) << check.refusal;
      EXPECT_GT(check.index_entries, 0u);
      EXPECT_LE(check.index_entries, bytes.size());
    } else {
      EXPECT_NE(check.refusal.find(c.refusal), std::string::npos) << check.refusal;
    }
    // The reader refuses what the check refuses, from a file and from memory.
    CMP4File file;
    EXPECT_EQ(file.Open(Seed(c.name)) == 1, !check.ok());
    CMP4File in_memory;
    EXPECT_EQ(in_memory.OpenMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                   bytes.size()) == 1,
              !check.ok());
  }
}

// Fragmented seeds, with and without segment indexes, that ffmpeg made:
// the reader indexes as many samples per track as the file's boxes state
// (ten of video and seventeen of audio), from a file and from memory, and
// reads every one; a track's samples read from the last back to the first
// come out the same.
TEST(Mp4BoxCheck, EveryFragmentIsIndexedWhenTheFileOpens) {
  for (const char* name : {"h264-aac-fragmented", "h264-aac-dash-sidx-per-fragment",
                           "h264-aac-global-sidx", "h264-aac-cmaf"}) {
    SCOPED_TRACE(name);
    const std::string bytes = ReadFile(Seed(name));
    ASSERT_FALSE(bytes.empty());
    const Mp4BoxCheck check = CheckBytes(bytes);
    ASSERT_TRUE(check.ok()) << check.refusal;
    EXPECT_TRUE(check.fragmented);
    CMP4File from_file, from_memory;
    ASSERT_EQ(from_file.Open(Seed(name)), 0);
    ASSERT_EQ(from_memory.OpenMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
    for (CMP4File* file : {&from_file, &from_memory}) {
      for (tTrackInfo* t : {&file->video(), &file->audio()}) {
        ASSERT_GE(t->track_id, 0);
        const std::uint64_t stated = check.track_samples.at(static_cast<std::uint32_t>(t->track_id));
        EXPECT_EQ(stated, t == &file->video() ? 10u : 17u);
        EXPECT_EQ(t->sample_count, stated);
        std::vector<std::vector<std::uint8_t>> forward;
        std::vector<std::uint8_t> data;
        tMp4Sample sample;
        while (file->ReadSample(t->track_id, forward.size() + 1, &data, &sample) == 1) forward.push_back(data);
        EXPECT_EQ(forward.size(), stated);
        for (std::uint32_t n = static_cast<std::uint32_t>(forward.size()); n >= 1; --n) {
          ASSERT_EQ(file->ReadSample(t->track_id, n, &data, &sample), 1) << n;
          EXPECT_EQ(data, forward[n - 1]) << n;
        }
      }
    }
  }
}

// A box: size, type, contents.
std::string Box(const char* type, const std::string& contents) {
  std::string b(4, '\0');
  std::uint32_t size = static_cast<std::uint32_t>(8 + contents.size());
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(size >> (24 - 8 * i));
  return b + std::string(type, 4) + contents;
}
std::string U32(std::uint32_t v) {
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (24 - 8 * i));
  return b;
}

std::string FullBox(const char* type, const std::string& contents) {
  return Box(type, U32(0) + contents);
}

// Places where libavformat finds a table besides the usual one, each with a
// run of a million samples in a file of a few hundred bytes: every one is
// refused, and the same file stating ten samples passes.
TEST(Mp4BoxCheck, TablesAreFoundWhereverTheDemuxerReadsThem) {
  struct Case {
    const char* name;
    std::string (*make)(std::uint32_t samples);
  };
  const Case cases[] = {
      {"a sample-size table in a track",
       [](std::uint32_t n) {
         return Box("moov", Box("trak", Box("mdia", Box("minf", Box("stbl",
                    FullBox("stsz", U32(1) + U32(n)))))));
       }},
      {"a sample-size table among a sample description's boxes",
       [](std::uint32_t n) {
         std::string entry = Box("avc1", std::string(78, '\0') + FullBox("stsz", U32(1) + U32(n)));
         return Box("moov", Box("trak", Box("mdia", Box("minf", Box("stbl",
                    FullBox("stsd", U32(1) + entry))))));
       }},
      {"a movie in a hoov box",
       [](std::uint32_t n) {
         return Box("hoov", FullBox("mvhd", std::string(96, '\0')) +
                                Box("trak", FullBox("stsz", U32(1) + U32(n))));
       }},
      {"a run in a fragment",
       [](std::uint32_t n) {
         return Box("moov", Box("trak", "")) + Box("moof", Box("traf", FullBox("trun", U32(n))));
       }},
      {"a run in a fragment that a segment index points at inside media data",
       [](std::uint32_t n) {
         // The index's one reference starts right after it: in the media
         // data, past the box head.
         std::string sidx = FullBox("sidx", U32(1) + U32(1000) + U32(0) + U32(8) + U32(1) +
                                                U32(100) + U32(1000) + U32(0));
         std::string hidden = Box("moof", Box("traf", FullBox("trun", U32(n))));
         return Box("moov", Box("trak", "")) + sidx + Box("mdat", hidden);
       }},
      {"a sample group's counts",
       [](std::uint32_t n) {
         return Box("moov", Box("trak", Box("stbl", FullBox("sbgp", "roll" + U32(1) + U32(n) +
                                                                        U32(1)))));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string honest = Box("ftyp", "isom" + U32(0)) + c.make(10);
    const std::string hostile = Box("ftyp", "isom" + U32(0)) + c.make(1000000);
    ASSERT_EQ(honest.size(), hostile.size());
    EXPECT_TRUE(CheckBytes(honest).ok()) << CheckBytes(honest).refusal;
    EXPECT_NE(CheckBytes(hostile).refusal.find("1000000"), std::string::npos)
        << CheckBytes(hostile).refusal;
  }
  // A compressed movie hides its tables: refused whatever it holds.
  EXPECT_NE(CheckBytes(Box("moov", Box("cmov", Box("dcom", "zlib")))).refusal.find("compressed"),
            std::string::npos);
}

// Where a track's presentation starts, read from its edit list: the first
// edit with media names the media time shown first, empty edits before it
// (in the movie's time scale) move it later, later edits are not followed.
TEST(Mp4BoxCheck, EditListsGiveWhereEachTrackIsFirstPresented) {
  // A version-1 box: 64-bit times.
  const auto wide = [](std::uint64_t duration, std::int64_t media_time) {
    return U32(static_cast<std::uint32_t>(duration >> 32)) + U32(static_cast<std::uint32_t>(duration)) +
           U32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(media_time) >> 32)) +
           U32(static_cast<std::uint32_t>(media_time)) + U32(0x00010000);
  };
  const auto narrow = [](std::uint32_t duration, std::int32_t media_time) {
    return U32(duration) + U32(static_cast<std::uint32_t>(media_time)) + U32(0x00010000);
  };
  const struct {
    const char* name;
    std::string edts;  // the track's edit box, or none
    bool stated;
    std::int64_t start;  // in the track's 90 kHz
  } kCases[] = {
      {"no edit list", "", false, 0},
      {"an encoder's delay", Box("edts", FullBox("elst", U32(1) + narrow(6000, 1024))), true, 1024},
      {"a late start: an empty edit of 0.5 s first",
       Box("edts", FullBox("elst", U32(2) + narrow(500, -1) + narrow(6000, 3000))), true, 3000 - 45000},
      {"64-bit times, and a second edit that is not followed",
       Box("edts", Box("elst", U32(0x01000000) + U32(2) + wide(6000, 7200) + wide(1000, 90000))), true, 7200},
      {"empty edits only", Box("edts", FullBox("elst", U32(1) + narrow(500, -1))), false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Movie time scale 1000 (mvhd, version 0: the scale after two times),
    // track 7 (tkhd: after two times), media time scale 90000 (mdhd).
    const std::string file =
        Box("ftyp", "isom" + U32(0)) +
        Box("moov", FullBox("mvhd", U32(0) + U32(0) + U32(1000) + std::string(84, '\0')) +
                        Box("trak", FullBox("tkhd", U32(0) + U32(0) + U32(7) + std::string(68, '\0')) + c.edts +
                                        Box("mdia", FullBox("mdhd", U32(0) + U32(0) + U32(90000) + U32(0) + U32(0)))));
    const Mp4BoxCheck check = CheckBytes(file);
    ASSERT_TRUE(check.ok()) << check.refusal;
    EXPECT_EQ(check.presentation_start.count(7), c.stated ? 1u : 0u);
    if (c.stated) {
      EXPECT_EQ(check.presentation_start.at(7), c.start);
    }
  }
}

// A day of video at 50 frames a second, each frame 2 KB, its sample sizes
// in the table: a file of 8.9 GB whose boxes are made up here and whose
// frames are read as zeros, so the test needs neither the disk nor the
// memory.
struct DayFile {
  static constexpr std::uint32_t kFrames = 24 * 3600 * 50;
  static constexpr std::uint64_t kFrameBytes = 2048;
  std::string head;         // ftyp, moov up to the sample-size entries
  std::uint64_t size = 0;   // the whole file

  explicit DayFile(std::uint32_t stated_frames, std::uint32_t one_size = 0) {
    std::string stbl =
        Box("stts", U32(0) + U32(1) + U32(kFrames) + U32(1800)) +
        Box("stsc", U32(0) + U32(1) + U32(1) + U32(1) + U32(1)) +
        Box("stco", U32(0) + U32(1) + U32(0));
    // The sample sizes come last, so their entries follow the head.
    std::uint64_t table = one_size != 0 ? 0 : std::uint64_t{stated_frames} * 4;
    std::string stsz_head = U32(static_cast<std::uint32_t>(8 + 12 + table)) + "stsz" + U32(0) +
                            U32(one_size) + U32(stated_frames);
    std::uint64_t moov_size = 8 + 8 + 8 + 8 + 8 + stbl.size() + stsz_head.size() + table;
    auto size_of = [](std::uint64_t n) { return U32(static_cast<std::uint32_t>(n)); };
    head = Box("ftyp", "isom" + U32(0)) + size_of(moov_size) + "moov" +
           size_of(moov_size - 8) + "trak" + size_of(moov_size - 16) + "mdia" +
           size_of(moov_size - 24) + "minf" + size_of(moov_size - 32) + "stbl" + stbl + stsz_head;
    std::uint64_t media = std::uint64_t{kFrames} * kFrameBytes;
    size = head.size() + table + 16 + media;  // an mdat with a 64-bit size
  }

  Mp4BoxCheck Check() const {
    const std::uint64_t mdat_at = size - std::uint64_t{kFrames} * kFrameBytes - 16;
    return CheckMp4Boxes(size, [this, mdat_at](std::uint64_t offset, std::uint8_t* out,
                                               std::size_t n) -> std::size_t {
      if (offset >= size) return 0;
      n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
      std::string mdat = U32(1) + "mdat" + U32(static_cast<std::uint32_t>((size - mdat_at) >> 32)) +
                         U32(static_cast<std::uint32_t>(size - mdat_at));
      for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t at = offset + i;
        if (at < head.size()) {
          out[i] = static_cast<std::uint8_t>(head[at]);
        } else if (at >= mdat_at && at < mdat_at + 16) {
          out[i] = static_cast<std::uint8_t>(mdat[at - mdat_at]);
        } else {
          out[i] = 0;
        }
      }
      return n;
    });
  }
};

TEST(Mp4BoxCheck, ADayOfVideoPassesAndCountsItsFrames) {
  DayFile day(DayFile::kFrames);
  Mp4BoxCheck check = day.Check();
  EXPECT_TRUE(check.ok()) << check.refusal;
  EXPECT_EQ(check.index_entries, std::uint64_t{DayFile::kFrames});
}

TEST(Mp4BoxCheck, OneSizeForAllSamplesIsHeldToTheFilesBytes) {
  // The same day with one size for all: the entries cost the file nothing,
  // its media data does.
  DayFile day(DayFile::kFrames, 2048);
  EXPECT_TRUE(day.Check().ok());
  // The head alone (its media data cut away) cannot hold a day of frames.
  Mp4BoxCheck check = CheckBytes(day.head);
  EXPECT_FALSE(check.ok());
  EXPECT_NE(check.refusal.find("4320000 samples"), std::string::npos) << check.refusal;
}

TEST(Mp4BoxCheck, AFileCutInItsTablesIsRefused) {
  DayFile day(DayFile::kFrames);
  // The sample-size table states its entries, but the file ends in them.
  std::string cut = day.head + std::string(4096, '\0');
  Mp4BoxCheck check = CheckBytes(cut);
  EXPECT_FALSE(check.ok());
  EXPECT_NE(check.refusal.find("bytes can hold"), std::string::npos) << check.refusal;
}

}  // namespace
}  // namespace QWVODSESION
