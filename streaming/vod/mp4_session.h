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

  CMP4File& reader() { return reader_; }
  const tFileTrack& audio_track() const { return audio_; }
  const tFileTrack& video_track() const { return video_; }

 private:
  void SetUpTrack(tTrackInfo* info, tFileTrack* t);
  int SendSample(int kind, tFileTrack* t);
  static std::uint32_t RtpTimeOf(const tFileTrack& t, double ticks);
  void SetTimes(tFileTrack* t, std::int64_t start, std::int64_t presentation_offset);
  std::uint32_t RtpTimeAtPosition(const tFileTrack& t, const tTrackInfo& info) const;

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
  std::vector<std::uint8_t> buffer_;  // one sample, reused from frame to frame
  // Per track, the media time (ticks) its playback times count from: where
  // its presentation starts by the edit list, less, for the video, the
  // rendering offset of the frame the play started from.
  std::int64_t audio_pace_shift_ = 0;
  std::int64_t video_pace_shift_ = 0;
};

}  // namespace QWVODSESION
