/*
 * Converts text between code pages with iconv, treating wide text as iconv's WCHAR_T encoding. The
 * strict functions hand raw bytes to one shared routine that fails on the first bad input. The two
 * Win32-style calls validate their arguments, use the strict functions when the error flag is set
 * or a piecewise lenient decoder otherwise, and share one routine for size queries and copying.
 * The process-wide ANSI code page name sits behind its own mutex and is looked up at each CP_ACP
 * conversion.
 */
#include "platform/core/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

std::mutex& acp_lock() {
  static auto* m = new std::mutex;
  return *m;
}
std::string& acp_name() {
  static auto* s = new std::string("UTF-8");
  return *s;
}

// One conversion with iconv. Strict: any invalid or unmappable input fails.
std::optional<std::string> iconv_bytes(const char* data, std::size_t size, const std::string& from,
                                       const std::string& to) {
  // iconv_open takes the target first, then the source. It fails for an unknown name, which
  // callers see as nullopt, just like bad input.
  iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  // A first guess that fits most conversions, 56 bytes for 10 of input; the loop doubles it when
  // it runs out.
  out.resize(size * 4 + 16);
  char* in = const_cast<char*>(data);
  std::size_t in_left = size;
  std::size_t used = 0;
  bool ok = true;
  while (in_left > 0) {
    // Worked out anew on each pass, because a resize can move the buffer.
    char* dst = out.data() + used;
    std::size_t dst_left = out.size() - used;
    std::size_t r = ::iconv(cd, &in, &in_left, &dst, &dst_left);
    // Updated before the error check: on E2BIG iconv has already consumed input and written
    // output, and the next pass must carry on from there.
    used = out.size() - dst_left;
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      ok = false;  // EILSEQ or EINVAL (an incomplete sequence at the end)
      break;
    }
    if (r > 0) {  // irreversible conversions: characters the target lacks
      ok = false;
      break;
    }
  }
  if (ok) {  // flush any shift state
    char* dst = out.data() + used;
    std::size_t dst_left = out.size() - used;
    if (::iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<std::size_t>(-1)) ok = false;
    used = out.size() - dst_left;
  }
  ::iconv_close(cd);
  if (!ok) return std::nullopt;
  // Cuts the oversized buffer down to the bytes written.
  out.resize(used);
  return out;
}

}  // namespace

std::string iconv_name_of(UINT code_page) {
  switch (code_page) {
    case CP_ACP:
      return ansi_code_page();
    case CP_UTF8:
      return "UTF-8";
    case CP_949:
      return "CP949";
    case CP_EUC_KR:
      return "EUC-KR";
    case 20127:
      return "ASCII";
    case 28591:
      return "ISO-8859-1";
    default:
      // Builds names such as CP1252 from 1252. A number iconv does not know shows up only later,
      // as a failed conversion.
      return "CP" + std::to_string(code_page);
  }
}

bool set_ansi_code_page(const std::string& iconv_name) {
  // Opened only to test the name, and before taking the lock.
  iconv_t cd = ::iconv_open("WCHAR_T", iconv_name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  ::iconv_close(cd);
  std::lock_guard<std::mutex> g(acp_lock());
  acp_name() = iconv_name;
  return true;
}

std::string ansi_code_page() {
  std::lock_guard<std::mutex> g(acp_lock());
  // Returns a copy made under the lock, so a later change of the setting cannot affect the caller.
  return acp_name();
}

std::optional<std::wstring> to_wide(std::string_view text, UINT code_page) {
  // Empty text succeeds without calling iconv, even for an unknown code page.
  if (text.empty()) return std::wstring();
  auto bytes = iconv_bytes(text.data(), text.size(), iconv_name_of(code_page), "WCHAR_T");
  if (!bytes) return std::nullopt;
  // iconv counts bytes, so the size is divided back: with a 4-byte wchar_t, 8 bytes are 2
  // characters.
  std::wstring out(bytes->size() / sizeof(wchar_t), L'\0');
  std::memcpy(out.data(), bytes->data(), out.size() * sizeof(wchar_t));
  return out;
}

std::optional<std::string> from_wide(std::wstring_view text, UINT code_page) {
  if (text.empty()) return std::string();
  return iconv_bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t), "WCHAR_T",
                     iconv_name_of(code_page));
}

