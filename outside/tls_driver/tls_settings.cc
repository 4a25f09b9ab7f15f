/*
 * Turns the settings text into a struct in one pass, cutting a piece off the front at each "#",
 * and joins file names to folders. Nothing here reports an error or checks that a file exists.
 */
#include "outside/tls_driver/tls_settings.h"

#include <strings.h>

namespace {

// The sizes are compared first because strncasecmp stops at key.size(): without that, "Cert" would
// match "CertHome".
bool key_is(std::string_view key, const char* name) {
  return key.size() == std::string_view(name).size() && strncasecmp(key.data(), name, key.size()) == 0;
}

}  // namespace

tls_settings parse_tls_settings(std::string_view text) {
  tls_settings out;
  while (!text.empty()) {
    const std::size_t end = text.find('#');
    const std::string_view piece = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Splits at the first "=", so "PEMPassPhrase=a=b" gives the value "a=b"; a "#" cannot be part
    // of a value.
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = piece.substr(0, equals);
    const std::string value(piece.substr(equals + 1));
    if (key_is(key, "CertHome")) {
      out.cert_home = value;
    } else if (key_is(key, "CertFile")) {
      out.cert_file = value;
    } else if (key_is(key, "KeyFile")) {
      out.key_file = value;
    } else if (key_is(key, "PEMPassPhrase")) {
      out.pass_phrase = value;
    } else if (key_is(key, "CAFile")) {
      out.ca_file = value;
    } else if (key_is(key, "Verify")) {
      out.verify = value != "0";
    }
  }
  return out;
}

std::string resolve_tls_path(const std::string& folder, const std::string& file) {
  if (file.empty() || file.front() == '/' || folder.empty()) return file;
  return folder.back() == '/' ? folder + file : folder + "/" + file;
}
