// Test implementations of both callback interfaces: every call is written
// down as one line, with the thread it ran on.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/brivon_events.h"

// Each callback builds its text with fmt, and with bytes for buffers, then passes it to add, which
// runs the hook and stores the line beside the id of the calling thread. Both interfaces feed the
// same list, so the order of events across them is kept. Tests read copies through lines() and
// threads(), or block in wait_for until enough calls came. Info structures are recorded only as 1
// or 0 for present or null, so expected lines do not depend on their contents.
class recording_events : public IBrivonPlayerEvent, public IBrivonKVREvent {
 public:
  // Returns a copy taken under the lock, so a test can walk it while the event thread keeps
  // appending. The list only grows; a test interested in new lines has to remember how many it has
  // seen.
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> g(lock_);
    return lines_;
  }
  // Entry i is the thread of entry i in lines(), because add pushes both under one lock. Two
  // separate calls can still differ in length when a callback lands between them.
  std::vector<std::thread::id> threads() {
    std::lock_guard<std::mutex> g(lock_);
    return threads_;
  }
  // Waits (bounded) until n calls were recorded.
  bool wait_for(std::size_t n, int seconds = 5) {
    std::unique_lock<std::mutex> l(lock_);
    // n is a total since construction, not a count from this call, so earlier calls satisfy it at
    // once. The result is false when the time runs out with fewer than n lines.
    return changed_.wait_for(l, std::chrono::seconds(seconds), [&] { return lines_.size() >= n; });
  }
  // Runs inside the next calls, on the event thread, before they are recorded.
  std::function<void()> on_call;

  // IBrivonPlayerEvent
  void OnConnected() override { add("OnConnected()"); }
  void OnStarted(unsigned a, unsigned b, unsigned c, VideoInfo* v, AudioInfo* au) override {
    add(fmt("OnStarted", a, b, c, v != nullptr, au != nullptr));
  }
  // The "Player." prefix keeps this apart from the other interface's callback of the same name,
  // which is recorded as "Kvr.OnReserved2()".
  void OnReserved2(int v) override { add(fmt("Player.OnReserved2", v)); }
  void OnReserved3(int v) override { add(fmt("OnReserved3", v)); }
  void OnPaused() override { add("OnPaused()"); }
  void OnStopped() override { add("OnStopped()"); }
  void OnCompleted() override { add("OnCompleted()"); }
  void OnError(const char* code, const char* text) override { add(fmt("OnError", code, text)); }
  void OnReserved8() override { add("OnReserved8()"); }
  void OnSought(int a, int b, int c) override { add(fmt("OnSought", a, b, c)); }
  // The payload is turned into hex during the call, so no pointer into the caller's buffer is kept
  // afterwards.
  void OnMediaReceived(int kind, unsigned time, unsigned size, const unsigned char* data, bool live) override {
    add(fmt("OnMediaReceived", kind, time, size, bytes(data, size), live));
  }
  // format is cast to int because a stream writes an unsigned char as a character, not as its
  // number. The same cast is needed for every such parameter here.
  void OnMediaDecoded(int kind, unsigned char format, const unsigned char* data, int z, unsigned size, unsigned time,
                      bool live) override {
    add(fmt("OnMediaDecoded", kind, int(format), bytes(data, size), z, size, time, live));
  }
  void OnKVR4Decoded(int kind, unsigned char format, const unsigned char* data, int z, unsigned size, unsigned time,
                     bool live) override {
    add(fmt("OnKVR4Decoded", kind, int(format), bytes(data, size), z, size, time, live));
  }
  void OnVideoSizeChanged(VideoInfo* v, AudioInfo* a, bool live) override {
    add(fmt("OnVideoSizeChanged", v != nullptr, a != nullptr, live));
  }
  void OnReserved14() override { add("OnReserved14()"); }
  void OnReceptionQuality(float p) override { add(fmt("OnReceptionQuality", p)); }

  // IBrivonKVREvent
  void OnMessageReceived(const char* a, const char* b, const char* c) override { add(fmt("OnMessageReceived", a, b, c)); }
  // length is recorded as given, next to the hex of the data: type 208 with the single byte 0xAB
  // gives "OnCoustomMessageReceived(208,ab,1)".
  void OnCoustomMessageReceived(unsigned char type, unsigned char* data, int length) override {
    add(fmt("OnCoustomMessageReceived", int(type), bytes(data, static_cast<unsigned>(length)), length));
  }
  void OnReserved2() override { add("Kvr.OnReserved2()"); }
  void OnChannelLocked(const char* a, const char* b, const char* c, const char* d, bool f, VideoInfo* v, AudioInfo* au,
                       bool own) override {
    add(fmt("OnChannelLocked", a, b, c, d, f, v != nullptr, au != nullptr, own));
  }
  void OnChannelUnLocked(const char* a, const char* b, bool f) override { add(fmt("OnChannelUnLocked", a, b, f)); }
  void OnChannelJoined(const char* a, const char* b, int x, unsigned y) override {
    add(fmt("OnChannelJoined", a, b, x, y));
  }
  void OnChannelLeaved(const char* a, const char* b, int x, unsigned y) override {
    add(fmt("OnChannelLeaved", a, b, x, y));
  }
  void OnReserved7(int v) override { add(fmt("OnReserved7", v)); }
  // Floats get the stream's default format, so 25.5f is recorded as "25.5" and 40.0f as "40",
  // without trailing zeros. Expected lines have to be written that way.
  void OnPacketLoss(float p) override { add(fmt("OnPacketLoss", p)); }
  void OnReserved9(int a, int b) override { add(fmt("OnReserved9", a, b)); }
  void OnCaptured(int kind, unsigned char format, const unsigned char* data, unsigned size, unsigned time) override {
    add(fmt("OnCaptured", kind, int(format), bytes(data, size), size, time));
  }
  void OnCaptureEncoded(int kind, const unsigned char* data, unsigned size, unsigned time) override {
    add(fmt("OnCaptureEncoded", kind, bytes(data, size), size, time));
  }
  void OnKeepAliveReceived(const char* a, const char* b) override { add(fmt("OnKeepAliveReceived", a, b)); }
  void OnLeavedByDuplicatedChannelLogin(const char* a, const char* b) override {
    add(fmt("OnLeavedByDuplicatedChannelLogin", a, b));
  }
  void OnCreateGroupResponse(const char* a, const char* b, unsigned x, unsigned y, const char* c) override {
    add(fmt("OnCreateGroupResponse", a, b, x, y, c));
  }
  void OnInviteGroupResponse(const char* a, const char* b, unsigned x, unsigned y, const char* c) override {
    add(fmt("OnInviteGroupResponse", a, b, x, y, c));
  }
  void OnInvitedGroup(const char* a, const char* b, const char* c, unsigned x) override {
    add(fmt("OnInvitedGroup", a, b, c, x));
  }
  void OnAckGroup(const char* a, const char* b, const char* c, unsigned x, const char* d, unsigned y,
                  const char* e) override {
    add(fmt("OnAckGroup", a, b, c, x, d, y, e));
  }
  void OnByeGroupResponse(const char* a, const char* b, unsigned x) override { add(fmt("OnByeGroupResponse", a, b, x)); }
  void OnCancelGroupResponse(const char* a, const char* b, unsigned x, unsigned y, const char* c) override {
    add(fmt("OnCancelGroupResponse", a, b, x, y, c));
  }
  void OnCanceledGroup(const char* a, const char* b, const char* c, unsigned x) override {
    add(fmt("OnCanceledGroup", a, b, c, x));
  }
  void OnNotifyGroup(const char* a, unsigned x, unsigned y, const char* b) override {
    add(fmt("OnNotifyGroup", a, x, y, b));
  }
  void OnLockedGroup(const char* a, const char* b, const char* c, const char* d, const char* e, unsigned x, bool f,
                     VideoInfo* v, AudioInfo* au, bool own) override {
    add(fmt("OnLockedGroup", a, b, c, d, e, x, f, v != nullptr, au != nullptr, own));
  }
  void OnFailedLockGroup(const char* a, const char* b, const char* c, unsigned x) override {
    add(fmt("OnFailedLockGroup", a, b, c, x));
  }
  void OnUnlockedGroup(const char* a, const char* b, const char* c, unsigned x, bool f) override {
    add(fmt("OnUnlockedGroup", a, b, c, x, f));
  }
  void OnGroupLockInfo(const char* a, const char* b, const char* c, const char* d, const char* e, unsigned x,
                       unsigned y) override {
    add(fmt("OnGroupLockInfo", a, b, c, d, e, x, y));
  }

 private:
  // Two lowercase hex digits per byte, high half first, so 0xAB becomes "ab". A null pointer gives
  // "null" whatever the size, which keeps it distinct from an empty buffer, whose text is empty.
  static std::string bytes(const unsigned char* data, unsigned size) {
    if (data == nullptr) return "null";
    std::string out;
    static const char* digits = "0123456789abcdef";
    for (unsigned i = 0; i < size; ++i) {
      out += digits[data[i] >> 4];
      out += digits[data[i] & 15];
    }
    return out;
  }
  // Joins the arguments with commas and no spaces: fmt("OnSought", 1, 2, 3) gives
  // "OnSought(1,2,3)". A bool prints as 1 or 0. C strings are streamed directly, so they must be
  // non-null and terminated.
  template <typename... Args>
  static std::string fmt(const char* name, const Args&... args) {
    std::ostringstream out;
    out << name << "(";
    // Counts the arguments already written. It is 0 only for the first, which therefore gets no
    // comma, and the comma fold guarantees left-to-right order.
    int i = 0;
    ((out << (i++ ? "," : "") << args), ...);
    out << ")";
    return out.str();
  }
  void add(const std::string& line) {
    // Runs before lock_ is taken, so the hook may block or call lines() itself; under the
    // non-recursive mutex that would deadlock. The hook is read without the lock, so set it before
    // callbacks can arrive.
    if (on_call) on_call();
    {
      std::lock_guard<std::mutex> g(lock_);
      lines_.push_back(line);
      threads_.push_back(std::this_thread::get_id());
    }
    // Sent after the inner block has released the mutex, so a woken waiter can take it at once.
    changed_.notify_all();
  }

  // Guards lines_ and threads_, but not on_call.
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<std::thread::id> threads_;
};
