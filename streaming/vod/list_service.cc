/*
 * Fetches a URL with a fresh libcurl handle per call, collecting the body in the caller's string
 * through a write callback. Calls share only the one-time library initialisation.
 */
#include "streaming/vod/list_service.h"

#include <curl/curl.h>

#include <mutex>

namespace QWVODSESION {

namespace {

constexpr char kProtocols[] = "http,https";
constexpr long kMaxRedirects = 3;

bool GlobalInit() {
  // A failed initialisation is remembered, not retried: every later request then returns 0.
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

struct Sink {
  std::string* body;
  bool over = false;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  // Tested before appending, so the body never exceeds the limit; exactly 4 MiB still passes.
  if (sink->body->size() + bytes > kMaxServiceReply) {
    sink->over = true;
    return 0;  // ends the transfer with an error
  }
  sink->body->append(data, bytes);
  return bytes;
}

}  // namespace

// A timeout_ms of 0 or less becomes 1, because libcurl takes 0 as no limit.
int RequestServiceText(const std::string& url, long timeout_ms, std::string* body, int* status) {
  body->clear();
  *status = 0;
  if (!GlobalInit()) return 0;
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return 0;
  Sink sink{body};
  bool ok = true;
  // One rejected option keeps ok false, and the transfer is skipped.
  auto set = [&ok](CURLcode rc) { ok = ok && rc == CURLE_OK; };
  set(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kProtocols));
  set(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols));
  set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects));
  set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout_ms > 0 ? timeout_ms : 1L));
  set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody));
  set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink));
  const CURLcode rc = ok ? curl_easy_perform(easy) : CURLE_FAILED_INIT;
  long code = 0;
  // Must precede the cleanup, which frees the handle.
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(easy);
  *status = static_cast<int>(code);
  // Drops a partial body; *status may still be 200 here.
  if (rc != CURLE_OK || sink.over) {
    body->clear();
    return 0;
  }
  if (code != 200) body->clear();
  return 1;
}

}  // namespace QWVODSESION
