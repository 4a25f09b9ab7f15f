// Trace lines of the log-in on the program's "main" logger, written only
// while the debug setting is on. Passwords, their hashes and reply bodies
// never go into one: callers log lengths instead.
#pragma once

#include <log4cxx/logger.h>

#include "common/format.h"

#define LOGIN_TRACE(debug, ...)                                                               \
  do {                                                                                        \
    if (debug) {                                                                              \
      static const log4cxx::LoggerPtr login_logger_ = log4cxx::Logger::getLogger("main");     \
      LOG4CXX_TRACE(login_logger_, zelbase::format(__VA_ARGS__));                             \
    }                                                                                         \
  } while (0)
