// The clip recorder on a real temporary folder: the WAV it leaves (parsed
// back with libsndfile), its row, its refusals, and a clip recovered after
// the recording process was killed.
#include "app/session/wave_recorder.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "app/session/clip_description.h"
#include "app/session/session_account.h"
#include "app/session/tests/session_doubles.h"

namespace {

// A file that cannot be opened yields an empty vector rather than an error, so callers assert the
// size before they index into the result.
std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

// The caller must make sure that four bytes exist at the offset. The top byte is widened to
// unsigned before its shift, since a byte of 0x80 or more shifted by 24 would not fit a signed
// int.
std::uint32_t Le32(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Gives 3, 10, 17 and so on. Because 7 is odd, the pattern runs through all 256 byte values before
// it repeats, so a lost 320-byte block shifts what follows by 64 steps and a comparison notices
// it.
std::vector<unsigned char> Ramp(std::size_t n) {
  std::vector<unsigned char> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 7 + 3);
  return v;
}

// The samples libsndfile reads back from a clip, as little-endian bytes.
std::vector<unsigned char> SamplesOf(const std::string& path, SF_INFO* info) {
  *info = {};
  // For reading, libsndfile wants the format field zero on entry, which the reset above sees to;
  // it fills in the rest from the header.
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, info);
  if (f == nullptr) return {};
  // A frame holds one sample for each channel: 288000 bytes of 16-bit stereo are 72000 frames and
  // so 144000 shorts.
  std::vector<short> s(static_cast<std::size_t>(info->frames * info->channels));
  sf_read_short(f, s.data(), static_cast<sf_count_t>(s.size()));
  sf_close(f);
  std::vector<unsigned char> out;
  for (short v : s) {
    // Low byte first, the order of the WAV data, so the result compares directly with the bytes
    // given to WriteData. A sample of -2 becomes FE, FF.
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
  }
  return out;
}

// Gives each test its own temporary folder with a clip store in it. The session account is shared
// by the whole process and one test changes it, so SetUp sets it anew each time.
class WaveRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/session_clips_XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    folder_ = templ;
    store_ = std::make_unique<session_test::FolderClipStore>(folder_ + "/Record");
    SessionAccount a;
    a.serverName = "Server";
    a.serverIp = "10.0.0.1";
    a.serverId = "S1";
    SetSessionAccount(a);
    status_.talkerName = "Talker";
    status_.groupTalkerName = "Group Talker";
    status_.lockTimeText = "2026.01.01.12.00.00";
    status_.talkerLocation = "37.5|127.0";
    channel_.ID = "ch1";
    channel_.URL = "rtsp://127.0.0.1/ch1";
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  // The format is set here because StartRecord relies on it: a recorder made with zero channels
  // refuses to start.
  std::unique_ptr<WaveRecorder> Recorder(int channels = 1, int rate = 8000) {
    auto r = std::make_unique<WaveRecorder>(store_.get());
    r->SetFormat(PcmFormat::Pcm16(channels, rate));
    return r;
  }
  // Lists what unfinished clips leave in the record folder. Tests expect none once a clip is filed
  // and at least one while it still waits for recovery. A folder that cannot be opened also counts
  // as empty.
  std::vector<std::string> TempFiles() {
    std::vector<std::string> out;
    if (DIR* d = ::opendir((folder_ + "/Record").c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::strncmp(e->d_name, "__Tmp", 5) == 0) out.push_back(e->d_name);
      ::closedir(d);
    }
    return out;
  }

  std::string folder_;
  std::unique_ptr<session_test::FolderClipStore> store_;
  ChannelStatus status_;
  PTTChannelInfo channel_;
};

