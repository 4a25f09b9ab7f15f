/*
 * Formats failures as single lines for a process-wide log, with empty text replacing null
 * arguments.
 */
#include "streaming/base/error_log.h"

int CErrorLog::Error(const char* code, const char* text) {
  return Log(3, "[%s] %s\r\n", code ? code : "", text ? text : "");
}

CErrorLog& ErrorLog() {
  static CErrorLog log;
  return log;
}
