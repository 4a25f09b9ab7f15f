/*
 * Block encryption here runs on lookup tables built at compile time: bit permutations become
 * per-byte contribution tables, and the S-boxes are merged with the round permutation. A call
 * turns its key into subkey schedules, make_ede stacks three of them, and cbc_blocks sends each
 * block through ede while carrying the chaining value along. Decryption uses the same rounds as
 * encryption and differs in the order of the subkeys and in the side of the XOR in CBC. The public
 * functions add argument checks and padding; the tables are constant and everything else is local
 * to a call.
 */
#include "common/des.h"

#include <array>
#include <cstring>

namespace zelbase {
namespace {

// Permutation tables of FIPS 46-3; entries are 1-based bit positions of the
// input counted from its most significant bit.
constexpr std::uint8_t kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// Widens 32 bits to eight 6-bit groups that overlap at their edges: the first group is bits 32, 1
// to 5 and the second bits 4 to 9, so bits 4 and 5 feed two S-boxes.
constexpr std::uint8_t kExpansion[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

constexpr std::uint8_t kRoundPermutation[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// Positions 8, 16, up to 64 are absent, which is why the low bit of a key byte has no effect. The
// first 28 entries form half c of the schedule, the last 28 half d.
constexpr std::uint8_t kPermutedChoice1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Picks 48 of the 56 bits of c and d joined: the first 24 entries stay within 1 to 28 (c), the
// others within 29 to 56 (d).
constexpr std::uint8_t kPermutedChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The shifts add up to 28, the width of a half, so c and d are back at their starting value after
// round 16.
constexpr int kKeyShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Each box is four rows of 16 laid end to end, so a cell is found at row * 16 + column.
constexpr std::uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1,  2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6,  12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0,  15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5,  0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9,  10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Applies a permutation table of n entries to the low in_bits bits of input.
constexpr std::uint64_t permute(std::uint64_t input, int in_bits, const std::uint8_t* table, std::size_t n) {
  std::uint64_t out = 0;
  // The first table entry ends up as the highest of the n output bits. With 64 input bits, entry
  // 58 shifts right by 6 and entry 1 by 63, which is the top bit.
  for (std::size_t i = 0; i < n; ++i) out = (out << 1) | ((input >> (in_bits - table[i])) & 1);
  return out;
}

template <std::size_t N>
constexpr std::uint64_t permute(std::uint64_t input, int in_bits, const std::uint8_t (&table)[N]) {
  return permute(input, in_bits, table, N);
}

// The final permutation is the inverse of the initial one.
constexpr auto make_final_permutation() {
  std::array<std::uint8_t, 64> inverse{};
  // Output bit i + 1 comes from input bit kInitialPermutation[i], so the way back stores i + 1 at
  // that position. For i = 0 the entry is 58, hence inverse[57] = 1.
  for (std::uint8_t i = 0; i < 64; ++i) inverse[kInitialPermutation[i] - 1] = static_cast<std::uint8_t>(i + 1);
  return inverse;
}
constexpr auto kFinalPermutation = make_final_permutation();

// Every row of every S-box is a permutation of 0..15.
constexpr bool sboxes_well_formed() {
  for (const auto& box : kSBoxes) {
    for (int row = 0; row < 4; ++row) {
      unsigned seen = 0;
      for (int column = 0; column < 16; ++column) seen |= 1u << box[row * 16 + column];
      // Sixteen cells can set all 16 bits only when no value repeats, so a mistyped duplicate
      // stops the build. The order within a row is not tested.
      if (seen != 0xFFFF) return false;
    }
  }
  return true;
}
static_assert(sboxes_well_formed());

// A permutation spread over byte lookups: entry [b][v] holds what byte b of
// the input with value v contributes to the output.
template <int InBits>
using byte_table = std::array<std::array<std::uint64_t, 256>, InBits / 8>;

template <int InBits>
constexpr byte_table<InBits> make_byte_table(const std::uint8_t* table, std::size_t n) {
  byte_table<InBits> lut{};
  for (int b = 0; b < InBits / 8; ++b) {
    for (int v = 0; v < 256; ++v) {
      // Byte 0 is the most significant: for 64 bits it is shifted by 56 and byte 7 by 0. apply
      // must use the same shift to pick the matching row.
      const std::uint64_t input = std::uint64_t(v) << (InBits - 8 - 8 * b);
      lut[b][v] = permute(input, InBits, table, n);
    }
  }
  return lut;
}

template <int InBits>
std::uint64_t apply(const byte_table<InBits>& lut, std::uint64_t input) {
  std::uint64_t out = 0;
  // OR is enough to join the parts, because each output bit copies a single input bit and so can
  // be set by one of the lookups at most.
  for (int b = 0; b < InBits / 8; ++b) out |= lut[b][(input >> (InBits - 8 - 8 * b)) & 0xFF];
  return out;
}

// These are constants of the program, so they need no set-up at start and can be read from several
// threads. The two 64-bit tables take 16 KB each, the expansion table 8 KB.
constexpr auto kInitialTable = make_byte_table<64>(kInitialPermutation, 64);
constexpr auto kFinalTable = make_byte_table<64>(kFinalPermutation.data(), 64);
constexpr auto kExpansionTable = make_byte_table<32>(kExpansion, 48);

// S-box i followed by the round permutation, for every 6-bit input.
constexpr auto make_sp_table() {
  std::array<std::array<std::uint32_t, 64>, 8> sp{};
  for (int box = 0; box < 8; ++box) {
    for (int in = 0; in < 64; ++in) {
      // The outer two bits select the row and the middle four the column. Input 45 (101101) gives
      // row 3 and column 6, which in the first box holds 1.
      const int row = ((in >> 4) & 2) | (in & 1);
      const int column = (in >> 1) & 0x0F;
      // Box 0 fills the top four bits and box 7 the lowest four. The permutation keeps these sets
      // of bits apart, so feistel can OR the eight results.
      const std::uint64_t nibble = std::uint64_t(kSBoxes[box][row * 16 + column]) << (28 - 4 * box);
      sp[box][in] = static_cast<std::uint32_t>(permute(nibble, 32, kRoundPermutation));
    }
  }
  return sp;
}
constexpr auto kSpTable = make_sp_table();

// Subkeys are stored in the order they are used, so crypt_block needs no notion of direction.
struct key_schedule {
  std::uint64_t subkeys[16];  // 48 bits each
};

key_schedule make_schedule(const std::uint8_t* key, bool decrypt) {
  std::uint64_t key64 = 0;
  for (int i = 0; i < 8; ++i) key64 = (key64 << 8) | key[i];
  const std::uint64_t choice = permute(key64, 64, kPermutedChoice1);
  // The 56 chosen bits are split in two halves of 28, each kept in the low bits of a 32-bit word.
  std::uint32_t c = static_cast<std::uint32_t>(choice >> 28) & 0x0FFFFFFF;
  std::uint32_t d = static_cast<std::uint32_t>(choice) & 0x0FFFFFFF;
  key_schedule schedule{};
  for (int round = 0; round < 16; ++round) {
    const int s = kKeyShifts[round];
    // A rotation within 28 bits: the right shift brings the leaving bits back at the bottom and
    // the mask drops them at the top. With s = 1, 0x8000001 becomes 0x0000003.
    c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFF;
    d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFF;
    const std::uint64_t subkey = permute((std::uint64_t(c) << 28) | d, 56, kPermutedChoice2);
    // Running the rounds with the subkeys in reverse order undoes them, so this index is all that
    // separates decryption from encryption in a schedule.
    schedule.subkeys[decrypt ? 15 - round : round] = subkey;
  }
  return schedule;
}

std::uint32_t feistel(std::uint32_t right, std::uint64_t subkey) {
  const std::uint64_t mixed = apply<32>(kExpansionTable, right) ^ subkey;
  std::uint32_t out = 0;
  // The 48 mixed bits are cut into 6-bit groups from the top: box 0 reads at shift 42, box 7 at
  // shift 0.
  for (int box = 0; box < 8; ++box) out |= kSpTable[box][(mixed >> (42 - 6 * box)) & 0x3F];
  return out;
}

std::uint64_t crypt_block(std::uint64_t block, const key_schedule& schedule) {
  const std::uint64_t permuted = apply<64>(kInitialTable, block);
  std::uint32_t left = static_cast<std::uint32_t>(permuted >> 32);
  std::uint32_t right = static_cast<std::uint32_t>(permuted);
  for (std::uint64_t subkey : schedule.subkeys) {
    // The old right half must still be intact when it moves to the left, so the new one waits in
    // next.
    const std::uint32_t next = left ^ feistel(right, subkey);
    left = right;
    right = next;
  }
  // The halves are joined in swapped order, right first. Without this swap, the same routine with
  // reversed subkeys would not restore the block.
  return apply<64>(kFinalTable, (std::uint64_t(right) << 32) | left);
}

std::uint64_t load_be64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  // Assembling byte by byte gives the same value on hosts of either byte order and needs no
  // alignment of p.
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

void store_be64(std::uint64_t v, std::uint8_t* p) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

// The three key schedules of one EDE direction: encryption runs
// E(K1) D(K2) E(K1), decryption D(K1) E(K2) D(K1).
struct ede_schedules {
  key_schedule steps[3];
};

ede_schedules make_ede(const std::uint8_t* key, bool decrypt) {
  // Reads 16 key bytes. The middle step runs in the opposite direction, so with K1 equal to K2 two
  // steps cancel out and the result is that of single DES.
  return {{make_schedule(key, decrypt), make_schedule(key + 8, !decrypt), make_schedule(key, decrypt)}};
}

std::uint64_t ede(std::uint64_t block, const ede_schedules& s) {
  for (const key_schedule& step : s.steps) block = crypt_block(block, step);
  return block;
}

// CBC over whole blocks. Each input block is read before its output block is
// written, so input and output may be the same buffer. chain carries over.
void cbc_blocks(const std::uint8_t* input, std::uint8_t* output, std::size_t blocks, const ede_schedules& s,
                bool decrypt, std::uint64_t& chain) {
  for (std::size_t i = 0; i < blocks; ++i) {
    const std::uint64_t in = load_be64(input + 8 * i);
    std::uint64_t out;
    if (decrypt) {
      out = ede(in, s) ^ chain;
      // chain is the previous ciphertext block in both directions: that is the input when
      // decrypting and the output when encrypting.
      chain = in;
    } else {
      out = ede(in ^ chain, s);
      chain = out;
    }
    store_be64(out, output + 8 * i);
  }
}

bool known_mode(std::uint8_t mode) { return mode == des_encrypt || mode == des_decrypt; }

}  // namespace

void des_block(std::uint8_t* block, std::uint8_t mode, const std::uint8_t* key) {
  // Both block and key must point to 8 bytes; they are used without a null check.
  const key_schedule schedule = make_schedule(key, mode == des_decrypt);
  store_be64(crypt_block(load_be64(block), schedule), block);
}

std::uint8_t des3_cbc(const std::uint8_t* input, std::uint8_t* output, std::size_t length,
                      const std::uint8_t* key, std::uint8_t mode, const std::uint8_t* iv) {
  // A length of 0 passes with valid pointers and writes nothing, but is refused when a pointer is
  // null.
  if (length % 8 != 0 || input == nullptr || output == nullptr || key == nullptr || !known_mode(mode)) {
    return des_status_refused;
  }
  const bool decrypt = mode == des_decrypt;
  // The chain value is local and the caller's IV stays as it was. To continue a stream in another
  // call, pass the last ciphertext block as its IV.
  std::uint64_t chain = iv != nullptr ? load_be64(iv) : 0;
  cbc_blocks(input, output, length / 8, make_ede(key, decrypt), decrypt, chain);
  return des_status_ok;
}

std::size_t des3_crypt_padded(const std::uint8_t* key, const std::uint8_t* iv, std::uint8_t* output,
                              std::size_t output_capacity, std::size_t length, const std::uint8_t* input,
                              std::uint8_t mode) {
  // Above this limit the addition below would wrap round to a small number and pass the capacity
  // check.
  if (length > SIZE_MAX - 7) return 0;
  // Rounds up to whole blocks: 13 + 7 = 20, and clearing the low three bits gives 16.
  const std::size_t rounded = (length + 7) & ~std::size_t{7};
  // An empty input also returns 0, so callers cannot tell it from a refusal by the result.
  if (rounded == 0 || rounded > output_capacity) return 0;
  if (input == nullptr || output == nullptr || key == nullptr || !known_mode(mode)) return 0;
  const bool decrypt = mode == des_decrypt;
  const ede_schedules schedules = make_ede(key, decrypt);
  std::uint64_t chain = iv != nullptr ? load_be64(iv) : 0;
  const std::size_t whole = length / 8;
  cbc_blocks(input, output, whole, schedules, decrypt, chain);
  if (rounded > length) {
    // The last, partial block is zero-padded in a block of its own.
    std::uint8_t last[8] = {};
    // Copies just the bytes that exist, 5 for a length of 13, so nothing is read past the input.
    // chain still holds the value left by the whole blocks, which makes this block part of the
    // same CBC run.
    std::memcpy(last, input + 8 * whole, length - 8 * whole);
    cbc_blocks(last, output + 8 * whole, 1, schedules, decrypt, chain);
  }
  return rounded;
}

std::size_t des3_decrypt_padded(const std::uint8_t* key, const std::uint8_t* iv, std::uint8_t* output,
                                std::size_t output_capacity, std::size_t length, const std::uint8_t* input) {
  return des3_crypt_padded(key, iv, output, output_capacity, length, input, des_decrypt);
}

namespace {

bool crypt_in_place(std::uint8_t* buffer, std::size_t length, const std::uint8_t* key, const std::uint8_t* iv,
                    std::uint8_t mode) {
  // Succeeds before des3_cbc sees the pointers, so an empty payload is accepted even with a null
  // buffer or key.
  if (length == 0) return true;
  return des3_cbc(buffer, buffer, length, key, mode, iv) == des_status_ok;
}

}  // namespace

bool CryptRtpPayload(std::uint8_t* buffer, std::size_t length, const std::uint8_t* key, const std::uint8_t* iv) {
  return crypt_in_place(buffer, length, key, iv, des_encrypt);
}

bool des3_decrypt_in_place(std::uint8_t* buffer, std::size_t length, const std::uint8_t* key,
                           const std::uint8_t* iv) {
  return crypt_in_place(buffer, length, key, iv, des_decrypt);
}

}  // namespace zelbase
