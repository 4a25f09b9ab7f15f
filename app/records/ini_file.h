// Key-by-key access to one ini file through the profile calls of the
// platform layer.
#pragma once

#include <string>

class IniFile {
 public:
  // Keeps the path and notes whether a file exists there (false for an
  // empty path).
  explicit IniFile(std::string path);

  const std::string& path() const { return path_; }
  bool exists() const { return exists_; }

  // True when the key has a non-empty value, which then replaces text;
  // otherwise text is left alone. A value longer than 4095 characters
  // arrives cut to 4095.
  bool ReadString(const char* section, const char* key, std::string& text) const;
  // The key comes before the section, as in the callers. Both writes keep
  // the file's permission bits, so a settings file made readable by its
  // owner only stays that way.
  bool WriteInt(const char* key, const char* section, int value) const;
  bool WriteString(const char* section, const char* key, const std::string& value) const;

  static constexpr unsigned kValueBuffer = 4096;

 private:
  std::string path_;
  bool exists_;
};
