#include "streaming/http/http_request.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace {

constexpr char kAgent[] = "brivon_darvik";
constexpr char kProtocols[] = "http,https";

// libcurl configures no time-outs of its own; these stand for the system
// HTTP service's defaults so that a silent peer cannot hold a worker thread
// forever.
constexpr long kConnectTimeoutSeconds = 60;
constexpr long kStallSeconds = 60;
constexpr long kMaxRedirects = 10;

bool GlobalInit() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

// Owners of the libcurl handles of one call, released in reverse order.
struct EasyHandle {
  CURL* h = curl_easy_init();
  ~EasyHandle() {
    if (h) curl_easy_cleanup(h);
  }
};
struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() {
    if (h) curl_url_cleanup(h);
  }
};
struct HeaderList {
  curl_slist* h = nullptr;
  ~HeaderList() { curl_slist_free_all(h); }
  bool Add(const std::string& line) {
    curl_slist* next = curl_slist_append(h, line.c_str());
    if (!next) return false;
    h = next;
    return true;
  }
};

// Parses the URL and accepts only the two schemes the client speaks, so a
// URL taken from configuration cannot reach files or other protocols.
bool ParseUrl(const CString& url, CURLU* parsed) {
  if (curl_url_set(parsed, CURLUPART_URL, url.GetString(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
  const bool ok = std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0;
  curl_free(scheme);
  return ok;
}

struct BodySink {
  CURL* easy;
  CString* reply;
};

// Only the body of a 200 reply is kept; other bodies are read and dropped.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t bytes = size * count;
  long status = 0;
  curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status == 200) *sink->reply += CString(std::string_view(data, bytes));
  return bytes;
}

bool SetCommonOptions(CURL* easy, CURLU* url, BodySink* sink) {
  bool ok = true;
  auto set = [&ok](CURLcode rc) { ok = ok && rc == CURLE_OK; };
  set(curl_easy_setopt(easy, CURLOPT_CURLU, url));
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kProtocols));
  set(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols));
  set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects));
  set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(easy, CURLOPT_USERAGENT, kAgent));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds));
  set(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L));
  set(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds));
  set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody));
  set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, sink));
  return ok;
}

// The POST headers as one block: the form content type and the length.
// "Expect:" keeps libcurl from waiting for a 100-continue on larger bodies.
bool SetPostOptions(CURL* easy, const CString& body, HeaderList& headers) {
  if (!headers.Add("Content-type: application/x-www-form-urlencoded") ||
      !headers.Add("Content-length: " + std::to_string(body.GetLength())) || !headers.Add("Expect:")) {
    return false;
  }
  return curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.h) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.GetLength())) ==
             CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.GetString()) == CURLE_OK;
}

}  // namespace

int HttpRequest(const CString& url, const CString& body, CString& reply, int* status) {
  if (status) *status = 0;
  if (!GlobalInit()) return 0;
  EasyHandle easy;
  UrlHandle parsed;
  if (!easy.h || !parsed.h || !ParseUrl(url, parsed.h)) return 0;

  BodySink sink{easy.h, &reply};
  HeaderList headers;
  if (!SetCommonOptions(easy.h, parsed.h, &sink)) return 0;
  if (!body.IsEmpty() && !SetPostOptions(easy.h, body, headers)) return 0;

  const CURLcode rc = curl_easy_perform(easy.h);
  long code = 0;
  curl_easy_getinfo(easy.h, CURLINFO_RESPONSE_CODE, &code);
  if (status) *status = static_cast<int>(code);
  return rc == CURLE_OK ? 1 : 0;
}