// The process's time zone for one test.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    if (const char* was = std::getenv("TZ")) was_ = was;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Puts the old zone back even when an assertion leaves the test early; tzset makes the C library
  // take up the change.
  ~ScopedTimeZone() {
    if (was_) ::setenv("TZ", was_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // Has no value when TZ was not set, which tells the destructor to unset the variable instead of
  // setting it.
  std::optional<std::string> was_;
};

TEST_F(WaveRecorderTest, AClipKeepsEveryByteBehindItsHeaderAndFilesItsRow) {
  const auto audio = Ramp(40000);
  auto r = Recorder();
  r->StartRecord(status_, "", 1, channel_);
  // The 40000 bytes divide into exactly 125 blocks of 320, or 20 ms each, so the last write does
  // not read past the end of the audio.
  for (std::size_t at = 0; at < audio.size(); at += 320) r->WriteData(320, audio.data() + at);
  r->StopRecord(1);
  ASSERT_EQ(store_->Rows().size(), 1u);
  const PTTRecordInfo row = store_->Rows()[0];
  const auto file = ReadFile(row.filePath.str());
  // Asserted rather than expected, because the reads at fixed offsets below need at least the 44
  // header bytes.
  ASSERT_EQ(file.size(), 44u + audio.size());
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  // The RIFF size leaves out its own tag and size field, 8 bytes: 44 - 8 + 40000 = 40036. The size
  // at offset 40 counts the samples alone.
  EXPECT_EQ(Le32(file, 4), 36u + audio.size());
  EXPECT_EQ(Le32(file, 40), audio.size());
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), file.begin() + 44));
  SF_INFO info;
  EXPECT_EQ(SamplesOf(row.filePath.str(), &info), audio);
  EXPECT_EQ(info.samplerate, 8000);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(row.playTime, "3") << "2.5 s";
  EXPECT_EQ(row.fileSize, static_cast<int>(file.size()));
  EXPECT_EQ(row.lockedName, "Talker");
  EXPECT_EQ(row.lockedTime, "2026.01.01.12.00.00");
  EXPECT_EQ(row.lockedChannel, "rtsp://127.0.0.1/ch1");
  EXPECT_EQ(row.channelId, "ch1");
  EXPECT_EQ(row.location, "37.5|127.0");
  EXPECT_EQ(row.serverName, "Server");
  EXPECT_EQ(row.serverAddress, "10.0.0.1");
  EXPECT_EQ(row.folderPath.str(), folder_ + "/Record/20260101/");
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(WaveRecorderTest, DurationsAndNames) {
  struct Case {
    int kind;
    std::size_t bytes;
    const char* play_time;
    const char* name;
  } cases[] = {
      // 16000 bytes a second; a clip's length is rounded to the second.
      {1, 6400, "0", "Talker"},
      {1, 8000, "1", "Talker"},
      {1, 15999, "1", "Talker"},
      {1, 16000, "1", "Talker"},
      {1, 46400, "3", "Talker"},
      {2, 40000, "3", "Group Talker (Group)"},
      {2, 0, "0", "Group Talker (Group)"},
  };
  // The cases share one store, so the expected row count grows by one each time; this also catches
  // a case that files twice or not at all.
  std::size_t n = 0;
  for (const auto& c : cases) {
    auto r = Recorder();
    r->StartRecord(status_, "Group", c.kind, channel_);
    const auto audio = Ramp(c.bytes);
    if (!audio.empty()) r->WriteData(static_cast<int>(audio.size()), audio.data());
    r->StopRecord(c.kind);
    ASSERT_EQ(store_->Rows().size(), ++n);
    EXPECT_EQ(store_->Rows().back().playTime, c.play_time) << c.bytes;
    EXPECT_EQ(store_->Rows().back().lockedName, c.name);
  }
}

// Tests the rounding alone, with lengths that would be too long to record, on both sides of the
// half second.
TEST(WavFormat, ClipLengthsRoundToTheNearestSecond) {
  const PcmFormat mono8k = PcmFormat::Pcm16(1, 8000), stereo48k = PcmFormat::Pcm16(2, 48000);
  struct Case {
    const PcmFormat* format;
    double seconds;
    std::uint32_t want;
  } cases[] = {
      {&mono8k, 0, 0},        {&mono8k, 0.4, 0},      {&mono8k, 0.5, 1},          {&mono8k, 2.9, 3},
      {&mono8k, 59.5, 60},    {&mono8k, 59.49, 59},   {&mono8k, 3599.6, 3600},    {&stereo48k, 2.9, 3},
      {&stereo48k, 0.5, 1},   {&stereo48k, 1.25, 1},  {&stereo48k, 86399.5, 86400},
  };
  for (const auto& c : cases) {
    // The braces make the product 64-bit, and the 2 is the bytes of a 16-bit sample: 16000 a
    // second for the mono format, 192000 for the stereo one.
    const std::uint64_t per_second = std::uint64_t{c.format->channels} * c.format->sampleRate * 2;
    // Adding 0.5 rounds to the nearest byte, so a floating-point error cannot push a length just
    // under the half second. The longest case is 16588704000 bytes, which needs 64 bits.
    const auto bytes = static_cast<std::uint64_t>(c.seconds * static_cast<double>(per_second) + 0.5);
    EXPECT_EQ(c.format->Seconds(bytes), c.want) << c.seconds << " s, " << c.format->sampleRate << " Hz";
  }
  EXPECT_EQ(PcmFormat{}.Seconds(1000), 0u) << "an unusable format";
  // At 16000 bytes a second this is about 1.15e15 seconds, far more than 32 bits hold; a plain
  // cast would wrap to an arbitrary length.
  EXPECT_EQ(mono8k.Seconds(UINT64_MAX), UINT32_MAX) << "held to the largest value";
}

