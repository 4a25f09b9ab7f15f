/*
 * Records a channel's talk bursts one clip at a time, from opening a temporary file to handing it
 * over for filing. A descriptor in fd_ of zero or more means a clip is open: StartRecord sets it,
 * WriteData appends while it is set, and FinishLocked clears it, whether reached from StopRecord,
 * the next StartRecord or the destructor. mutex_ guards that clip state; the helpers ending in
 * Locked expect it held and return problems as text, which StartRecord and StopRecord report after
 * releasing it.
 */
#include "app/session/wave_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "app/session/clip_description.h"
#include "app/session/clip_filing.h"
#include "app/session/session_account.h"
#include "platform/audio/volume.h"

namespace {

using clip_filing::FileProblem;
using clip_filing::kInfoSuffix;
using clip_filing::kTempPrefix;
using clip_filing::kTempSuffix;

// tm counts years from 1900 and months from 0, so tm_year 125 with tm_mon 0 prints as 2025-01.
CString LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  CString s;
  s.Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
           tm.tm_sec);
  return s;
}

bool SystemOutputAudible() {
  return !platform::audio::play_mute() && platform::audio::play_volume() > 0.0f;
}

// "Clip of <talker> (channel <id>) <what>.", short enough for the notice.
std::string ClipProblem(const PTTRecordInfo& row, const std::string& what) {
  std::string who = row.lockedName.str();
  if (who.empty()) who = "a talker";
  return "Clip of " + who + " (channel " + row.channelId.str() + ") " + what + ".";
}

}  // namespace

WaveRecorder::WaveRecorder(ClipStore* store) : store_(store) {}

WaveRecorder::~WaveRecorder() {
  std::lock_guard<std::mutex> hold(mutex_);
  // Nobody is left to tell; the trace keeps it.
  if (fd_ >= 0) {
    const std::string problem = FinishLocked();
    if (!problem.empty()) SessionTrace("%s", problem.c_str());
  }
}

void WaveRecorder::SetProblemReport(std::function<void(const std::string&)> report) {
  std::lock_guard<std::mutex> hold(report_mutex_);
  report_ = std::move(report);
}

// An empty text means no problem, so callers pass results on unchecked. The callback runs with
// report_mutex_ held, so it must not call SetProblemReport or anything that reports again.
void WaveRecorder::Report(const std::string& problem) {
  if (problem.empty()) return;
  SessionTrace("%s", problem.c_str());
  std::lock_guard<std::mutex> hold(report_mutex_);
  if (report_) report_(problem);
}

void WaveRecorder::SetFormat(const PcmFormat& format) {
  std::lock_guard<std::mutex> hold(mutex_);
  format_ = format;
}

void WaveRecorder::SetSnapshot(int play_volume, int mute, int mute_model4) {
  std::lock_guard<std::mutex> hold(mutex_);
  play_volume_ = play_volume;
  mute_ = mute;
  mute_model4_ = mute_model4;
}

bool WaveRecorder::Recording() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return fd_ >= 0;
}

void WaveRecorder::StartRecord(ChannelStatus status, CString name, int kind, PTTChannelInfo channel) {
  std::string finished, problem;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The old clip must be finished first, because OpenLocked overwrites the row, path, format and
    // byte count that FinishLocked reads.
    if (fd_ >= 0) finished = FinishLocked();
    problem = OpenLocked(status, name, kind, channel);
  }
  Report(finished);
  Report(problem);
}

