// Code-page conversions over iconv. The "ANSI code page" (CP_ACP) is a
// process setting, UTF-8 by default. Wide text is wchar_t.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/win32_types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr UINT CP_949 = 949;       // Korean, Unified Hangul Code (CP949)
constexpr UINT CP_EUC_KR = 51949;  // Korean, EUC-KR
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

// As on Win32: a source length of -1 includes the terminator; a destination
// size of 0 asks for the size needed. Invalid input: with the error flag the
// call fails (0, ERROR_NO_UNICODE_TRANSLATION); without it a replacement
// character is written. A destination too small fails with
// ERROR_INSUFFICIENT_BUFFER, writing nothing past its end.
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR src, int src_len, LPWSTR dst, int dst_len);
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR src, int src_len, LPSTR dst, int dst_len,
                        LPCSTR default_char, BOOL* used_default);

namespace platform {

// iconv name of a Windows code page number ("UTF-8", "CP949", "EUC-KR",
// "CP1252"...); CP_ACP gives the current ANSI setting.
std::string iconv_name_of(UINT code_page);
// Sets the ANSI code page by iconv name; false (and unchanged) when iconv
// does not know it.
bool set_ansi_code_page(const std::string& iconv_name);
std::string ansi_code_page();

// Strict conversions: nullopt on any invalid or unmappable sequence.
std::optional<std::wstring> to_wide(std::string_view text, UINT code_page);
std::optional<std::string> from_wide(std::wstring_view text, UINT code_page);
std::optional<std::string> convert(std::string_view text, UINT from_code_page, UINT to_code_page);

}  // namespace platform
