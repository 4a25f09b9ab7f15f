/*
 * Reads and writes single ini values through the platform's profile calls, going to the path each
 * time and caching no value.
 */
#include "app/records/ini_file.h"

#include <vector>

#include "platform/core/folders.h"
#include "platform/core/ini.h"

// Existence is noted once, here; a file created later by a write leaves exists() false.
IniFile::IniFile(std::string path)
    : path_(std::move(path)), exists_(!path_.empty() && PathFileExistsA(path_.c_str())) {}

bool IniFile::ReadString(const char* section, const char* key, std::string& text) const {
  std::vector<char> buffer(kValueBuffer);
  const DWORD count = GetPrivateProfileStringA(section, key, "", buffer.data(), kValueBuffer, path_.c_str());
  // The empty default makes a missing key and an empty value look alike.
  if (count == 0) return false;
  text.assign(buffer.data(), count);
  return true;
}

bool IniFile::WriteInt(const char* key, const char* section, int value) const {
  return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteString(const char* section, const char* key, const std::string& value) const {
  // The profile writer keeps the file's permission bits when it replaces it.
  return WritePrivateProfileStringA(section, key, value.c_str(), path_.c_str()) == TRUE;
}
