// Crafted zip archives for the reader's tests, written with minizip's own
// writer so that every field (host system, attributes, extra fields,
// encryption) is chosen by the test.
#pragma once

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zip_test {

constexpr unsigned kHostDos = 0;
constexpr unsigned kHostUnix = 3;

struct Entry {
  Entry(std::string n, std::string d = "RIFF-data", unsigned h = kHostUnix,
        unsigned long ext = 0100644UL << 16,  // a regular Unix file, rw-r--r--
        std::vector<std::uint8_t> extra = {}, const char* pw = nullptr)
      : name(std::move(n)), data(std::move(d)), host(h), external(ext), local_extra(std::move(extra)), password(pw) {}

  std::string name;
  std::string data;
  unsigned host;
  unsigned long external;
  std::vector<std::uint8_t> local_extra;
  const char* password;
  unsigned long dos_date_time = (((2024 - 1980) << 25) | (3 << 21) | (15 << 16) | (10 << 11) | (30 << 5) | 4);
};

// An extended-timestamp ("UT") block with the modification time only.
inline std::vector<std::uint8_t> UnixTimeBlock(std::uint32_t modification) {
  std::vector<std::uint8_t> b = {0x55, 0x54, 5, 0, 1};
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(modification >> (8 * i)));
  return b;
}

inline bool WriteZip(const std::string& path, const std::vector<Entry>& entries) {
  zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  if (!zf) return false;
  bool ok = true;
  for (const Entry& e : entries) {
    zip_fileinfo info{};
    info.dosDate = e.dos_date_time;
    info.external_fa = e.external;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()));
    ok = ok && zipOpenNewFileInZip4(zf, e.name.c_str(), &info, e.local_extra.empty() ? nullptr : e.local_extra.data(),
                                    static_cast<uInt>(e.local_extra.size()), nullptr, 0, nullptr, Z_DEFLATED, 6, 0,
                                    -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, e.password, crc, (e.host << 8) | 20,
                                    0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
  }
  return zipClose(zf, nullptr) == ZIP_OK && ok;
}

}  // namespace zip_test
