/*
 * Checks two bit readers against hand-made bytes and strings from BitWriter, and pins how
 * differently they treat input that runs out. CBitstream throws, or returns -1 from its checked
 * call, and keeps its position; tBitReader goes on with zeros and raises an overrun flag that the
 * caller has to ask for. A tBitReader gets its data through Init, which reports empty input
 * through the status pointer.
 */
#include "streaming/base/bitstream.h"

#include <gtest/gtest.h>

#include "streaming/base/tests/bit_writer.h"

namespace {

TEST(CBitstream, ReadsMostSignificantFirst) {
  // 0xA5 is 101 00101 in binary, so the reads of 3 and 5 bits both give 5.
  const std::uint8_t data[] = {0xA5, 0x0F, 0xF0, 0x12, 0x34, 0x56};
  CBitstream bs(data, sizeof data);
  EXPECT_EQ(0u, bs.GetBits(0));
  EXPECT_EQ(0x5u, bs.GetBits(3));
  EXPECT_EQ(0x05u, bs.GetBits(5));
  EXPECT_EQ(0x0FF0u, bs.GetBits(16));
  EXPECT_EQ(0x123456u, bs.GetBits(24));
  EXPECT_EQ(0u, bs.BitsRemaining());
}

TEST(CBitstream, ThirtyTwoBitsAcrossBytes) {
  const std::uint8_t data[] = {0x7F, 0xFF, 0xFF, 0xFF, 0xFF};
  CBitstream bs(data, sizeof data);
  EXPECT_EQ(0u, bs.GetBits(1));
  // Starting at bit 1, this read takes bits from all five bytes.
  EXPECT_EQ(0xFFFFFFFFu, bs.GetBits(32));
}

TEST(CBitstream, ErrorsAreThrownAndChecked) {
  const std::uint8_t data[] = {0xFF};
  CBitstream bs(data, sizeof data);
  try {
    bs.GetBits(33);
    FAIL();
  } catch (BitstreamErr_t e) {
    EXPECT_EQ(kBitstreamTooManyBits, e);
  }
  try {
    bs.GetBits(9);
    FAIL();
  } catch (BitstreamErr_t e) {
    EXPECT_EQ(kBitstreamOutOfData, e);
  }
  std::uint32_t v = 0;
  // None of the failed reads may use up bits, or the 8-bit read below would fail too.
  EXPECT_EQ(-1, bs.GetBitsChecked(9, &v));
  EXPECT_EQ(0xFF, bs.PeekByte());  // peeking does not move
  EXPECT_EQ(0, bs.GetBitsChecked(8, &v));
  EXPECT_EQ(0xFFu, v);
  EXPECT_THROW(bs.PeekByte(), BitstreamErr_t);
}

TEST(CBitstream, NullDataHasNoBits) {
  CBitstream bs(nullptr, 10);
  EXPECT_EQ(0u, bs.BitsRemaining());
  EXPECT_THROW(bs.GetBits(1), BitstreamErr_t);
}

TEST(tBitReader, ExpGolombCodes) {
  // 00111 is two zeros, a 1 and the bits 11: 2^2 - 1 + 3 = 6. As a signed code an even number k
  // stands for -k/2, here -3.
  const struct {
    const char* bits;
    std::uint32_t ue;
    std::int32_t se;
  } kCases[] = {
      {"1", 0, 0}, {"010", 1, 1}, {"011", 2, -1}, {"00100", 3, 2}, {"00111", 6, -3},
      {"0001000", 7, 4}, {"00000000111111111", 510, -255},
  };
  for (const auto& c : kCases) {
    auto data = BitWriter().Text(c.bits).Raw();
    tBitReader ue;
    ue.Init(nullptr, data.data(), static_cast<int>(data.size()));
    EXPECT_EQ(c.ue, ue.GetUE()) << c.bits;
    EXPECT_FALSE(ue.Overrun()) << c.bits;
    tBitReader se;
    se.Init(nullptr, data.data(), static_cast<int>(data.size()));
    EXPECT_EQ(c.se, se.GetSE()) << c.bits;
  }
}

TEST(tBitReader, LargestCodesAndFixedFields) {
  // The largest code takes 31 zeros and 32 more bits, so the next field starts at bit 63, off a
  // byte boundary.
  auto data = BitWriter().Ue(0xFFFFFFFEu).Bits(0xDEADBEEF, 32).Bits(5, 3).Raw();
  tBitReader br;
  br.Init(nullptr, data.data(), static_cast<int>(data.size()));
  EXPECT_EQ(0xFFFFFFFEu, br.GetUE());
  EXPECT_EQ(0xDEADBEEFu, br.GetBits(32));
  EXPECT_EQ(5u, br.GetBits(3));
  EXPECT_FALSE(br.Overrun());
}

TEST(tBitReader, ReadsZerosPastTheEndAndSaysSo) {
  const std::uint8_t data[] = {0x80};
  tBitReader br;
  int status = 0;
  br.Init(&status, data, 1);
  EXPECT_EQ(0, status);
  EXPECT_EQ(1u, br.GetBits(1));
  EXPECT_EQ(0u, br.GetBits(7));
  EXPECT_FALSE(br.Overrun());
  EXPECT_EQ(0u, br.GetUE());  // only zeros left: no endless count
  EXPECT_TRUE(br.Overrun());
}

TEST(tBitReader, EmptyInputSetsNoData) {
  const struct {
    const std::uint8_t* data;
    int length;
  } kCases[] = {{nullptr, 4}, {reinterpret_cast<const std::uint8_t*>("x"), 0},
                {reinterpret_cast<const std::uint8_t*>("x"), -3}};
  for (const auto& c : kCases) {
    int status = 0;
    tBitReader br;
    br.Init(&status, c.data, c.length);
    EXPECT_EQ(14, status);
    EXPECT_EQ(0u, br.BitsLeft());
  }
}

}  // namespace
