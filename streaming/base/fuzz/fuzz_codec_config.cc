// The VOL header, AudioSpecificConfig and hex configuration readers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "streaming/base/codec_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tVolHeader vol;
  ParseMpeg4VolHeader(data, size, &vol);
  tAudioSpecificConfig asc;
  ParseMpeg4AudioConfig(data, size, &asc);
  // The copy supplies the terminating zero that the raw input lacks.
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::uint8_t* out = nullptr;
  int len = 0;
  // Starting from null exercises the allocating path, whose buffer is released here.
  if (HexConfigToBytes(&out, text.c_str(), &len)) delete[] out;
  std::uint8_t buf[8];
  std::uint8_t* into = buf;
  // The second call uses a caller's buffer; 8 bytes of capacity limit it to 16 characters.
  len = sizeof buf;
  HexConfigToBytes(&into, text.c_str(), &len);
  return 0;
}
