#include "platform/core/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace platform {

namespace {

std::string trim(const std::string& s) {
  const char* ws = " \t\r\n";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (::tolower(static_cast<unsigned char>(a[i])) != ::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// A section header's name, or nullopt when the line is not one.
std::optional<std::string> section_of(const std::string& line) {
  std::string t = trim(line);
  if (t.empty() || t[0] != '[') return std::nullopt;
  auto close = t.find(']');
  return trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

struct KeyLine {
  std::string key;
  std::string value;
};

std::optional<KeyLine> key_of(const std::string& line) {
  std::string t = trim(line);
  if (t.empty() || t[0] == ';' || t[0] == '[') return std::nullopt;
  auto eq = t.find('=');
  if (eq == std::string::npos) return std::nullopt;
  KeyLine kl{trim(t.substr(0, eq)), trim(t.substr(eq + 1))};
  if (kl.value.size() >= 2 && (kl.value.front() == '"' || kl.value.front() == '\'') &&
      kl.value.back() == kl.value.front()) {
    kl.value = kl.value.substr(1, kl.value.size() - 2);
  }
  return kl;
}

}  // namespace

IniText::IniText(std::string text) {
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
}

namespace {
// The line range [header, end) of the first section with this name.
struct Range {
  std::size_t header = 0, end = 0;
  bool found = false;
};
Range find_section(const std::vector<std::string>& lines, const std::string& section) {
  Range r;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto name = section_of(lines[i]);
    if (!name) continue;
    if (r.found) {
      r.end = i;
      return r;
    }
    if (same_name(*name, section)) {
      r.found = true;
      r.header = i;
    }
  }
  r.end = lines.size();
  return r;
}
}  // namespace

std::optional<std::string> IniText::get(const std::string& section, const std::string& key) const {
  Range r = find_section(lines_, section);
  if (!r.found) return std::nullopt;
  for (std::size_t i = r.header + 1; i < r.end; ++i) {
    auto kl = key_of(lines_[i]);
    if (kl && same_name(kl->key, key)) return kl->value;
  }
  return std::nullopt;
}

std::vector<std::string> IniText::sections() const {
  std::vector<std::string> out;
  for (const auto& line : lines_) {
    auto name = section_of(line);
    if (!name) continue;
    bool seen = false;
    for (const auto& s : out) seen = seen || same_name(s, *name);
    if (!seen) out.push_back(*name);
  }
  return out;
}

std::vector<std::string> IniText::keys(const std::string& section) const {
  std::vector<std::string> out;
  Range r = find_section(lines_, section);
  if (!r.found) return out;
  for (std::size_t i = r.header + 1; i < r.end; ++i) {
    auto kl = key_of(lines_[i]);
    if (!kl) continue;
    bool seen = false;
    for (const auto& k : out) seen = seen || same_name(k, kl->key);
    if (!seen) out.push_back(kl->key);
  }
  return out;
}

void IniText::set(const std::string& section, const std::string& key, const std::string& value) {
  const std::string line = key + "=" + value;
  Range r = find_section(lines_, section);
  if (!r.found) {
    lines_.push_back("[" + section + "]");
    lines_.push_back(line);
    return;
  }
  std::size_t last_content = r.header;
  for (std::size_t i = r.header + 1; i < r.end; ++i) {
    auto kl = key_of(lines_[i]);
    if (kl && same_name(kl->key, key)) {
      lines_[i] = line;
      return;
    }
    if (!trim(lines_[i]).empty()) last_content = i;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last_content + 1), line);
}

void IniText::remove_key(const std::string& section, const std::string& key) {
  Range r = find_section(lines_, section);
  if (!r.found) return;
  for (std::size_t i = r.header + 1; i < r.end; ++i) {
    auto kl = key_of(lines_[i]);
    if (kl && same_name(kl->key, key)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void IniText::remove_section(const std::string& section) {
  Range r = find_section(lines_, section);
  if (!r.found) return;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(r.header),
               lines_.begin() + static_cast<std::ptrdiff_t>(r.end));
}

std::string IniText::text() const {
  std::string out;
  for (const auto& line : lines_) {
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace platform

namespace {

std::mutex& files_lock() {
  static auto* m = new std::mutex;
  return *m;
}

std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the file through a temporary beside it, so a reader never sees
// half a file. The temporary takes the old file's permission bits before a
// byte is written: a file kept readable by its owner only stays so.
bool write_file(const char* path, const std::string& text) {
  const std::string tmp = std::string(path) + ".tmp";
  struct stat old {};
  const bool existed = ::stat(path, &old) == 0;
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  bool ok = !existed || ::fchmod(fd, old.st_mode & 07777) == 0;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  return std::rename(tmp.c_str(), path) == 0;
}

// Copies text (a value, or a list of names each ending in a zero) as the
// Windows call does when it does not fit: cut and terminated.
DWORD copy_value(const std::string& value, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  std::size_t n = std::min<std::size_t>(value.size(), size - 1);
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

DWORD copy_list(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  std::string all;
  for (const auto& n : names) {
    all += n;
    all += '\0';
  }
  if (all.size() + 1 <= size) {
    std::memcpy(buffer, all.data(), all.size());
    buffer[all.size()] = '\0';
    return static_cast<DWORD>(all.size());
  }
  std::memcpy(buffer, all.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size,
                               LPCSTR file) {
  if (!file) return copy_value({}, buffer, size);
  std::optional<std::string> text;
  {
    std::lock_guard<std::mutex> g(files_lock());
    text = read_file(file);
  }
  platform::IniText ini(text.value_or(std::string()));
  if (!section) return copy_list(ini.sections(), buffer, size);
  if (!key) return copy_list(ini.keys(section), buffer, size);
  if (auto v = ini.get(section, key)) return copy_value(*v, buffer, size);
  std::string def = default_value ? default_value : "";
  while (!def.empty() && (def.back() == ' ' || def.back() == '\t')) def.pop_back();
  return copy_value(def, buffer, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int default_value, LPCSTR file) {
  if (!file || !section || !key) return static_cast<UINT>(default_value);
  std::optional<std::string> text;
  {
    std::lock_guard<std::mutex> g(files_lock());
    text = read_file(file);
  }
  auto v = platform::IniText(text.value_or(std::string())).get(section, key);
  if (!v || v->empty()) return static_cast<UINT>(default_value);
  const char* p = v->c_str();
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  long long n = 0;
  while (*p >= '0' && *p <= '9' && n < (1LL << 32)) n = n * 10 + (*p++ - '0');
  return static_cast<UINT>(negative ? -n : n);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  if (!section || !file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(files_lock());
  platform::IniText ini(read_file(file).value_or(std::string()));
  if (!key) {
    ini.remove_section(section);
  } else if (!value) {
    ini.remove_key(section, key);
  } else {
    ini.set(section, key, value);
  }
  if (!write_file(file, ini.text())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}
