// Raw dump of one track's received RTP packets into a file of the dump
// folder, for diagnosis: records with a 4-byte length prefix (".dat") or
// plain bytes (".log"), written for a limited time after the file was
// created. Each file has its own lock; the file is closed after every write.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/core/sync.h"

class CRtpDumpFile {
 public:
  static constexpr int kMaxName = 64;

  CRtpDumpFile();
  ~CRtpDumpFile();
  CRtpDumpFile(const CRtpDumpFile&) = delete;
  CRtpDumpFile& operator=(const CRtpDumpFile&) = delete;

  // mode 1: length-prefixed records (".dat"); 0: plain bytes (".log").
  void Enable(const char* folder, const char* name, int mode, int duration_seconds);
  // The name with characters that cannot stand in a file name replaced by
  // '_', cut to 64 characters.
  void SetName(const char* name);
  void Write(const uint8_t* data, int length);
  // Size of the current file (0 before it exists); -1 when it cannot be
  // read, 0 when disabled.
  long Size();
  bool Enabled() const { return enabled_ != 0; }
  const char* Name() const { return name_; }
  bool FolderWritable() const { return folder_writable_ != 0; }

 private:
  void Path(char* out, std::size_t size) const;
  bool OpenLocked();

  CRITICAL_SECTION lock_;
  uint8_t enabled_ = 0;
  uint8_t flag1_ = 0;
  uint8_t flag2_ = 0;
  uint8_t folder_writable_ = 0;
  int duration_s_ = 0;
  std::FILE* file_ = nullptr;
  int hour_ = -1;
  char folder_[260] = {};
  char name_[kMaxName + 1] = {};
  uint64_t created_ms_ = 0;
  int mode_ = 1;
};
