// The reader of one MP4 file for the MP4 playback session: finds one video
// and one audio track, describes each as a tTrackInfo with its SDP media
// section, builds the session description, limits playback to a range and
// reads samples one at a time. Supported: H.264 and MPEG-4 Visual video;
// AAC, MPEG audio and AMR audio.
//
// No lock of its own: the owning session serialises the calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "streaming/vod/mp4_demuxer.h"
#include "streaming/vod/track_info.h"

namespace QWVODSESION {

class CMP4File {
 public:
  CMP4File() = default;
  ~CMP4File() { Close(); }
  CMP4File(const CMP4File&) = delete;
  CMP4File& operator=(const CMP4File&) = delete;

  // 0 on success, 1 when the file can't be read as MP4, 2 when a track has
  // an unsupported codec (the file is left open then).
  int Open(const std::string& path);
  // The same over memory the caller keeps alive until Close (fuzzing).
  int OpenMemory(const std::uint8_t* data, std::size_t size);
  void Close();
  bool IsOpen() const { return meta_.IsOpen(); }

  // Range in milliseconds (length 0: to the end) and the session SDP. Call
  // while open, after setting the in-use flags of the tracks to send.
  void BuildSdp(std::uint32_t start, std::uint32_t length);
  std::string GetSdp() const { return IsOpen() ? sdp_ : std::string(); }

  // Sample n (from 1, relative to the range) of a track by its MP4 track id.
  // 1 with the bytes in *data and the times (start minus the range time
  // offset); 0 when closed, at the range end, or on any read failure.
  int ReadSample(int track_id, std::uint32_t n, std::vector<std::uint8_t>* data,
                 tMp4Sample* sample);
  // The sync sample at or before `time` (+ range time offset), relative to
  // the range. 1 with *n; 0 when there is none.
  int GetSampleIdFromTime(std::int64_t time, int track_id, std::uint32_t* n) const;
  // Start time of sample n (relative to the range) minus the range offset.
  int GetSampleTime(std::uint32_t n, int track_id, std::int64_t* time) const;
  // The time, in the terms of the sample times above, at which the track's
  // presentation starts by its edit list: a sample is presented at its time
  // (plus its rendering offset) less this. 0 for a track without one.
  std::int64_t PresentationStart(int track_id) const;

  tTrackInfo& video() { return video_; }
  tTrackInfo& audio() { return audio_; }
  bool has_range() const { return range_; }
  std::uint32_t range_length() const { return range_length_; }
  const std::string& path() const { return path_; }

 private:
  int Describe();
  int DescribeVideo(int stream);
  int DescribeAudio(int stream);
  // The demuxer's stream and the description of an MP4 track id.
  int StreamOf(int track_id) const;
  const tTrackInfo* TrackOf(int track_id) const;
  Mp4Demuxer* ReaderOf(int track_id);
  void ComputeRange(tTrackInfo* t, std::uint32_t start, std::uint32_t end);
  double TrackRangeLength(tTrackInfo* t, std::uint32_t start, std::uint32_t length);

  Mp4Demuxer meta_;          // the description and the index
  Mp4Demuxer video_reader_;  // samples of the video track
  Mp4Demuxer audio_reader_;  // samples of the audio track
  const std::uint8_t* memory_ = nullptr;
  std::size_t memory_size_ = 0;
  std::string path_;
  std::string sdp_;
  bool range_ = false;
  std::uint32_t range_length_ = 0;
  int video_stream_ = -1;
  int audio_stream_ = -1;
  tTrackInfo video_;
  tTrackInfo audio_;
};

}  // namespace QWVODSESION
