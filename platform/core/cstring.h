// CString: the framework's counted narrow string, as the system's code uses
// it (ANSI text). A thin class over std::string; positions are int as in the
// framework, and out-of-range positions are clamped rather than trusted.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/core/win32_types.h"

using LPCTSTR = const char*;
using LPTSTR = char*;
using TCHAR = char;

class CString {
 public:
  CString() = default;
  CString(const char* s) : s_(s ? s : "") {}  // NOLINT: implicit as in the framework
  CString(const char* s, int len) : s_(s ? std::string(s, len > 0 ? static_cast<std::size_t>(len) : 0) : "") {}
  CString(const std::string& s) : s_(s) {}  // NOLINT
  CString(std::string_view s) : s_(s) {}    // NOLINT
  CString(char c, int repeat = 1) : s_(repeat > 0 ? static_cast<std::size_t>(repeat) : 0, c) {}

  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  operator LPCTSTR() const { return s_.c_str(); }  // NOLINT
  const char* GetString() const { return s_.c_str(); }
  const std::string& str() const { return s_; }
  char GetAt(int i) const { return i >= 0 && i < GetLength() ? s_[static_cast<std::size_t>(i)] : '\0'; }
  void SetAt(int i, char c) {
    if (i >= 0 && i < GetLength()) s_[static_cast<std::size_t>(i)] = c;
  }
  char operator[](int i) const { return GetAt(i); }

  void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* fmt, va_list args);
  void AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  CString Left(int n) const;
  CString Right(int n) const;
  CString Mid(int first) const;
  CString Mid(int first, int n) const;
  int Find(char c, int start = 0) const;
  int Find(const char* sub, int start = 0) const;
  int ReverseFind(char c) const;
  int FindOneOf(const char* chars) const;
  CString SpanExcluding(const char* chars) const;
  CString SpanIncluding(const char* chars) const;
  CString Tokenize(const char* delims, int& pos) const;

  CString& MakeUpper();
  CString& MakeLower();
  CString& MakeReverse();
  CString& Trim();
  CString& Trim(char c);
  CString& Trim(const char* chars);
  CString& TrimLeft();
  CString& TrimLeft(char c);
  CString& TrimLeft(const char* chars);
  CString& TrimRight();
  CString& TrimRight(char c);
  CString& TrimRight(const char* chars);
  int Replace(const char* old_text, const char* new_text);
  int Replace(char old_c, char new_c);
  int Remove(char c);
  int Insert(int i, const char* text);
  int Insert(int i, char c);
  int Delete(int i, int count = 1);

  int Compare(const char* other) const;
  int CompareNoCase(const char* other) const;

  // The buffer holds at least min_len characters plus a terminator;
  // ReleaseBuffer(-1) takes the length from the terminator.
  char* GetBuffer(int min_len = 0);
  char* GetBufferSetLength(int len);
  void ReleaseBuffer(int new_len = -1);

  CString& operator=(const char* s) {
    s_ = s ? s : "";
    return *this;
  }
  CString& operator=(const std::string& s) {
    s_ = s;
    return *this;
  }
  CString& operator+=(const CString& o) {
    s_ += o.s_;
    return *this;
  }
  CString& operator+=(const char* s) {
    if (s) s_ += s;
    return *this;
  }
  CString& operator+=(char c) {
    s_ += c;
    return *this;
  }

  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  friend CString operator+(const CString& a, const char* b) { return CString(a.s_ + (b ? b : "")); }
  friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.s_); }
  friend CString operator+(const CString& a, char c) { return CString(a.s_ + c); }
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CString& a, const char* b) { return a.s_ == (b ? b : ""); }
  friend bool operator!=(const CString& a, const CString& b) { return a.s_ != b.s_; }
  friend bool operator!=(const CString& a, const char* b) { return a.s_ != (b ? b : ""); }
  friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

 private:
  std::string s_;
};
