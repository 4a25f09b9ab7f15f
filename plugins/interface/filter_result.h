// The result record that every plug-in operation fills and the engine copies
// by value: a code and a bracketed text. Its layout crosses module files.
#pragma once

#include <cstddef>
#include <cstdint>

struct filter_result {
  std::int32_t code;
  char text[128];
};
static_assert(sizeof(filter_result) == 132);
static_assert(offsetof(filter_result, code) == 0);
static_assert(offsetof(filter_result, text) == 4);

// Result codes shared by the engine and the plug-ins.
enum filter_result_code : std::int32_t {
  RESULT_OK = 0,
  RESULT_CREATE_INSTANCE = 100,
  RESULT_ADD_FILTER = 101,
  RESULT_CONNECT_FILTER = 102,
  RESULT_SET_SYSTEM_CLOCK = 103,
  RESULT_EMPTY_INSTANCE = 104,
  RESULT_QUERY_INTERFACE = 105,
  RESULT_GET_PIN = 106,
  RESULT_START_GRAPH = 110,
  RESULT_STOP_GRAPH = 111,
  RESULT_PAUSE_GRAPH = 112,
  RESULT_RESUME_GRAPH = 113,
  RESULT_GET_STATUS = 150,
  RESULT_CREATE_FILTER_OBJECT = 200,
  RESULT_INVALID_PARAM = 201,
  RESULT_LOAD_SOURCE = 202,
  RESULT_LOAD_BRIDGE_MODULE = 300,
  RESULT_CREATE_BRIDGE_FILTER = 301,
  RESULT_UNKNOWN_SUB_MODULE = 302,
  RESULT_UNSUPPORTED_CODEC = 400,
  RESULT_NOT_IMPLEMENTED = 1000,
  RESULT_CONNECT_FAILED = 1001,
  RESULT_REQUEST_FAILED = 1003,
  RESULT_NO_CONTENT = 1005,
  RESULT_UNSUPPORTED_CONTAINER = 1007,
  RESULT_ID_PASSWORD_REQUIRED = 1008,
  RESULT_AUTH_FAILED = 1009,
  RESULT_TEMPORARY_FILE = 1101,
  RESULT_DEMUX_ERROR = 2001,
  RESULT_UNSUPPORTED_FILE_FORMAT = 2002,
  RESULT_LOADER_LIBRARY = 9100,
};

// The message of a code; "undefined error" for codes without one.
const char* filter_result_message(int code);

// Fills out with the code and "[code] message", followed by " [detail]" when
// a detail is given. The text is cut at 127 characters and the rest of the
// field zero-filled. out may be null (nothing happens).
void set_filter_result(filter_result* out, int code, const char* detail = nullptr);

// A zeroed record with code 0 and "[0] ok".
filter_result make_filter_result(int code, const char* detail = nullptr);