// The refused start leaves the recorder idle, so the write and the stop that follow must do
// nothing: neither a row nor a temporary file may appear.
TEST_F(WaveRecorderTest, WhatLeavesNoClip) {
  auto r = Recorder(0, 8000);  // no channels: refused
  r->StartRecord(status_, "", 1, channel_);
  EXPECT_FALSE(r->Recording());
  const auto audio = Ramp(100);
  r->WriteData(100, audio.data());  // idle: no trace
  r->StopRecord(1);
  EXPECT_TRUE(store_->Rows().empty());
  EXPECT_TRUE(TempFiles().empty());
}

// The next talker's lock sets its own format (and the user may have logged
// in elsewhere meanwhile): the open clip is filed as it was recorded.
TEST_F(WaveRecorderTest, AStartWhileRecordingFilesTheOpenClipFirstWithItsOwnFormatAndServer) {
  auto r = Recorder(1, 8000);
  // The first clip lasts 1 s at 16000 bytes a second. The second is 288000 bytes at 192000 a
  // second, 1.5 s, and is filed as 2.
  const auto a = Ramp(16000), b = Ramp(6 * 48000);
  r->StartRecord(status_, "", 1, channel_);
  r->WriteData(16000, a.data());
  ChannelStatus second = status_;
  second.talkerName = "Second";
  // The account changes while the first clip is still open, so its row proves that the server is
  // taken when a clip starts and not when it is filed.
  SessionAccount other = GetSessionAccount();
  other.serverName = "Other";
  other.serverIp = "10.0.0.2";
  other.serverId = "S2";
  SetSessionAccount(other);
  // Set while the first clip is open. Were it applied to that clip, its header would claim 48000
  // Hz stereo and its length would come out wrong.
  r->SetFormat(PcmFormat::Pcm16(2, 48000));
  // There is no StopRecord before this start: the start itself has to close and file the open
  // clip.
  r->StartRecord(second, "", 1, channel_);
  r->WriteData(static_cast<int>(b.size()), b.data());
  r->StopRecord(1);
  ASSERT_EQ(store_->Rows().size(), 2u);
  const PTTRecordInfo first = store_->Rows()[0], next = store_->Rows()[1];
  EXPECT_EQ(first.lockedName, "Talker");
  EXPECT_EQ(first.fileSize, 44 + 16000);
  EXPECT_EQ(first.playTime, "1");
  EXPECT_EQ(first.serverName, "Server");
  EXPECT_EQ(first.serverAddress, "10.0.0.1");
  EXPECT_EQ(first.serverId, "S1");
  SF_INFO info;
  EXPECT_EQ(SamplesOf(first.filePath.str(), &info), a);
  EXPECT_EQ(info.samplerate, 8000);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(next.lockedName, "Second");
  EXPECT_EQ(next.playTime, "2") << "1.5 s";
  EXPECT_EQ(next.serverAddress, "10.0.0.2");
  EXPECT_EQ(SamplesOf(next.filePath.str(), &info), b);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.channels, 2);
  // With equal paths the second clip would replace the first one's audio while both rows remained.
  EXPECT_NE(first.filePath, next.filePath);
}

// A clip counts as played only with a volume above zero and neither mute flag set. Each of the
// other cases breaks one of these conditions alone.
TEST_F(WaveRecorderTest, MutedSessionsFileUnheardClips) {
  struct Case {
    int volume, mute, mute4, is_play;
  } cases[] = {{100, 0, 0, 1}, {0, 0, 0, 0}, {100, 1, 0, 0}, {100, 0, 1, 0}};
  for (const auto& c : cases) {
    auto r = Recorder();
    r->StartRecord(status_, "", 1, channel_);
    // The snapshot comes after the start and before the stop, so the row must take it up while the
    // clip is already open.
    r->SetSnapshot(c.volume, c.mute, c.mute4);
    r->StopRecord(1);
    EXPECT_EQ(store_->Rows().back().isPlay, c.is_play) << c.volume << c.mute << c.mute4;
  }
}

