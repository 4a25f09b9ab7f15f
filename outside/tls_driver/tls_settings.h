// The settings text of the TLS driver (see tls_driver.h), parsed.
#pragma once

#include <string>
#include <string_view>

struct tls_settings {
  std::string cert_home;
  std::string cert_file;
  std::string key_file;
  std::string pass_phrase;
  std::string ca_file;
  bool verify = true;
};

// "#"-separated "Key=Value" pairs; a piece without "=" and unknown keys are
// skipped; a later pair replaces an earlier one.
tls_settings parse_tls_settings(std::string_view text);

// file when it is absolute or empty, else folder + "/" + file (folder
// unchanged when it is empty).
std::string resolve_tls_path(const std::string& folder, const std::string& file);
