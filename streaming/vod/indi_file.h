// The reader of one recording: the index file (path + ".iti") and the data
// file (path + ".itd", a sequence of records with a 9-byte head). It gives
// the session description, seeks to key frames and hands out one frame
// after the other, forward or backward and at a scale; for the newest file
// of a list (the growing flag) it reads the index again when playback
// reaches its last key frame, so key frames written since are found.
//
// No lock of its own: the owning session serialises the calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "streaming/vod/recording_index.h"
#include "streaming/vod/track_info.h"

namespace QWVODSESION {

struct tFrameInfo {
  int track_id = -1;
  std::uint32_t length = 0;
  std::uint32_t time = 0;       // playback time of the frame handed out
  std::uint32_t next_time = 0;  // playback time of the following one
  std::uint32_t next_raw = 0;   // raw timestamp of the following record
};

class CIndifile {
 public:
  // A frame longer than this is refused rather than read.
  static constexpr std::uint32_t kMaxFrameBytes = 8u << 20;
  // An index file larger than this is not read.
  static constexpr long kMaxIndexBytes = 16L << 20;

  CIndifile() = default;
  ~CIndifile() { Close(); }
  CIndifile(const CIndifile&) = delete;
  CIndifile& operator=(const CIndifile&) = delete;

  // path without extension: 0 on success, 1 when the data file can't be opened.
  int Open(const std::string& path);
  void Close();
  bool IsOpen() const { return data_ != nullptr; }
  // 1 with the playback time of the key frame positioned on, or 0.
  int Seek(std::uint32_t time, std::uint32_t* play_time);
  // 1 with the current record's payload in *frame; 0 when nothing is current
  // or the read fails.
  int ReadFrame(std::vector<std::uint8_t>* frame, tFrameInfo* info);
  std::uint32_t current_length() const { return length_; }
  // Forward at a scale below 2 (records in file order): the playback time
  // of the first record of `kind` ('A' audio, anything else video) from
  // the current one on, looked ahead at most `records` records without
  // moving the read position. False when there is none, or in another
  // mode.
  bool PeekTime(char kind, std::uint32_t* play_time, int records = 256);
  // Key time of the entry whose span holds `time`; -1 when not open, 0 when
  // there is none.
  std::int64_t FindKeyTime(std::uint32_t time) const;
  int BuildSdp(std::uint32_t start, std::uint32_t length);
  std::string GetSdp() const { return data_ != nullptr ? sdp_ : std::string(); }

  tTrackInfo& video() { return video_; }
  tTrackInfo& audio() { return audio_; }
  std::uint32_t duration() const { return index_.duration; }
  std::uint32_t range_start() const { return range_start_; }
  std::uint32_t range_length() const { return range_length_; }
  std::size_t key_count() const { return index_.keys.size(); }
  std::size_t current_entry() const { return entry_; }

  void set_growing(bool growing) { growing_ = growing; }
  // Changing the scale starts the playback clock again from the next record.
  void set_scale(double scale) {
    scale_ = scale;
    base_ = 0;
  }
  void set_reverse(bool reverse) { reverse_ = reverse; }
  // The index gives no audio sample rate; the owner says what it is.
  void set_audio_sample_rate(int rate) { audio_rate_ = rate; }

 private:
  void ReadIndex();
  void DescribeTracks();
  int Next(std::size_t reverse_floor);
  bool PositionAt(std::size_t entry);
  long DataSize() const;
  int ScaleStep() const;

  std::string path_;
  std::FILE* data_ = nullptr;
  tRecordingIndex index_;
  bool growing_ = false;
  double scale_ = 1.0;
  bool reverse_ = false;
  int audio_rate_ = 48000;
  std::size_t entry_ = 0;
  std::uint32_t base_ = 0;  // first timestamp since Open; 0 none yet
  bool current_ = false;    // a record head has been read
  char kind_ = 0;
  std::uint32_t timestamp_ = 0;
  std::uint32_t play_time_ = 0;
  std::uint32_t length_ = 0;
  std::uint32_t range_start_ = 0;
  std::uint32_t range_length_ = 0;
  std::string sdp_;
  tTrackInfo video_;
  tTrackInfo audio_;
};

}  // namespace QWVODSESION
