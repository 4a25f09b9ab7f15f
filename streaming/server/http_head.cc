/*
 * Cuts a request head into request line parts and the few header values the server uses, working
 * on the text alone. ParseHttpHead resets its output first and may leave some fields filled even
 * when it returns false.
 */
#include "streaming/server/http_head.h"

#include <strings.h>

#include <cstring>

namespace {

// The value of a header line (name without its colon), trimmed; "" when absent.
std::string HeaderValue(const std::string& head, const char* name) {
  const std::size_t n = std::strlen(name);
  // The search starts after the first line feed, so the request line is never taken for a header.
  // The first matching line wins.
  std::size_t at = head.find('\n');
  while (at != std::string::npos && at + 1 < head.size()) {
    const std::size_t line = at + 1;
    const std::size_t end = head.find('\n', line);
    // The length test comes first and keeps the index of the colon inside the text. The colon test
    // stops "Host" from matching a longer name.
    if (head.size() - line > n && strncasecmp(head.c_str() + line, name, n) == 0 && head[line + n] == ':') {
      std::string value = head.substr(line + n + 1, (end == std::string::npos ? head.size() : end) - line - n - 1);
      const std::size_t first = value.find_first_not_of(" \t");
      const std::size_t last = value.find_last_not_of(" \t\r");
      return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    }
    at = end;
  }
  return "";
}

}  // namespace

bool ParseHttpHead(const std::string& head, tHttpRequestHead* out) {
  *out = tHttpRequestHead{};
  if (head.size() > kMaxHttpHead) return false;
  const std::size_t line_end = head.find("\r\n");
  const std::string line = head.substr(0, line_end);
  const std::size_t a = line.find(' ');
  if (a == std::string::npos || a == 0) return false;
  out->method = line.substr(0, a);
  const std::size_t b = line.find(' ', a + 1);
  // Without a second blank the target runs to the end of the line and the version stays empty.
  const std::string target = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  const std::size_t q = target.find('?');
  out->path = target.substr(0, q);
  if (q != std::string::npos) out->query = target.substr(q + 1);
  if (b != std::string::npos) out->version = line.substr(b + 1);
  out->connection = HeaderValue(head, "Connection");
  out->userAgent = HeaderValue(head, "User-Agent");
  out->host = HeaderValue(head, "Host");
  out->host = out->host.substr(0, out->host.find(':'));
  out->keepAlive = strcasecmp(out->connection.c_str(), "Keep-Alive") == 0;
  return !out->path.empty();
}
