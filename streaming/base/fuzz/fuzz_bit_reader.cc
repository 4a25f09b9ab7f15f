// Drives both bit readers with read widths taken from the input itself.
#include <cstddef>
#include <cstdint>

#include "streaming/base/bitstream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte divides the input into operations and bit data: with size 10 and first byte 25,
  // split is 25 % 11 = 3, leaving 2 operations and 7 data bytes. A split of 0 means no operations.
  const std::size_t split = data[0] % (size + 1);
  const std::uint8_t* ops = data + 1;
  const std::size_t n_ops = split > 0 ? split - 1 : 0;
  const std::uint8_t* bits = data + split;
  const std::size_t n_bits = size - split;

  CBitstream bs(bits, n_bits);
  tBitReader br;
  int status = 0;
  br.Init(&status, bits, static_cast<int>(n_bits));
  for (std::size_t i = 0; i < n_ops; ++i) {
    const int n = ops[i] % 34;  // includes the refused 33
    std::uint32_t v;
    bs.GetBitsChecked(n, &v);
    // The top two bits of the same byte choose the tBitReader call, or a peek for 3.
    switch (ops[i] >> 6) {
      case 0: br.GetBits(n); break;
      case 1: br.GetUE(); break;
      case 2: br.GetSE(); break;
      default:
        try {
          // PeekByte throws at the end of data, unlike GetBitsChecked, so it needs its own catch.
          bs.PeekByte();
        } catch (BitstreamErr_t) {
        }
    }
  }
  return 0;
}