// A refusal at either end of the filing is told to the user and leaves the
// clip for the next start, which files it once.
TEST_F(WaveRecorderTest, AClipThatCannotBeFiledIsToldAndFiledAtTheNextStart) {
  // The two failures leave different states: without a day folder the audio is not yet filed,
  // while a refused row leaves the audio saved and only the listing to be done. Recovery has to
  // finish both.
  struct Case {
    const char* name;
    bool no_day_folder, refuse_rows;
    const char* told;
  } cases[] = {
      {"no day folder", true, false, "not filed: its day folder cannot be made. It is filed at the next start."},
      {"row refused", false, true, "saved but not listed: refused. It is listed at the next start."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each case, together with the removal of the record folder at the end of the
    // loop, keeps one case's rows and leftovers out of the next.
    store_ = std::make_unique<session_test::FolderClipStore>(folder_ + "/Record");
    store_->fail_day_folder = c.no_day_folder;
    store_->refuse_rows = c.refuse_rows;
    std::vector<std::string> told;
    auto r = Recorder();
    // The callback holds a reference to the list, which is declared before the recorder and so
    // outlives it.
    r->SetProblemReport([&](const std::string& text) { told.push_back(text); });
    r->StartRecord(status_, "", 1, channel_);
    const auto audio = Ramp(1600);
    r->WriteData(1600, audio.data());
    r->StopRecord(1);
    EXPECT_TRUE(store_->Rows().empty());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "Clip of Talker (channel ch1) " + std::string(c.told));
    EXPECT_FALSE(TempFiles().empty());  // what the next start needs
    store_->fail_day_folder = false;
    store_->refuse_rows = false;
    // The refusals are lifted first, so this stands for a later start that works. The result is
    // the number of clips filed.
    EXPECT_EQ(WaveRecorder::RecoverClips(store_.get()), 1);
    ASSERT_EQ(store_->Rows().size(), 1u);
    SF_INFO info;
    EXPECT_EQ(SamplesOf(store_->Rows()[0].filePath.str(), &info), audio);
    EXPECT_TRUE(TempFiles().empty());
    // A second recovery finds nothing, which shows that the first one removed the leftovers as
    // well as adding the row.
    EXPECT_EQ(WaveRecorder::RecoverClips(store_.get()), 0);
    EXPECT_EQ(store_->Rows().size(), 1u);
    std::system(("rm -rf '" + folder_ + "/Record'").c_str());
  }
}

// A clip an earlier run left unfiled is filed under the day folder and with
// the file name of its talk's own time, the time its row shows, however much
// later the next start comes: its talk began in the local evening of the
// first of January, still the last day of 2025 in UTC, which the day folders
// and clip names follow.
TEST_F(WaveRecorderTest, AClipFiledAtALaterStartIsFiledUnderItsTalksTime) {
  ScopedTimeZone seoul("Asia/Seoul");  // UTC+9 all year
  // Makes the stop fail, so that the clip and its description stay behind for the recovery below.
  store_->fail_day_folder = true;
  auto r = Recorder();
  r->StartRecord(status_, "", 1, channel_);
  const auto audio = Ramp(1600);
  r->WriteData(1600, audio.data());
  r->StopRecord(1);
  ASSERT_TRUE(store_->Rows().empty());
  // The talk's time in its description, as an earlier day's run wrote it.
  std::string info;
  for (const std::string& name : TempFiles())
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".info") == 0) info = folder_ + "/Record/" + name;
  ASSERT_FALSE(info.empty()) << "no description left";
  std::ifstream in(info);
  auto described = ReadClipDescription(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_TRUE(described);
  // The saved time is local: 08:59:58 on the first of January less nine hours is 23:59:58 UTC on
  // 31 December, so a folder chosen by local date would show up as the wrong day.
  described->row.savedTime = "2026-01-01 08:59:58";
  // The stream is a temporary that closes at the end of this statement, so the new description is
  // fully written before recovery reads it.
  std::ofstream(info, std::ios::trunc) << WriteClipDescription(*described);

  store_->fail_day_folder = false;
  // The failed stop may have asked the store for times too; only the questions asked from here on
  // belong to the recovery.
  const std::size_t asked_before = store_->TimesAsked().size();
  EXPECT_EQ(WaveRecorder::RecoverClips(store_.get()), 1);
  const auto asked = store_->TimesAsked();
  EXPECT_EQ(std::vector<std::string>(asked.begin() + static_cast<std::ptrdiff_t>(asked_before), asked.end()),
            (std::vector<std::string>{"day 2025-12-31 23:59:58", "name 2025-12-31 23:59:58"}));
  ASSERT_EQ(store_->Rows().size(), 1u);
  EXPECT_EQ(store_->Rows()[0].savedTime, "2026-01-01 08:59:58");
}

