/*
 * Turns a numeric result code into readable text and writes both into the fixed-size record.
 * set_filter_result gets its message from filter_result_message, which scans a constant table, and
 * make_filter_result wraps it for callers that want the record by value. Nothing mutable is
 * shared, so the calls need no order.
 */
#include "plugins/interface/filter_result.h"

#include <cstdio>
#include <cstring>

namespace {

struct code_text {
  int code;
  const char* message;
};

// Lookup is linear and the first match wins, so the order is free but a duplicate code would be
// hidden. Codes without a row, such as 113 or 9100, read as "undefined error".
constexpr code_text kCodeTexts[] = {
    {0, "ok"},
    {100, "failed to create instance"},
    {101, "failed to add filter"},
    {102, "failed to connect filter module"},
    {103, "failed to set system clock"},
    {104, "the instance is empty"},
    {105, "failed to QueryInterface"},
    {106, "failed to get pin"},
    {110, "failed to start filter graph"},
    {111, "failed to stop filter graph"},
    {112, "failed to pause filter graph"},
    {150, "failed to get status"},
    {200, "failed to create filter object"},
    {201, "invalid param"},
    {202, "failed to load source"},
    {300, "failed to load bridge module"},
    {301, "failed to create bridge filter"},
    {302, "unknown sub-module type"},
    {400, "not supported codec"},
    {1000, "not implement"},
    {1001, "connected fail"},
    {1003, "requested fail"},
    {1005, "no contant"},
    {1007, "not supported container"},
    {1008, "ID and Password Required"},
    {1009, "auth failed"},
    {1101, "failed to create temporary file"},
    {2001, "common errors in the content demuxing"},
    {2002, "unsupported file format"},
};

}  // namespace

const char* filter_result_message(int code) {
  for (const code_text& entry : kCodeTexts) {
    if (entry.code == code) return entry.message;
  }
  return "undefined error";
}

void set_filter_result(filter_result* out, int code, const char* detail) {
  if (out == nullptr) return;
  out->code = code;
  // snprintf writes only up to its terminator; without this, old bytes would stay behind the text
  // and travel with each copy.
  std::memset(out->text, 0, sizeof(out->text));
  // snprintf cuts at the field size and always terminates, so a long detail
  // can never run past the record.
  if (detail != nullptr) {
    // Code 201 with detail "scu1" gives "[201] invalid param [scu1]"; an empty detail still prints
    // "[]".
    std::snprintf(out->text, sizeof(out->text), "[%d] %s [%s]", code, filter_result_message(code), detail);
  } else {
    std::snprintf(out->text, sizeof(out->text), "[%d] %s", code, filter_result_message(code));
  }
}

filter_result make_filter_result(int code, const char* detail) {
  filter_result result;
  set_filter_result(&result, code, detail);
  return result;
}
