// The file session of a recording-list playback: a list of recording files
// (from the recording-list service, kept sorted by start) played as one
// stream. It finds the file that holds a time, seeks to its key frame,
// sends its frames at their own pace with times counted from the start of
// the whole recording, moves on to the neighbouring file forward or
// backward, bridges gaps between files with bare RTP packets every 100 ms,
// asks its VOD session for a new list window when playback leaves the
// files it knows, and ends the recordings with a one-byte packet.
//
// Threads: created and opened on an opener thread, played on one handler
// thread; the session lock serialises the two. The list lock guards the
// file list (entered inside the session lock, and again from a list update
// that a search triggers on the same thread: both are re-entrant).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "streaming/base/qwlog.h"
#include "streaming/vod/file_session.h"
#include "streaming/vod/indi_file.h"
#include "streaming/vod/recording_list.h"

// The session log, which is renamed after its session when it closes.
class CIndiSessionLog : public CVodLog {
 public:
  const char* FileName() const { return m_fileName.c_str(); }
};

class CIndisession : public CFileSession {
 public:
  // The folder every listed file must lie in.
  explicit CIndisession(std::string record_folder);
  ~CIndisession() override;

  int CreateVODSession(const std::string& name) override;
  void Close() override;
  int Play(std::uint32_t generation, std::uint32_t offset) override;
  int SetScale(double scale, bool reverse) override;
  int OpenFile(int flags) override;
  int BuildSdp(std::uint32_t start, std::uint32_t length, bool reverse) override;
  int SetPlayTime(std::uint32_t* position) override;
  int GetRTPInfo(QWRTSP::tPlayInfo* info) override;
  int GetSdp(std::string* sdp) override;
  void OnTick() override;
  int UpdateFileList(const std::string& reply) override;
  void SetLogConfig(int enable, int header, int level, int partition, int cycle, const std::string& file_name,
                    const std::string& folder) override;
  void LogLine(int level, const std::string& text) override;

  bool ended() const { return ended_; }
  bool reverse() const { return reverse_; }
  std::size_t ListSize();

 private:
  struct tCurrentFile {
    std::string path;
    std::uint32_t skip = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool selected = false;
    bool live = false;
    bool opened = false;
    bool last = false;
  };

  int SearchPlayFile(std::uint32_t t);
  int UpdatePlayTime(std::uint32_t t);
  void SetUpTrack(const QWVODSESION::tTrackInfo& info, tFileTrack* t);
  int SendRTP(std::uint32_t* interval);
  int SendGap(std::uint32_t* interval);
  void SendEndOfStream();
  int SendMark(const std::uint8_t* data, int length);
  // RTP time of a track at `position` (ms since the record start).
  static std::uint32_t RtpTime(const tFileTrack& t, double position);
  void OnFrameRead(const QWVODSESION::tFrameInfo& info);

  std::string folder_;
  QWVODSESION::CIndifile reader_;
  std::recursive_mutex list_lock_;
  std::vector<QWVODSESION::tVodFileEntry> list_;
  tCurrentFile cur_;
  std::uint32_t file_start_ = 0;
  std::uint32_t next_position_ = 0;
  std::uint32_t next_tick_ = 0;
  bool busy_ = false;
  bool reverse_ = false;
  bool ended_ = false;
  bool end_pending_ = false;
  int track_flags_ = -1;  // the tracks of the first open
  CIndiSessionLog log_;
  std::vector<std::uint8_t> frame_;  // one frame, reused
};
