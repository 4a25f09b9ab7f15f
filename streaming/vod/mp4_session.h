// The file session of one MP4 file: paces each track's samples on their own
// timestamps and hands them to the owning VOD session as RTP frames.
#pragma once

#include <vector>

#include "streaming/vod/file_session.h"
#include "streaming/vod/mp4_file.h"

namespace QWVODSESION {

class CMp4Session : public CFileSession {
 public:
  CMp4Session() = default;
  ~CMp4Session() override;

  int CreateVODSession(const std::string& name) override;
  void Close() override;
  int Play(std::uint32_t generation, std::uint32_t offset) override;
  int SetScale(double, bool) override { return 1; }  // MP4 plays at its own pace
  int OpenFile(int flags) override;
  int BuildSdp(std::uint32_t start, std::uint32_t length, bool reverse) override;
  int SetPlayTime(std::uint32_t* position) override;
  int GetRTPInfo(QWRTSP::tPlayInfo* info) override;
  int GetSdp(std::string* sdp) override;
  void OnTick() override;
  int UpdateFileList(const std::string&) override { return 1; }
  bool RtpTimeAt(int kind, std::uint32_t tick, std::uint32_t* rtp) override;

  CMP4File& reader() { return reader_; }
  const tFileTrack& audio_track() const { return audio_; }
  const tFileTrack& video_track() const { return video_; }

 private:
  // A sample read and not yet sent: each track reads its next sample when
  // its decode time is due and sends it when it is due to leave, which for
  // a picture can be later (see SetTimes).
  struct tHeldSample {
    std::vector<std::uint8_t> data;
    tMp4Sample sample;
    bool held = false;
  };
  void SetUpTrack(tTrackInfo* info, tFileTrack* t);
  bool ReadNextSample(tFileTrack* t, tHeldSample* h);
  int SendHeldSample(int kind, tFileTrack* t, tHeldSample* h);
  tHeldSample& HeldOf(const tFileTrack* t) { return t == &video_ ? video_held_ : audio_held_; }
  static std::uint32_t RtpTimeOf(const tFileTrack& t, double ticks);
  void SetTimes(tFileTrack* t, std::int64_t start, std::int64_t presentation_offset);
  // Track t's RTP time at a presentation time (seconds).
  std::uint32_t RtpTimeAtSeconds(const tFileTrack& t, const tTrackInfo& info, double seconds) const;

  // Where a seek starts a track: its sample, that sample's media times and
  // its presentation time in seconds.
  struct tSeekPoint {
    std::uint32_t sample = 0;
    std::int64_t start = 0;
    std::int64_t rendering_offset = 0;
    double presented = 0;
  };
  bool FindVideoStart(std::uint32_t ms, tSeekPoint* key);
  bool FindAudioStart(double seconds, bool from_the_start, tSeekPoint* frame);
  void StartTrackAt(tFileTrack* t, const tSeekPoint& p);

  CMP4File reader_;
  bool reverse_ = false;
  std::vector<std::uint8_t> buffer_;  // a seek's look at its key frame
  tHeldSample audio_held_, video_held_;
  // Per track, the media time (ticks) its playback times count from: where
  // its presentation starts by the edit list, less, for the video, the
  // largest rendering offset of the frames read since the play's start.
  std::int64_t audio_pace_shift_ = 0;
  std::int64_t video_pace_shift_ = 0;
  std::int64_t video_reorder_ = 0;  // that largest rendering offset (ticks)
  // The tick a play's first frame is due at, until the play's first tick.
  bool starting_ = false;
  std::uint32_t start_tick_ = 0;
};

}  // namespace QWVODSESION
