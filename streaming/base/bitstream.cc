/*
 * Extracts bit fields from a byte span, most significant bit first, for two kinds of caller.
 * CBitstream refuses a read it cannot satisfy by throwing, leaving its position unchanged, whereas
 * tBitReader carries on with zeros and latches overrun, so its callers can check once after a
 * series of reads. Neither copies the data, which must outlive the reader.
 */
#include "streaming/base/bitstream.h"

#include <cstdio>

void CBitstream::Init(const std::uint8_t* data, std::size_t length) {
  m_pData = data;
  m_nBitPos = 0;
  // Null data counts as zero bits, so a read throws before touching the pointer.
  m_nBitsLeft = data ? length * 8 : 0;
  m_bBookmark = false;
}

std::uint32_t CBitstream::GetBits(int n) {
  if (n < 0 || n > 32) throw kBitstreamTooManyBits;
  if (n == 0) return 0;
  if (static_cast<std::size_t>(n) > m_nBitsLeft) throw kBitstreamOutOfData;
  std::uint64_t value = 0;
  for (int i = 0; i < n; ++i) {
    const std::size_t pos = m_nBitPos + static_cast<std::size_t>(i);
    // Bit 10 is in byte 10 >> 3 = 1, shifted down by 7 - 2 = 5.
    value = (value << 1) | ((m_pData[pos >> 3] >> (7 - (pos & 7))) & 1u);
  }
  m_nBitPos += static_cast<std::size_t>(n);
  m_nBitsLeft -= static_cast<std::size_t>(n);
  if (m_bVerbose) std::printf("bits %d value %x\n", n, static_cast<unsigned>(value));
  return static_cast<std::uint32_t>(value);
}

int CBitstream::GetBitsChecked(int n, std::uint32_t* value) {
  try {
    *value = GetBits(n);
    return 0;
  } catch (BitstreamErr_t) {
    return -1;
  }
}

// There is a single saved position, and PeekByte uses it too, so a caller's own bookmark does not
// survive a peek. Switching off without a bookmark does nothing.
void CBitstream::Bookmark(bool on) {
  if (on) {
    m_nSavedPos = m_nBitPos;
    m_nSavedLeft = m_nBitsLeft;
    m_bBookmark = true;
    if (m_bVerbose) std::printf("bookmark\n");
  } else if (m_bBookmark) {
    m_nBitPos = m_nSavedPos;
    m_nBitsLeft = m_nSavedLeft;
    m_bBookmark = false;
  }
}

int CBitstream::PeekByte() {
  Bookmark(true);
  std::uint32_t v;
  try {
    v = GetBits(8);
  } catch (...) {
    // Clears the bookmark before the exception leaves, so a later Bookmark(false) cannot jump back
    // here.
    Bookmark(false);
    throw;
  }
  Bookmark(false);
  return static_cast<int>(v);
}

void tBitReader::Init(int* status, const std::uint8_t* data, int len) {
  start = data;
  length = data && len > 0 ? static_cast<std::size_t>(len) : 0;
  end = data ? data + length : nullptr;
  bits_total = length * 8;
  bits_consumed = 0;
  overrun = false;
  // *status is written only for empty input; the caller sets its initial value.
  if (length == 0 && status) *status = 14;
}

std::uint32_t tBitReader::GetBits(int n) {
  if (n <= 0) return 0;
  if (n > 32) n = 32;
  std::uint64_t value = 0;
  for (int i = 0; i < n; ++i) {
    std::uint32_t bit = 0;
    if (bits_consumed < bits_total) {
      bit = (start[bits_consumed >> 3] >> (7 - (bits_consumed & 7))) & 1u;
    } else {
      overrun = true;
    }
    // Advances past the end as well, which is why BitsLeft compares before subtracting.
    ++bits_consumed;
    value = (value << 1) | bit;
  }
  return static_cast<std::uint32_t>(value);
}

std::uint32_t tBitReader::GetUE() {
  int zeros = 0;
  while (GetBits(1) == 0) {
    // Past the end every bit reads 0: stop instead of counting forever.
    if (overrun || ++zeros > 31) {
      overrun = true;
      return 0;
    }
  }
  if (zeros == 0) return 0;
  // For the bits 00101, zeros is 2 and the suffix 01 is 1, giving 3 + 1 = 4.
  return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + GetBits(zeros));
}

std::int32_t tBitReader::GetSE() {
  const std::uint32_t k = GetUE();
  // Odd codes are positive, even ones zero or negative: 3 becomes 2 and 4 becomes -2.
  if (k & 1u) return static_cast<std::int32_t>((std::uint64_t{k} + 1) / 2);
  return -static_cast<std::int32_t>(k / 2);
}
