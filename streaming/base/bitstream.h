// Two bit readers over a byte span, both checking their end:
// CBitstream throws BitstreamErr_t when a read runs past the data;
// tBitReader (Exp-Golomb codes, used by the SPS parser) reads zeros past
// the end and records that it ran over.
#pragma once

#include <cstddef>
#include <cstdint>

enum BitstreamErr_t { kBitstreamTooManyBits = 0, kBitstreamOutOfData = 1 };

class CBitstream {
 public:
  CBitstream(const std::uint8_t* data, std::size_t length) { Init(data, length); }
  virtual ~CBitstream() = default;

  void Init(const std::uint8_t* data, std::size_t length);
  // The next n (0 to 32) bits, most significant first.
  std::uint32_t GetBits(int n);
  // 0 with the value, -1 when GetBits threw.
  int GetBitsChecked(int n, std::uint32_t* value);
  // The next 8 bits without moving; throws like GetBits.
  int PeekByte();
  void Bookmark(bool on);
  std::size_t BitsRemaining() const { return m_nBitsLeft; }
  void SetVerbose(bool on) { m_bVerbose = on; }

 private:
  const std::uint8_t* m_pData = nullptr;
  std::size_t m_nBitPos = 0;   // bits consumed
  std::size_t m_nBitsLeft = 0;
  bool m_bBookmark = false;
  std::size_t m_nSavedPos = 0;
  std::size_t m_nSavedLeft = 0;
  bool m_bVerbose = false;
};

struct tBitReader {
  // Starts reading; an empty input sets *status to 14 (no data).
  void Init(int* status, const std::uint8_t* data, int length);
  std::uint32_t GetBits(int n);  // n from 0 to 32
  std::uint32_t GetUE();         // ue(v)
  std::int32_t GetSE();          // se(v)
  bool Overrun() const { return overrun; }
  std::size_t BitsLeft() const { return bits_total > bits_consumed ? bits_total - bits_consumed : 0; }

  const std::uint8_t* start = nullptr;
  const std::uint8_t* end = nullptr;
  std::size_t length = 0;
  std::size_t bits_total = 0;
  std::size_t bits_consumed = 0;
  bool overrun = false;  // a read went past the end (those bits read as 0)
};
