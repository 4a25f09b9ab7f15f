// Test doubles of what the session calls outside itself: the PTT window,
// the tile, the connected-channel table and the clip store (on a real
// temporary folder).
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "app/session/session_links.h"
#include "app/session/wave_recorder.h"
#include "platform/core/clock.h"

namespace session_test {

// Records every call as one line "Name(args)".
class FakePttWindow : public PttWindow {
 public:
  // The engine wants a window for video and mixer events; nothing is drawn
  // into this one.
  HWND Handle() override { return reinterpret_cast<HWND>(0x100); }
  void OnHistory(int code, const CString& t1, const CString& t2, int number) override {
    if (on_history) on_history(code);
    Add("History(" + std::to_string(code) + "," + t1.str() + "," + t2.str() + "," + std::to_string(number) + ")");
  }
  void SetLockValue(int value) override { Add("SetLockValue(" + std::to_string(value) + ")"); }
  void SetEmergencyLock(bool on) override { Add(std::string("SetEmergencyLock(") + (on ? "1" : "0") + ")"); }
  bool TakeTotExpired(bool group) override {
    std::lock_guard<std::mutex> g(m_);
    bool& flag = group ? group_tot_expired : tot_expired;
    const bool was = flag;
    flag = false;
    return was;
  }
  void OnSessionStarted() override { Add("OnSessionStarted()"); }
  void StopReconnect() override { Add("StopReconnect()"); }
  bool ChatTabOpen() override { return chat_tab_open; }
  void RecvChannelChat(const CString& a, const CString& b, const CString& c) override {
    Add("RecvChannelChat(" + a.str() + "," + b.str() + "," + c.str() + ")");
  }
  CString GroupLabelText() override { return "Group"; }
  void ClipNotKept(const CString& text) override {
    if (on_clip_not_kept) on_clip_not_kept();
    Add("ClipNotKept(" + text.str() + ")");
  }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(m_);
    return lines_;
  }
  int Count(const std::string& line) {
    int n = 0;
    for (const auto& l : Lines()) n += l == line;
    return n;
  }
  int CountPrefix(const std::string& prefix) {
    int n = 0;
    for (const auto& l : Lines()) n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  // Waits (bounded, real time) until a line starting with prefix appears
  // at or after index from; its index, or -1.
  int WaitFor(const std::string& prefix, std::size_t from = 0, int timeout_ms = 15000) {
    std::unique_lock<std::mutex> l(m_);
    int found = -1;
    cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] {
      for (std::size_t i = from; i < lines_.size(); ++i)
        if (lines_[i].compare(0, prefix.size(), prefix) == 0) {
          found = static_cast<int>(i);
          return true;
        }
      return false;
    });
    return found;
  }
  std::size_t Size() {
    std::lock_guard<std::mutex> g(m_);
    return lines_.size();
  }

  // Runs inside OnHistory (on the caller's thread), before it is recorded.
  std::function<void(int)> on_history;
  // Runs inside ClipNotKept (on the caller's thread).
  std::function<void()> on_clip_not_kept;
  bool tot_expired = false;
  bool group_tot_expired = false;
  bool chat_tab_open = false;

 private:
  void Add(std::string line) {
    {
      std::lock_guard<std::mutex> g(m_);
      lines_.push_back(std::move(line));
    }
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

class FakeTile : public TileLink {
 public:
  void Post(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) override {
    Add(std::to_string(message) + "," + std::to_string(wparam) + "," + std::to_string(lparam));
  }
  void PostError(const CString& code, const CString& text) override { Add("error," + code.str() + "," + text.str()); }
  void PostReconnect(const PTTChannelInfo& channel) override { Add("reconnect," + channel.ID.str()); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(m_);
    return lines_;
  }

 private:
  void Add(std::string s) {
    std::lock_guard<std::mutex> g(m_);
    lines_.push_back(std::move(s));
  }
  std::mutex m_;
  std::vector<std::string> lines_;
};

class FakeConnectedChannels : public ConnectedChannelStore {
 public:
  bool AddConnectChannel(int slot, const PTTChannelInfo& c) override {
    std::lock_guard<std::mutex> g(m_);
    lines.push_back("add," + std::to_string(slot) + "," + c.ID.str());
    return !exists;
  }
  void UpdateConnectChannelBorder(int slot, const PTTChannelInfo& c) override {
    std::lock_guard<std::mutex> g(m_);
    lines.push_back("update," + std::to_string(slot) + "," + c.ID.str());
  }
  void DeleteConnectChannel(const PTTChannelInfo& c) override {
    std::lock_guard<std::mutex> g(m_);
    lines.push_back("delete," + c.ID.str());
  }
  std::mutex m_;
  std::vector<std::string> lines;
  bool exists = false;
};

// Clips filed under a temporary folder, in one day folder whatever the
// time; rows kept in memory, and the times the folder and names were asked
// for.
class FolderClipStore : public ClipStore {
 public:
  explicit FolderClipStore(std::string folder) : folder_(std::move(folder)) { ::mkdir(folder_.c_str(), 0700); }
  std::string RecordFolder() override { return folder_; }
  std::string MakeDayFolder(const UtcTime& at) override {
    {
      std::lock_guard<std::mutex> g(m_);
      times_.push_back("day " + Text(at));
    }
    if (fail_day_folder) return "";
    const std::string day = folder_ + "/20260101/";
    ::mkdir(day.c_str(), 0700);
    return day;
  }
  std::string MakeFileName(const UtcTime& at) override {
    std::lock_guard<std::mutex> g(m_);
    times_.push_back("name " + Text(at));
    return "clip" + std::to_string(++names_) + "_120000.wav";
  }
  // "day T" and "name T", T as "YYYY-MM-DD hh:mm:ss" (UTC), in call order.
  std::vector<std::string> TimesAsked() {
    std::lock_guard<std::mutex> g(m_);
    return times_;
  }
  static std::string Text(const UtcTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
  }
  bool InsertClip(const PTTRecordInfo& clip, std::string* why) override {
    std::lock_guard<std::mutex> g(m_);
    if (refuse_rows) {
      if (why != nullptr) *why = "refused";
      return false;
    }
    rows_.push_back(clip);
    cv_.notify_all();
    return true;
  }
  std::optional<bool> ClipListed(const std::string& file_path) override {
    std::lock_guard<std::mutex> g(m_);
    if (refuse_rows) return std::nullopt;
    for (const auto& r : rows_)
      if (r.filePath.str() == file_path) return true;
    return false;
  }
  std::vector<PTTRecordInfo> Rows() {
    std::lock_guard<std::mutex> g(m_);
    return rows_;
  }
  bool WaitRows(std::size_t n, int timeout_ms = 15000) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return rows_.size() >= n; });
  }
  bool fail_day_folder = false;
  std::atomic<bool> refuse_rows{false};  // the table refuses every row and every look-up

 private:
  std::string folder_;
  std::mutex m_;
  std::condition_variable cv_;
  int names_ = 0;
  std::vector<PTTRecordInfo> rows_;
  std::vector<std::string> times_;
};

}  // namespace session_test