// Rows kept in a file, so that they outlive a killed process; the process
// kills itself at the named step of filing a clip.
class KillingStore : public ClipStore {
 public:
  // Each step names the point just before its work, except after_insert, which comes once the row
  // is written. With none, the store works normally.
  enum class KillAt { none, day_folder, file_name, insert, after_insert };
  KillingStore(std::string folder, KillAt at) : folder_(std::move(folder)), at_(at) { ::mkdir(folder_.c_str(), 0700); }
  std::string RecordFolder() override { return folder_; }
  std::string MakeDayFolder(const UtcTime&) override {
    Maybe(KillAt::day_folder);
    const std::string day = folder_ + "/20260101/";
    ::mkdir(day.c_str(), 0700);
    return day;
  }
  // The process id keeps names made by the killed child apart from those made by the recovering
  // parent, and the counter keeps names within one process apart.
  std::string MakeFileName(const UtcTime&) override {
    Maybe(KillAt::file_name);
    return "clip" + std::to_string(::getpid()) + "_" + std::to_string(++names_) + ".wav";
  }
  bool InsertClip(const PTTRecordInfo& clip, std::string*) override {
    Maybe(KillAt::insert);
    // The temporary stream closes here, so the row has left the process's buffer before the kill
    // that may follow; buffered text would be lost with the process.
    std::ofstream(folder_ + "/rows", std::ios::app) << clip.filePath.str() << "\t" << clip.fileSize << "\n";
    Maybe(KillAt::after_insert);
    return true;
  }
  // Reads the file anew at each call, so a row written by the killed process counts as listed and
  // recovery can tell that the clip needs no second one.
  std::optional<bool> ClipListed(const std::string& path) override {
    for (const auto& row : Rows())
      if (row.first == path) return true;
    return false;
  }
  std::vector<std::pair<std::string, int>> Rows() const {
    std::vector<std::pair<std::string, int>> rows;
    std::ifstream f(folder_ + "/rows");
    std::string path;
    int size = 0;
    // A row is the path up to the tab and then the size. The newline must be skipped afterwards,
    // or it would become the first character of the next path.
    while (std::getline(f, path, '\t') && f >> size) {
      rows.emplace_back(path, size);
      f.ignore(1);
    }
    return rows;
  }

 private:
  // SIGKILL cannot be caught: no destructor runs and no buffer is flushed, so only what has
  // already reached the files survives.
  void Maybe(KillAt at) {
    if (at == at_) ::kill(::getpid(), SIGKILL);
  }
  std::string folder_;
  KillAt at_;
  int names_ = 0;
};

// Killed at every step of a clip's life, half a sample frame written
// last: the next start files the clip once, cut to whole frames, with
// everything recorded before the kill; a second start files nothing more.
TEST_F(WaveRecorderTest, AClipOfAKilledProgramIsFiledOnceAtTheNextStart) {
  using KillAt = KillingStore::KillAt;
  struct Case {
    const char* name;
    KillAt at;
  } cases[] = {
      {"mid-burst", KillAt::none},
      {"choosing the day folder", KillAt::day_folder},
      {"naming the file", KillAt::file_name},
      {"moved, row not filed", KillAt::insert},
      {"row filed, description left", KillAt::after_insert},
  };
  const auto audio = Ramp(8000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string record = folder_ + "/Record";
    std::system(("rm -rf '" + record + "'").c_str());
    // The recording runs in a child, so that the kill ends the child and leaves the test program
    // alive to do the recovery.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KillingStore store(record, c.at);
      WaveRecorder r(&store);
      r.SetFormat(PcmFormat::Pcm16(1, 8000));
      r.StartRecord(status_, "", 1, channel_);
      // 4001 bytes are 2000 whole two-byte frames and one odd byte, which recovery must cut off to
      // leave 4000.
      r.WriteData(4001, audio.data());
      // Dies before StopRecord, with the clip still open; in the other cases StopRecord runs until
      // the store reaches its kill step.
      if (c.at == KillAt::none) ::kill(::getpid(), SIGKILL);
      r.StopRecord(1);
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that gets past StopRecord exits with 1 instead, so this also proves that the named
    // step was reached.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    KillingStore next(record, KillAt::none);
    // Here the row already exists, so recovery reports no newly filed clip, yet it must still
    // clear away the leftover description.
    const bool filed_before = c.at == KillAt::after_insert;
    EXPECT_EQ(WaveRecorder::RecoverClips(&next), filed_before ? 0 : 1);
    const auto rows = next.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].second, 44 + 4000);
    SF_INFO info;
    EXPECT_EQ(SamplesOf(rows[0].first, &info), std::vector<unsigned char>(audio.begin(), audio.begin() + 4000));
    EXPECT_EQ(info.samplerate, 8000);
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_EQ(WaveRecorder::RecoverClips(&next), 0);  // nothing twice
    EXPECT_EQ(next.Rows().size(), 1u);
  }
}

}  // namespace
