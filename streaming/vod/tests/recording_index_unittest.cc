/*
 * Feeds byte strings built in memory to the recording index parser and checks the result code and
 * the fields it fills in. Parse adapts a string to the parser's pointer and size, and TwoGops
 * supplies the well-formed recording that tests vary through the writer's fields or by editing the
 * bytes. Other tests assemble nested boxes by hand for shapes the writer is not used for. The last
 * test covers the separate parser for record heads.
 */
#include "streaming/vod/recording_index.h"

#include <gtest/gtest.h>

#include "streaming/vod/tests/recording_writer.h"

namespace QWVODSESION {
namespace {

using testing_support::Box;
using testing_support::Put32;
using testing_support::RecordingWriter;

IndexResult Parse(const std::string& bytes, tRecordingIndex* out) {
  return ParseRecordingIndex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                             out);
}

// The end time is exclusive: key frames fall at 1000 and 2000, so the key table has two entries.
RecordingWriter TwoGops() {
  RecordingWriter w;
  w.Gops(1000, 3000);
  return w;
}

TEST(RecordingIndex, ReadsDurationTracksAndKeyTable) {
  RecordingWriter w = TwoGops();
  w.duration = 2500;
  tRecordingIndex index;
  ASSERT_EQ(Parse(w.Index(), &index), IndexResult::kOk);
  EXPECT_EQ(index.duration, 2500u);
  EXPECT_TRUE(index.has_video);
  EXPECT_EQ(index.width, 320);
  EXPECT_EQ(index.height, 240);
  EXPECT_EQ(index.profile_idc, 0x42u);
  EXPECT_EQ(index.level_idc, 0x1eu);
  EXPECT_EQ(index.sprop, w.sprop);
  EXPECT_TRUE(index.has_audio);
  EXPECT_EQ(index.channels, 2);
  EXPECT_EQ(index.bitrate, 64000);
  ASSERT_EQ(index.keys.size(), 2u);
  EXPECT_EQ(index.keys[1].time, 2000u);
  EXPECT_EQ(index.keys[1].position, w.keys[1].second);
  // A key frame past the stored duration raises it.
  w.duration = 100;
  ASSERT_EQ(Parse(w.Index(), &index), IndexResult::kOk);
  // Getting 2000 and not 2500 also shows that the reused index keeps no duration from the first
  // parse.
  EXPECT_EQ(index.duration, 2000u);
}

TEST(RecordingIndex, TrackTagsDecideTheTracks) {
  struct Case { const char* video; const char* audio; int channels; bool has_video, has_audio; };
  const Case cases[] = {
      {"264B", "MP4A", 1, true, true},  {"mp4v", "samr", 1, false, false},
      {"avc1", "sawb", 2, true, false}, {"avc1", "mp4a", 256, true, false},  // "mp4a" + 0x01
  };
  for (const Case& c : cases) {
    RecordingWriter w = TwoGops();
    w.video_tag = c.video;
    w.audio_tag = c.audio;
    // 256 is 0x0100, so its high byte is 1, while counts of 1 and 2 leave that byte zero.
    w.channels = c.channels;
    tRecordingIndex index;
    ASSERT_EQ(Parse(w.Index(), &index), IndexResult::kOk);
    EXPECT_EQ(index.has_video, c.has_video) << c.video;
    EXPECT_EQ(index.has_audio, c.has_audio) << c.audio << " " << c.channels;
  }
}

TEST(RecordingIndex, MissingContainersGiveNothing) {
  std::string dura;
  Put32(&dura, 5000);
  const std::string cases[] = {
      "",
      Box("ftyp", "isom"),
      Box("free", ""),                                  // a "free" of size 8 is absent
      Box("free", Box("dura", dura)),                   // no "ptrc"
      Box("free", Box("dura", dura) + Box("ptrc", "")),  // a "ptrc" of size 8 is absent
  };
  for (const std::string& bytes : cases) {
    tRecordingIndex index;
    // Absent containers are no error, so a caller must look at the tracks and keys to learn that
    // there is nothing to play.
    EXPECT_EQ(Parse(bytes, &index), IndexResult::kOk);
    EXPECT_TRUE(index.keys.empty());
    EXPECT_FALSE(index.has_video);
  }
}

TEST(RecordingIndex, DamagedBoxesEndTheParseAndKeepWhatWasRead) {
  std::string good = TwoGops().Index();
  tRecordingIndex index;
  // Every cut of the file parses without reading past it.
  for (std::size_t n = 0; n < good.size(); ++n) Parse(good.substr(0, n), &index);
  // Cut inside the key table: the descriptions before it stay.
  EXPECT_EQ(Parse(good.substr(0, good.size() - 3), &index), IndexResult::kTruncated);
  EXPECT_TRUE(index.has_video);
  // The first 8-byte entry is still whole, yet a cut table yields no keys at all.
  EXPECT_TRUE(index.keys.empty());
  // A box shorter than its own head.
  std::string tiny = good;
  // The four-byte big-endian size stands just before the tag; the edit makes it 4, less than the 8
  // bytes of size and tag.
  std::size_t ptme = tiny.find("ptme") - 4;
  tiny[ptme] = tiny[ptme + 1] = tiny[ptme + 2] = 0;
  tiny[ptme + 3] = 4;
  EXPECT_EQ(Parse(tiny, &index), IndexResult::kMalformed);
  // A child payload over the format's limit.
  std::string dura;
  Put32(&dura, 1);
  std::string big =
      Box("free", Box("dura", dura) + Box("ptrc", Box("ptme", std::string(131080, '\0'))));
  EXPECT_EQ(Parse(big, &index), IndexResult::kMalformed);
}

TEST(RecordingIndex, KeyTableIgnoresAShortRemainder) {
  // The payload is 11 bytes: one entry (time 40, position 9) and 3 bytes too few for another.
  std::string dura, me;
  Put32(&dura, 0);
  Put32(&me, 40);
  Put32(&me, 9);
  me += "xyz";
  std::string bytes = Box("free", Box("dura", dura) + Box("ptrc", Box("ptme", me)));
  tRecordingIndex index;
  ASSERT_EQ(Parse(bytes, &index), IndexResult::kOk);
  ASSERT_EQ(index.keys.size(), 1u);
  EXPECT_EQ(index.keys[0].position, 9u);
  EXPECT_EQ(index.duration, 40u);
}

TEST(RecordHead, ReadsKindTimeAndLength) {
  // One byte of kind, then two big-endian 32-bit values: 0,0,1,0 is 256 and 0,0,0,7 is 7. Eight
  // bytes are one short of a head.
  const std::uint8_t head[] = {'A', 0, 0, 1, 0, 0, 0, 0, 7};
  tRecordHead r;
  ASSERT_TRUE(ParseRecordHead(head, sizeof head, &r));
  EXPECT_EQ(r.kind, 'A');
  EXPECT_EQ(r.timestamp, 256u);
  EXPECT_EQ(r.length, 7u);
  EXPECT_FALSE(ParseRecordHead(head, 8, &r));
}

}  // namespace
}  // namespace QWVODSESION
