/*
 * Converts text between UTF-8 and the ANSI code page, writes bytes as hexadecimal, and maps the
 * open status of a live source to an error code and a message. Both conversions go through one
 * helper that uses UTF-16 as the middle step. The status functions share one constant table and
 * fall back to fixed values for a status it does not list, so their callers never get a null
 * pointer.
 */
#include "engine/engine_text.h"

#include <string>

#include "platform/core/codepage.h"

namespace {

// Converts with the system's replacement rules (no error flag), so that a
// character the target lacks becomes the replacement character.
std::string convert_code_page(std::string_view text, UINT from, UINT to) {
  // The Windows conversion calls reject a zero length, so empty text is answered here.
  if (text.empty()) return {};
  const int src_len = static_cast<int>(text.size());
  // With a null buffer of size 0 the call only reports the length needed. As the source length is
  // explicit, the view needs no terminator and none is counted in the result.
  const int wide_len = MultiByteToWideChar(from, 0, text.data(), src_len, nullptr, 0);
  if (wide_len <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(wide_len), L'\0');
  MultiByteToWideChar(from, 0, text.data(), src_len, wide.data(), wide_len);
  // The last two arguments must stay null: WideCharToMultiByte fails for a UTF-8 target when a
  // default character or a used-default flag is passed.
  const int out_len = WideCharToMultiByte(to, 0, wide.data(), wide_len, nullptr, 0, nullptr, nullptr);
  if (out_len <= 0) return {};
  std::string out(static_cast<std::size_t>(out_len), '\0');
  WideCharToMultiByte(to, 0, wide.data(), wide_len, out.data(), out_len, nullptr, nullptr);
  return out;
}

// Both pointers refer to string literals, so callers may keep them for the life of the program.
struct status_entry {
  int status;
  const char* code;
  const char* text;
};

// Five rows have a code of their own (0, 1, 401, 404 and 406); the others carry E0018, the same
// code an unlisted status gets. Each status appears once, so the order of the rows does not affect
// a lookup.
constexpr status_entry kStatuses[] = {
    {0, "E0017", "Check the server's IP and port"},
    {1, "E0012", "No response from the server"},
    {100, "E0018", "Continue"},
    {200, "E0018", "OK"},
    {201, "E0018", "Created"},
    {250, "E0018", "Low on Storage Space"},
    {300, "E0018", "Multiple Choices"},
    {301, "E0018", "Moved Permanently"},
    {302, "E0018", "Moved Temporarily"},
    {303, "E0018", "See Other"},
    {304, "E0018", "Not Modified"},
    {305, "E0018", "Use Proxy"},
    {400, "E0018", "Input the channel"},
    {401, "E0029", "ID Password Authentication. check ID or password"},
    {402, "E0018", "Payment Required"},
    {403, "E0018", "Forbidden access is denied"},
    {404, "E0010", "The channel is not exist, check the channel name"},
    {405, "E0018", "Method Not Allowed"},
    {406, "E0032", "Not Acceptable"},
    {407, "E0018", "Proxy Authentication Required"},
    {408, "E0018", "Request Time-out"},
    {410, "E0018", "Gone"},
    {411, "E0018", "Length Required"},
    {412, "E0018", "Precondition Failed"},
    {413, "E0018", "Request Entity Too Large"},
    {414, "E0018", "Request-URI Too Large"},
    {415, "E0018", "Unsupported Media Type"},
    {451, "E0018", "Parameter Not Understood"},
    {452, "E0018", "Conference Not Found"},
    {453, "E0018", "Not Enough Bandwidth"},
    {454, "E0018", "Session Not Found"},
    {455, "E0018", "Method Not Valid in This State"},
    {456, "E0018", "Header Field Not Valid for Resource"},
    {457, "E0018", "Invalid Range"},
    {458, "E0018", "Parameter Is Read-Only"},
    {459, "E0018", "Aggregate operation not allowed"},
    {460, "E0018", "Only aggregate operation allowed"},
    {461, "E0018", "Unsupported transport"},
    {462, "E0018", "Destination unreachable"},
    {500, "E0018", "Internal Server Error"},
    {501, "E0018", "Not Implemented"},
    {502, "E0018", "Bad Gateway"},
    {503, "E0018", "Service Unavailable"},
    {504, "E0018", "Gateway Time-out"},
    {505, "E0018", "RTSP Version not supported"},
    {551, "E0018", "Option not supported"},
};

// Scans the table from the top; null means the status is not listed, and both callers test for it.
const status_entry* find_status(int status) {
  for (const status_entry& entry : kStatuses) {
    if (entry.status == status) return &entry;
  }
  return nullptr;
}

}  // namespace

std::string utf8_to_ansi(std::string_view utf8) { return convert_code_page(utf8, CP_UTF8, CP_ACP); }

std::string ansi_to_utf8(std::string_view ansi) { return convert_code_page(ansi, CP_ACP, CP_UTF8); }

std::string hex_text(const std::uint8_t* data, std::size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    // The high nibble goes first: 0x3A gives '3', then 'a'.
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0F]);
  }
  return out;
}

const char* status_to_error_code(int status) {
  const status_entry* entry = find_status(status);
  return entry != nullptr ? entry->code : "E0018";
}

// An unlisted status gives the empty text, not null, which lets status_error_text append the
// result directly.
const char* status_to_text(int status) {
  const status_entry* entry = find_status(status);
  return entry != nullptr ? entry->text : "";
}

// For example, 200 gives "200 OK"; an unlisted 299 gives "299 " with the blank at its end.
std::string status_error_text(int status) { return std::to_string(status) + " " + status_to_text(status); }
