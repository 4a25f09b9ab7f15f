// The buffer a session's connection reads into. A viewer, once it plays,
// sends only keep-alives and receiver reports, so the buffer starts small;
// a read that fills it doubles it for the next read (a publisher's media,
// a long request), up to kLargest, and reads that use little of it halve
// it again. Requests longer than the buffer still arrive whole: the
// protocol engine collects a unit over as many reads as it takes.
// Resized only between reads, never while one is posted into it.
#pragma once

#include <cstdint>
#include <memory>

class CReceiveBuffer {
 public:
  static constexpr int kSmallest = 256;
  static constexpr int kLargest = 10240;

  // The buffer for the next read, sized as the reads so far asked.
  std::uint8_t* Prepare();
  int Size() const { return m_size; }
  // What the last read brought (valid until the next Prepare).
  const std::uint8_t* Data() const { return m_data.get(); }
  // A read of `bytes` into the prepared buffer finished: sets the size of
  // the next one.
  void OnRead(int bytes);

 private:
  std::unique_ptr<std::uint8_t[]> m_data;
  int m_allocated = 0;  // bytes of m_data
  int m_size = kSmallest;
};