std::optional<std::string> convert(std::string_view text, UINT from_code_page, UINT to_code_page) {
  if (text.empty()) return std::string();
  return iconv_bytes(text.data(), text.size(), iconv_name_of(from_code_page), iconv_name_of(to_code_page));
}

}  // namespace platform

namespace {

// Lenient decoding for callers without MB_ERR_INVALID_CHARS: each byte that
// does not start a valid sequence becomes U+FFFD.
std::wstring to_wide_lenient(std::string_view text, UINT code_page) {
  // Valid text takes this path in one conversion; the slow loop runs only after a failure.
  if (auto w = platform::to_wide(text, code_page)) return *w;
  std::wstring out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = 1;
    std::optional<std::wstring> piece;
    // Tries the shortest piece first, up to 4 bytes, the longest UTF-8 sequence. For the UTF-8
    // bytes 41 FF 42, A decodes alone, FF fails at both lengths left and becomes U+FFFD, and B
    // decodes next.
    for (; len <= 4 && i + len <= text.size(); ++len) {
      piece = platform::to_wide(text.substr(i, len), code_page);
      if (piece) break;
    }
    if (piece) {
      out += *piece;
      i += len;
    } else {
      out += L'\xFFFD';
      ++i;
    }
  }
  return out;
}

// Retries one wchar_t at a time after a failure. used_default is only ever set to true, so the
// caller must start it at false.
std::string from_wide_lenient(std::wstring_view text, UINT code_page, char fallback, bool* used_default) {
  if (auto s = platform::from_wide(text, code_page)) return *s;
  std::string out;
  for (wchar_t c : text) {
    if (auto s = platform::from_wide(std::wstring_view(&c, 1), code_page)) {
      out += *s;
    } else {
      out += fallback;
      if (used_default) *used_default = true;
    }
  }
  return out;
}

// Shared last step of both calls. It adds no terminator: the output has one only if the source
// text included it.
template <typename Out>
int copy_out(const Out& result, typename Out::value_type* dst, int dst_len) {
  if (result.size() > static_cast<std::size_t>(INT32_MAX)) return 0;
  int needed = static_cast<int>(result.size());
  // A size query, answered before dst is looked at, so dst may be null.
  if (dst_len == 0) return needed;
  if (!dst || dst_len < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(result.begin(), result.end(), dst);
  return needed;
}

}  // namespace

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR src, int src_len, LPWSTR dst, int dst_len) {
  if (!src || src_len < -1 || dst_len < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminator is converted and counted too, so "abc" gives 4.
  std::size_t n = src_len == -1 ? std::strlen(src) + 1 : static_cast<std::size_t>(src_len);
  std::string_view text(src, n);
  std::wstring result;
  if (flags & MB_ERR_INVALID_CHARS) {
    auto w = platform::to_wide(text, code_page);
    if (!w) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    result = std::move(*w);
  } else {
    result = to_wide_lenient(text, code_page);
  }
  return copy_out(result, dst, dst_len);
}

int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR src, int src_len, LPSTR dst, int dst_len,
                        LPCSTR default_char, BOOL* used_default) {
  if (!src || src_len < -1 || dst_len < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::size_t n = src_len == -1 ? std::wcslen(src) + 1 : static_cast<std::size_t>(src_len);
  std::wstring_view text(src, n);
  // Cleared before converting, so it also reads FALSE when the strict path fails.
  if (used_default) *used_default = FALSE;
  std::string result;
  if (flags & WC_ERR_INVALID_CHARS) {
    auto s = platform::from_wide(text, code_page);
    if (!s) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    result = std::move(*s);
  } else {
    bool used = false;
    // Only the first byte of default_char is used, and '?' stands in when it is null.
    result = from_wide_lenient(text, code_page, default_char ? *default_char : '?', &used);
    if (used_default) *used_default = used ? TRUE : FALSE;
  }
  return copy_out(result, dst, dst_len);
}
