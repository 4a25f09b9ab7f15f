// WaveRecorder turns one talk burst received on a channel into a WAV clip
// and a row of the clip table. The audio goes straight into a file made in
// the record folder, behind room kept for the header; a small description
// file beside it holds what the row needs. Finishing a clip writes the
// header, notes the clip's final path in the description, moves the file
// into its day folder, files the row and only then removes the
// description. Whatever step a kill or a refusal interrupts, the
// description is left, and RecoverClips at the next start finishes the clip
// from it (clip_filing.h), so no clip is lost and none is filed twice.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/records/channel_records.h"
#include "app/records/record_db.h"
#include "app/session/wav_format.h"

// Where clips go: the record folder, its day folders, the clip table.
class ClipStore {
 public:
  virtual ~ClipStore() = default;
  // The record folder, created; "" when there is none.
  virtual std::string RecordFolder() = 0;
  // The day folder of the UTC date of `at` with its trailing separator,
  // created; "" when it could not be made.
  virtual std::string MakeDayFolder(const UtcTime& at) = 0;
  // A new clip file name (a GUID, "_" and the UTC time of `at`, ".wav").
  virtual std::string MakeFileName(const UtcTime& at) = 0;
  // Files the row; false when the table refused it, with the reason for
  // the user in *why.
  virtual bool InsertClip(const PTTRecordInfo& clip, std::string* why) = 0;
  // Whether the table holds a row of this clip file; nullopt when it
  // cannot tell (the database is unusable).
  virtual std::optional<bool> ClipListed(const std::string& file_path) = 0;
};

class WaveRecorder {
 public:
  explicit WaveRecorder(ClipStore* store);
  // Finishes an open clip.
  ~WaveRecorder();
  WaveRecorder(const WaveRecorder&) = delete;
  WaveRecorder& operator=(const WaveRecorder&) = delete;

  // Told, outside the recorder's lock, what went wrong with a clip: a text
  // for the user (not recorded, cut short, not filed or not listed, and why).
  void SetProblemReport(std::function<void(const std::string&)> report);
  // The format of the next clip; a clip keeps the format it started with.
  void SetFormat(const PcmFormat& format);
  // Opens a clip (finishing an open one first). Kind 1 channel, 2 group; the
  // name is the group label of a group clip. A format without channels,
  // rate or sample size opens nothing.
  void StartRecord(ChannelStatus status, CString name, int kind, PTTChannelInfo channel);
  // Appends audio to the open clip; nothing while none is open.
  void WriteData(int size, const unsigned char* data);
  // Finishes the open clip; while none is open only the day folder is made.
  void StopRecord(int kind);
  // Audibility when the clip is finished: the session's play volume, mute
  // and model-4 mute (the clip counts as heard only when all allow it).
  void SetSnapshot(int play_volume, int mute, int mute_model4);
  bool Recording() const;

  // Finishes every clip a killed program left in the record folder; returns
  // how many were filed.
  static int RecoverClips(ClipStore* store);

 private:
  // Opens a clip; returns the problem text ("" when none, or refused).
  std::string OpenLocked(const ChannelStatus& status, const CString& name, int kind, const PTTChannelInfo& channel);
  // Finishes the open clip; returns the problem text ("" when none).
  std::string FinishLocked();
  void Report(const std::string& problem);

  ClipStore* const store_;
  mutable std::mutex mutex_;
  std::function<void(const std::string&)> report_;  // under report_mutex_
  std::mutex report_mutex_;
  PcmFormat format_;       // for the next clip
  PcmFormat clip_format_;  // of the open clip
  int fd_ = -1;
  bool failed_ = false;  // a write failed: the clip is kept, whatever it holds
  std::string write_problem_;  // why, told when the clip is finished
  std::string temp_path_;
  std::uint64_t data_bytes_ = 0;
  PTTRecordInfo row_;  // filled at the start, completed at the end
  int play_volume_ = 100;
  int mute_ = 0;
  int mute_model4_ = 0;
};
