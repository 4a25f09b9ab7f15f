#include "platform/core/cstring.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {
std::size_t clamp_pos(int i, std::size_t size) {
  if (i < 0) return 0;
  return std::min(static_cast<std::size_t>(i), size);
}
bool in_set(char c, const char* chars) { return chars && std::strchr(chars, c) != nullptr && c != '\0'; }
const char* kBlanks = " \t\r\n\v\f";
}  // namespace

void CString::FormatV(const char* fmt, va_list args) {
  if (!fmt) {
    s_.clear();
    return;
  }
  // Most texts fit a small buffer: formatted once; a longer one is
  // formatted again into a string of its length.
  char small[512];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) {
    s_.clear();
    return;
  }
  const auto length = static_cast<std::size_t>(n);
  if (length < sizeof small) {
    s_.assign(small, length);
    return;
  }
  std::string text(length, '\0');
  va_copy(copy, args);
  std::vsnprintf(text.data(), length + 1, fmt, copy);  // the terminator lands on the string's own
  va_end(copy);
  s_ = std::move(text);
}

void CString::Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  FormatV(fmt, args);
  va_end(args);
}

void CString::AppendFormat(const char* fmt, ...) {
  CString tail;
  va_list args;
  va_start(args, fmt);
  tail.FormatV(fmt, args);
  va_end(args);
  s_ += tail.s_;
}

CString CString::Left(int n) const { return CString(s_.substr(0, clamp_pos(n, s_.size()))); }
CString CString::Right(int n) const {
  std::size_t k = clamp_pos(n, s_.size());
  return CString(s_.substr(s_.size() - k));
}
CString CString::Mid(int first) const { return CString(s_.substr(clamp_pos(first, s_.size()))); }
CString CString::Mid(int first, int n) const {
  std::size_t f = clamp_pos(first, s_.size());
  return CString(s_.substr(f, clamp_pos(n, s_.size() - f)));
}

int CString::Find(char c, int start) const {
  if (start < 0 || start > GetLength()) return -1;
  auto p = s_.find(c, static_cast<std::size_t>(start));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}
int CString::Find(const char* sub, int start) const {
  if (!sub || start < 0 || start > GetLength()) return -1;
  auto p = s_.find(sub, static_cast<std::size_t>(start));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}
int CString::ReverseFind(char c) const {
  auto p = s_.rfind(c);
  return p == std::string::npos ? -1 : static_cast<int>(p);
}
int CString::FindOneOf(const char* chars) const {
  if (!chars) return -1;
  auto p = s_.find_first_of(chars);
  return p == std::string::npos ? -1 : static_cast<int>(p);
}
CString CString::SpanExcluding(const char* chars) const {
  int i = FindOneOf(chars);
  return i < 0 ? *this : Left(i);
}
CString CString::SpanIncluding(const char* chars) const {
  std::size_t i = 0;
  while (i < s_.size() && in_set(s_[i], chars)) ++i;
  return CString(s_.substr(0, i));
}
CString CString::Tokenize(const char* delims, int& pos) const {
  if (pos < 0 || !delims) {
    pos = -1;
    return CString();
  }
  std::size_t p = static_cast<std::size_t>(pos);
  while (p < s_.size() && in_set(s_[p], delims)) ++p;
  if (p >= s_.size()) {
    pos = -1;
    return CString();
  }
  std::size_t e = p;
  while (e < s_.size() && !in_set(s_[e], delims)) ++e;
  pos = static_cast<int>(e < s_.size() ? e + 1 : e);
  return CString(s_.substr(p, e - p));
}

CString& CString::MakeUpper() {
  for (char& c : s_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return *this;
}
CString& CString::MakeLower() {
  for (char& c : s_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return *this;
}
CString& CString::MakeReverse() {
  std::reverse(s_.begin(), s_.end());
  return *this;
}
CString& CString::TrimLeft(const char* chars) {
  std::size_t i = 0;
  while (i < s_.size() && in_set(s_[i], chars)) ++i;
  s_.erase(0, i);
  return *this;
}
CString& CString::TrimRight(const char* chars) {
  while (!s_.empty() && in_set(s_.back(), chars)) s_.pop_back();
  return *this;
}
CString& CString::TrimLeft() { return TrimLeft(kBlanks); }
CString& CString::TrimRight() { return TrimRight(kBlanks); }
CString& CString::TrimLeft(char c) {
  const char set[2] = {c, '\0'};
  return TrimLeft(set);
}
CString& CString::TrimRight(char c) {
  const char set[2] = {c, '\0'};
  return TrimRight(set);
}
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(char c) { return TrimRight(c).TrimLeft(c); }
CString& CString::Trim(const char* chars) { return TrimRight(chars).TrimLeft(chars); }

int CString::Replace(const char* old_text, const char* new_text) {
  if (!old_text || !*old_text) return 0;
  std::string repl = new_text ? new_text : "";
  std::size_t olen = std::strlen(old_text);
  int count = 0;
  std::size_t p = 0;
  while ((p = s_.find(old_text, p)) != std::string::npos) {
    s_.replace(p, olen, repl);
    p += repl.size();
    ++count;
  }
  return count;
}
int CString::Replace(char old_c, char new_c) {
  int count = 0;
  for (char& c : s_) {
    if (c == old_c) {
      c = new_c;
      ++count;
    }
  }
  return count;
}
int CString::Remove(char c) {
  auto old = s_.size();
  s_.erase(std::remove(s_.begin(), s_.end(), c), s_.end());
  return static_cast<int>(old - s_.size());
}
int CString::Insert(int i, const char* text) {
  if (text) s_.insert(clamp_pos(i, s_.size()), text);
  return GetLength();
}
int CString::Insert(int i, char c) {
  s_.insert(clamp_pos(i, s_.size()), 1, c);
  return GetLength();
}
int CString::Delete(int i, int count) {
  std::size_t p = clamp_pos(i, s_.size());
  if (count > 0) s_.erase(p, static_cast<std::size_t>(count));
  return GetLength();
}

int CString::Compare(const char* other) const { return std::strcmp(s_.c_str(), other ? other : ""); }
int CString::CompareNoCase(const char* other) const { return ::strcasecmp(s_.c_str(), other ? other : ""); }

char* CString::GetBuffer(int min_len) {
  if (min_len > GetLength()) s_.resize(static_cast<std::size_t>(min_len));
  return s_.data();
}
char* CString::GetBufferSetLength(int len) {
  s_.resize(len > 0 ? static_cast<std::size_t>(len) : 0);
  return s_.data();
}
void CString::ReleaseBuffer(int new_len) {
  if (new_len < 0) {
    s_.resize(std::strlen(s_.c_str()));
  } else {
    s_.resize(std::min(static_cast<std::size_t>(new_len), s_.size()));
  }
}
