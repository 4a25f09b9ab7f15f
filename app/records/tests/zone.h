// Runs a test under a time zone of its choice (TZ), restoring the one
// before when it ends.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace records_test {

class ScopedZone {
 public:
  explicit ScopedZone(const std::string& zone) {
    if (const char* before = ::getenv("TZ")) before_ = before;
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
  }
  ~ScopedZone() {
    if (before_) {
      ::setenv("TZ", before_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<std::string> before_;
};

}  // namespace records_test