// Needs mutex_ held and no clip open. The members change only once both files are written, so a
// failed start leaves fd_ at -1 and later audio is ignored.
std::string WaveRecorder::OpenLocked(const ChannelStatus& status, const CString& name, int kind,
                                     const PTTChannelInfo& channel) {
  if (store_ == nullptr) return "";
  if (!format_.Usable()) {
    SessionTrace("%s clip refused: no usable audio format", channel.ID.GetString());
    return "";
  }
  ClipDescription d;
  d.format = format_;
  PTTRecordInfo& r = d.row;
  const SessionAccount account = GetSessionAccount();
  r.lockedTime = status.lockTimeText;
  r.lockedChannel = channel.URL;
  // For kind 2, talker "Ann" and name "Team" give "Ann (Team)".
  r.lockedName = kind == 2 ? status.groupTalkerName + " (" + name + ")" : status.talkerName;
  r.channelId = channel.ID;
  r.location = status.talkerLocation;
  r.savedTime = LocalTime(std::time(nullptr));
  // The server the clip is recorded from, whatever is logged in when it is
  // finished.
  r.serverName = account.serverName;
  r.serverAddress = account.serverIp;
  r.serverId = account.serverId;

  std::string folder = store_->RecordFolder();
  if (folder.empty()) return ClipProblem(r, "not recorded: the record folder cannot be made");
  if (folder.back() != '/') folder += '/';
  // mkstemps replaces the X's in place, so it needs a writable, zero-terminated buffer, and the
  // suffix length without its terminating zero.
  std::vector<char> templ(folder.begin(), folder.end());
  const std::string tail = std::string(kTempPrefix) + "XXXXXX" + kTempSuffix;
  templ.insert(templ.end(), tail.begin(), tail.end());
  templ.push_back('\0');
  const int fd = ::mkstemps(templ.data(), static_cast<int>(sizeof kTempSuffix - 1));
  if (fd < 0) return ClipProblem(r, "not recorded: " + FileProblem(errno));
  // Room for the header from the first byte; the description beside it.
  const std::string temp = templ.data();
  const unsigned char room[kWavHeaderSize] = {};
  if (!clip_filing::WriteAll(fd, room, sizeof room) ||
      !clip_filing::WriteFileAtomic(temp + kInfoSuffix, WriteClipDescription(d))) {
    // Saved first, since close and unlink may change errno.
    const int error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return ClipProblem(r, "not recorded: " + FileProblem(error));
  }
  fd_ = fd;
  temp_path_ = temp;
  clip_format_ = format_;
  failed_ = false;
  write_problem_.clear();
  data_bytes_ = 0;
  row_ = r;
  return "";
}

void WaveRecorder::WriteData(int size, const unsigned char* data) {
  std::lock_guard<std::mutex> hold(mutex_);
  // After one failed write the rest of the burst is dropped, so no later audio lands behind a gap.
  if (fd_ < 0 || failed_ || size <= 0 || data == nullptr) return;
  if (!clip_filing::WriteAll(fd_, data, static_cast<std::size_t>(size))) {
    // A full disk: the clip keeps what it has, the rest of the burst is lost.
    failed_ = true;
    write_problem_ = FileProblem(errno);
    // What was written may end in part of a frame: keep whole frames only.
    struct stat st {};
    // The failed call may have written part of its block, so the count comes from the file: 1244
    // bytes less the 44 of header room leave 1200. If fstat fails, the earlier count stands.
    if (::fstat(fd_, &st) == 0 && st.st_size >= static_cast<off_t>(kWavHeaderSize))
      data_bytes_ = static_cast<std::uint64_t>(st.st_size) - kWavHeaderSize;
    return;
  }
  data_bytes_ += static_cast<std::uint64_t>(size);
}

void WaveRecorder::StopRecord(int) {
  std::string problem;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (fd_ < 0) {
      if (store_ != nullptr) store_->MakeDayFolder(NowUtc());
      return;
    }
    problem = FinishLocked();
  }
  Report(problem);
}

std::string WaveRecorder::FinishLocked() {
  PTTRecordInfo row = row_;
  // Judged with the values at the finish, not the start: volume 100 and both mutes 0 give 1 if the
  // system output is audible, while mute_ 1 gives 0.
  row.isPlay = SystemOutputAudible() && play_volume_ != 0 && mute_ != 1 && mute_model4_ != 1 ? 1 : 0;
  const int fd = fd_;
  // Cleared before filing, so the recorder is free for a new clip even when FileClip returns a
  // problem.
  fd_ = -1;
  const std::string problem = clip_filing::FileClip(store_, fd, temp_path_, clip_format_, data_bytes_, row, NowUtc());
  if (!failed_) return problem.empty() ? "" : ClipProblem(row, problem);
  // When filing fails too, its problem is told in place of the write error.
  return ClipProblem(row, problem.empty() ? "cut short: " + write_problem_ : "cut short and " + problem);
}

int WaveRecorder::RecoverClips(ClipStore* store) { return clip_filing::RecoverClips(store); }
