/*
 * Turns outside text into single log columns and takes the secrets out of URLs. Both are plain
 * string passes without shared state; the record logs mask a URL first and escape the result.
 */
#include "streaming/server/log_text.h"

#include <arpa/inet.h>

#include <cstdio>

#include "common/text.h"
#include "streaming/client/log_mask.h"

std::string LogField(const std::string& text, bool tilde_commas) {
  if (text.empty()) return "-";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c == ' ') {
      out += '+';
    } else if (c == ',' && tilde_commas) {
      out += '~';
    } else if (c < 0x20 || c == 0x7f || c == '%') {
      // Room for '%', two digits and the terminator; c is unsigned, so a newline gives "%0A" and
      // no value needs a third digit.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

// The whole key must match, in any case: "Token" does, "mytoken" does not.
bool IsSecretKey(const std::string& key) {
  static const char* const kKeys[] = {"otp", "srcotp", "token", "password", "passwd", "pwd"};
  const std::string lower = zelbase::to_lower(key);
  for (const char* k : kKeys) {
    if (lower == k) return true;
  }
  return false;
}

}  // namespace

std::string MaskUrlSecrets(const std::string& url) {
  std::string text = MaskUrlCredentials(CString(url.c_str())).GetString();
  const std::size_t q = text.find('?');
  if (q == std::string::npos) return text;
  std::string out = text.substr(0, q + 1);
  std::size_t at = q + 1;
  // Items are copied one by one, so "?a=1&token=x" becomes "?a=1&token=***". After the last item,
  // at is one past the size and the loop ends.
  while (at <= text.size()) {
    std::size_t end = text.find('&', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    const std::size_t eq = item.find('=');
    if (eq != std::string::npos && IsSecretKey(item.substr(0, eq))) out += item.substr(0, eq) + "=***";
    else out += item;
    if (end < text.size()) out += '&';
    at = end + 1;
  }
  return out;
}

std::string Dotted(const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return text;
}
