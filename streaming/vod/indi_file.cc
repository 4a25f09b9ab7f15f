/*
 * Walks a recording's data file record by record and uses the key-frame table of the index to
 * jump. While current_ is set, the file stands at the payload of a record whose head Next has
 * already parsed. Open makes no record current, so a successful Seek has to come before ReadFrame,
 * which takes the payload and calls Next for the following head. Forward at a scale below 2 that
 * is the next record in the file; otherwise Next jumps by key entries.
 */
#include "streaming/vod/indi_file.h"

#include <sys/stat.h>

#include <algorithm>

#include "streaming/vod/mp4_codec_params.h"

namespace QWVODSESION {

// Close clears path_, so the new path is stored after it. The index is read even when the data
// file then fails to open.
int CIndifile::Open(const std::string& path) {
  Close();
  path_ = path;
  ReadIndex();
  if (reverse_ && !index_.keys.empty()) entry_ = index_.keys.size() - 1;
  base_ = 0;
  data_ = std::fopen((path + ".itd").c_str(), "rb");
  return data_ != nullptr ? 0 : 1;
}

// The growing, scale, reverse and audio rate settings are kept, so an owner can set them before
// Open, which calls this first.
void CIndifile::Close() {
  if (data_ != nullptr) std::fclose(data_);
  data_ = nullptr;
  index_ = tRecordingIndex();
  video_.Clear();
  audio_.Clear();
  path_.clear();
  sdp_.clear();
  entry_ = 0;
  current_ = false;
  kind_ = 0;
  timestamp_ = play_time_ = length_ = 0;
  range_start_ = range_length_ = 0;
}

// The index is read whole (it is small: heads, descriptions and one 8-byte
// entry per key frame) and parsed from memory. A missing or damaged index
// leaves what could be read: no table means no seek.
void CIndifile::ReadIndex() {
  std::FILE* f = std::fopen((path_ + ".iti").c_str(), "rb");
  if (f == nullptr) return;
  std::vector<std::uint8_t> bytes;
  struct stat st {};
  if (fstat(fileno(f), &st) == 0 && st.st_size > 0 && st.st_size <= kMaxIndexBytes) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    // Cut to the bytes really read, so the parser doesn't see the zero filling after a short read.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  }
  std::fclose(f);
  ParseRecordingIndex(bytes.data(), bytes.size(), &index_);
  if (entry_ >= index_.keys.size()) entry_ = index_.keys.empty() ? 0 : index_.keys.size() - 1;
  DescribeTracks();
}

long CIndifile::DataSize() const {
  struct stat st {};
  if (data_ == nullptr || fstat(fileno(data_), &st) != 0) return 0;
  return static_cast<long>(st.st_size);
}

int CIndifile::ScaleStep() const {
  // A scale below 1 plays at the recorded pace rather than dividing by zero.
  return std::max(1, static_cast<int>(scale_));
}

bool CIndifile::PositionAt(std::size_t entry) {
  if (entry >= index_.keys.size()) return false;
  long position = static_cast<long>(index_.keys[entry].position);
  if (position > DataSize()) return false;
  return std::fseek(data_, position, SEEK_SET) == 0;
}

// Makes the next record current by reading its head and leaves the file at its payload. A failure
// returns with current_ false, which is how ReadFrame learns that nothing follows.
int CIndifile::Next(std::size_t reverse_floor) {
  current_ = false;
  if (data_ == nullptr) {
    data_ = std::fopen((path_ + ".itd").c_str(), "rb");
    if (data_ == nullptr) return 0;
  }
  std::size_t last = index_.keys.empty() ? 0 : index_.keys.size() - 1;
  if (growing_ && entry_ == last) {
    ReadIndex();
    last = index_.keys.empty() ? 0 : index_.keys.size() - 1;
  }
  int n = ScaleStep();
  std::size_t half = static_cast<std::size_t>(n / 2);
  if (reverse_) {
    // Backwards, playback steps move at least one key frame (a seek's step
    // stays on the key frame it found).
    half = std::max(half, reverse_floor);
    if (index_.keys.empty() || (entry_ == 0 && half > 0)) return 0;
    // Stops at entry 0 instead of wrapping below it: from entry 1, a step of 2 still plays the
    // first key frame.
    entry_ = entry_ > half ? entry_ - half : 0;
    if (!PositionAt(entry_)) return 0;
  } else if (n >= 2) {
    if (index_.keys.empty() || entry_ >= last) return 0;
    entry_ = std::min(entry_ + half, last);
    if (!PositionAt(entry_)) return 0;
  }
  std::uint8_t head[kRecordHeadSize];
  tRecordHead record;
  if (std::fread(head, 1, sizeof head, data_) != sizeof head ||
      !ParseRecordHead(head, sizeof head, &record)) {
    return 0;
  }
  kind_ = record.kind;
  timestamp_ = record.timestamp;
  length_ = record.length;
  if (base_ == 0) base_ = timestamp_;
  // Playback time grows from the base at 1/n of the recorded pace in both
  // directions; a record on the wrong side of the base plays at the base.
  std::uint32_t delta = reverse_ ? (base_ > timestamp_ ? base_ - timestamp_ : 0)
                                 : (timestamp_ > base_ ? timestamp_ - base_ : 0);
  // At scale 4 with base 10000, a record at 12000 plays at 10500; in reverse, one at 6000 plays at
  // 11000, so the clock still rises.
  play_time_ = base_ + delta / static_cast<std::uint32_t>(n);
  current_ = true;
  return 1;
}

int CIndifile::Seek(std::uint32_t time, std::uint32_t* play_time) {
  if (data_ == nullptr) return 0;
  const std::vector<tKeyEntry>& keys = index_.keys;
  if (growing_ && !keys.empty() && time > keys.back().time) time = keys.back().time;
  if (current_ && time == play_time_) {
    *play_time = play_time_;
    return 1;
  }
  // With keys at 0, 2000 and 4000, time 2500 finds 4000 going forward and 2000 going backward.
  // Both searches need the key times in ascending order. No key on the wanted side leaves found at
  // keys.size().
  std::size_t found = keys.size();
  if (!reverse_) {
    auto it = std::lower_bound(keys.begin(), keys.end(), time,
                               [](const tKeyEntry& e, std::uint32_t t) { return e.time < t; });
    found = static_cast<std::size_t>(it - keys.begin());
  } else {
    auto it = std::upper_bound(keys.begin(), keys.end(), time,
                               [](std::uint32_t t, const tKeyEntry& e) { return t < e.time; });
    if (it != keys.begin()) found = static_cast<std::size_t>(it - keys.begin()) - 1;
  }
  if (found >= keys.size()) return 0;
  entry_ = found;
  if (!PositionAt(entry_) || !Next(0)) return 0;
  *play_time = play_time_;
  return 1;
}

int CIndifile::ReadFrame(std::vector<std::uint8_t>* frame, tFrameInfo* info) {
  if (data_ == nullptr || !current_ || (length_ == 0 && play_time_ == 0)) return 0;
  long here = std::ftell(data_);
  // The length comes from the file, so it is checked before the buffer grows. Nothing has been
  // consumed yet, so a payload still being written can be asked for again.
  if (length_ > kMaxFrameBytes || here < 0 || DataSize() - here < static_cast<long>(length_)) {
    return 0;
  }
  frame->resize(length_);
  if (length_ > 0 && std::fread(frame->data(), 1, length_, data_) != length_) return 0;
  // The frame's details are copied before Next overwrites them with those of the following record.
  info->track_id = kind_ == 'A' ? audio_.track_id : video_.track_id;
  info->length = length_;
  info->time = play_time_;
  Next(1);  // at the end the following head is simply absent
  // With no following record, or one that plays earlier, the time goes up by 1 ms, so the caller's
  // unsigned difference doesn't wrap.
  info->next_time = current_ && play_time_ >= info->time ? play_time_ : info->time + 1;
  info->next_raw = current_ ? timestamp_ : 0;
  return 1;
}

bool CIndifile::PeekTime(char kind, std::uint32_t* play_time, int records) {
  if (data_ == nullptr || !current_ || reverse_ || ScaleStep() >= 2) return false;
  auto matches = [kind](char k) { return (k == 'A') == (kind == 'A'); };
  auto time_of = [this](std::uint32_t timestamp) { return timestamp > base_ ? timestamp : base_; };
  if (matches(kind_)) {
    *play_time = play_time_;
    return true;
  }
  const long here = std::ftell(data_);
  if (here < 0) return false;
  bool found = false;
  long at = here + static_cast<long>(length_);
  const long size = DataSize();
  for (int i = 0; i < records && !found && at + static_cast<long>(kRecordHeadSize) <= size; ++i) {
    std::uint8_t head[kRecordHeadSize];
    tRecordHead record;
    if (std::fseek(data_, at, SEEK_SET) != 0 || std::fread(head, 1, sizeof head, data_) != sizeof head ||
        !ParseRecordHead(head, sizeof head, &record)) {
      break;
    }
    if (matches(record.kind)) {
      *play_time = time_of(record.timestamp);
      found = true;
    }
    at += static_cast<long>(kRecordHeadSize) + static_cast<long>(record.length);
  }
  // ReadFrame expects the file at the current payload, also when the scan broke off early.
  std::fseek(data_, here, SEEK_SET);
  return found;
}

std::int64_t CIndifile::FindKeyTime(std::uint32_t time) const {
  if (data_ == nullptr) return -1;
  if (current_ && time == play_time_) return time;
  const std::vector<tKeyEntry>& keys = index_.keys;
  // With keys at 0, 2000 and 4000, time 2500 gives 2000. The last key has no successor to bound
  // its span, so 4000 matches only exactly and 4500 gives 0.
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    if (keys[i].time <= time && time < keys[i + 1].time) return keys[i].time;
  }
  if (!keys.empty() && time == keys.back().time) return time;
  return 0;
}

}  // namespace QWVODSESION
