// Ini files with the Windows rules: sections and keys without regard to
// case, blanks around keys and values dropped, a value in matching quotes
// loses them, the first of duplicate sections or keys wins, writes keep every
// other line (comments included) as it was.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/win32_types.h"

// section null: the section names; key null: the keys of the section; each
// name ends in a zero and the list in a second zero. Returns the characters
// copied, not counting the final zero; a value cut to fit returns size - 1
// (size - 2 for lists).
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size,
                               LPCSTR file);
// The leading (signed) decimal number of the value; the default when the key
// is missing.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int default_value, LPCSTR file);
// key null removes the section; value null removes the key. Creates the file.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);

namespace platform {

// The ini text model behind the calls above: a pure parser and printer.
class IniText {
 public:
  explicit IniText(std::string text = {});
  std::optional<std::string> get(const std::string& section, const std::string& key) const;
  std::vector<std::string> sections() const;
  std::vector<std::string> keys(const std::string& section) const;
  void set(const std::string& section, const std::string& key, const std::string& value);
  void remove_key(const std::string& section, const std::string& key);
  void remove_section(const std::string& section);
  std::string text() const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace platform
