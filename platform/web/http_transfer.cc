#include "platform/web/http_transfer.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/core/clock.h"

namespace platform::web {
namespace {

constexpr char kProtocols[] = "http,https";

bool global_init() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

struct Easy {
  CURL* h = curl_easy_init();
  ~Easy() {
    if (h) curl_easy_cleanup(h);
  }
};

struct HeaderList {
  curl_slist* h = nullptr;
  ~HeaderList() { curl_slist_free_all(h); }
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(h, line.c_str());
    if (next) h = next;
    return next != nullptr;
  }
};

// What the callbacks of one transfer share.
struct Exchange {
  InternetObject* request;
  RawHeaderBlock headers;
  std::vector<char> body;
  bool too_large = false;
  bool stalled = false;
  curl_off_t last_bytes = -1;
  std::uint64_t last_progress_ms = 0;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  static_cast<Exchange*>(user)->headers.add_line(std::string_view(data, size * count));
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const size_t bytes = size * count;
  if (x->body.size() + bytes > kMaxResponseBytes) {
    x->too_large = true;
    return 0;  // fails the transfer with CURLE_WRITE_ERROR
  }
  x->body.insert(x->body.end(), data, data + bytes);
  return bytes;
}

// How often a transfer looks at its handle and its time-out while it waits
// for the network: a close or a stalled peer ends it within this much of
// the moment it happened.
constexpr long kCheckEveryMs = 25;

// The bytes moved so far in both directions (headers included).
curl_off_t bytes_moved(CURL* easy) {
  curl_off_t down = 0, up = 0;
  long header_bytes = 0;
  curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
  curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &up);
  curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &header_bytes);
  return down + up + header_bytes;
}

// Whether the transfer must end now: its handle was closed, or no byte
// moved for longer than the receive time-out (measured on the layer's
// clock from the last byte, or from the start).
bool must_end(CURL* easy, Exchange& x) {
  if (x.request->cancelled()) return true;
  const std::uint64_t now = platform::now_ms();
  const curl_off_t moved = bytes_moved(easy);
  if (moved != x.last_bytes) {
    x.last_bytes = moved;
    x.last_progress_ms = now;
    return false;
  }
  if (now - x.last_progress_ms >= x.request->timeouts.receive_ms) {
    x.stalled = true;
    return true;
  }
  return false;
}

struct Multi {
  CURLM* h = curl_multi_init();
  CURL* added = nullptr;
  ~Multi() {
    if (added) curl_multi_remove_handle(h, added);
    if (h) curl_multi_cleanup(h);
  }
};

// Runs the transfer to its end, looking at the handle and the time-out
// between waits of at most kCheckEveryMs (libcurl's own progress callback
// comes only about once a second while a peer is silent).
CURLcode run_transfer(CURL* easy, Exchange& x) {
  Multi multi;
  if (!multi.h || curl_multi_add_handle(multi.h, easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  multi.added = easy;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.h, &running) != CURLM_OK) return CURLE_FAILED_INIT;
    if (running == 0) break;
    if (must_end(easy, x)) return CURLE_ABORTED_BY_CALLBACK;
    if (curl_multi_poll(multi.h, nullptr, 0, kCheckEveryMs, nullptr) != CURLM_OK) return CURLE_FAILED_INIT;
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi.h, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
  }
  return CURLE_FAILED_INIT;
}

DWORD map_error(CURLcode rc, const Exchange& x, const char* message) {
  switch (rc) {
    case CURLE_OK:
      return ERROR_SUCCESS;
    case CURLE_ABORTED_BY_CALLBACK:
      return x.stalled ? ERROR_INTERNET_TIMEOUT : ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_PEER_FAILED_VERIFICATION:
      // libcurl reports a wrong host name and an unknown issuer alike; its
      // message tells them apart.
      return std::strstr(message, "name") ? ERROR_INTERNET_SEC_CERT_CN_INVALID : ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
      return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

bool set_transfer_options(CURL* easy, InternetObject& r, Exchange& x, const std::string& url, char* error_buffer) {
  bool ok = true;
  auto set = [&ok](CURLcode rc) { ok = ok && rc == CURLE_OK; };
  set(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kProtocols));
  set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
  const std::string ca = ca_file();
  if (!ca.empty()) set(curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.timeouts.connect_ms)));
  set(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer));
  set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header));
  set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, &x));
  set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body));
  set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &x));
  if (!r.user.empty() || !r.password.empty()) {
    set(curl_easy_setopt(easy, CURLOPT_USERNAME, r.user.c_str()));
    set(curl_easy_setopt(easy, CURLOPT_PASSWORD, r.password.c_str()));
    set(curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY)));
  }
  return ok;
}

// The caller's header lines. An Accept-Encoding line becomes libcurl's own
// list, so compressed answers are decoded before the caller sees them.
bool set_headers(CURL* easy, std::string_view block, HeaderList& list) {
  bool ok = list.add("Expect:");  // no 100-continue round trip
  for (const std::string& line : split_header_block(block)) {
    if (is_header(line, "Accept-Encoding")) {
      ok = ok && curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK;
      continue;
    }
    ok = ok && list.add(line);
  }
  return ok && curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.h) == CURLE_OK;
}

bool set_verb(CURL* easy, const InternetObject& r, std::string_view data) {
  if (r.verb == "GET") return curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  bool ok = curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size())) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, data.empty() ? "" : data.data()) == CURLE_OK;
  if (r.verb != "POST") ok = ok && curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.verb.c_str()) == CURLE_OK;
  return ok;
}

}  // namespace

std::string request_url(const InternetObject& r) {
  std::string url = (r.flags & INTERNET_FLAG_SECURE) ? "https://" : "http://";
  url += r.host;
  url += ':' + std::to_string(r.port);
  if (r.object_name.empty() || r.object_name.front() != '/') url += '/';
  for (unsigned char c : r.object_name) {
    if (c <= 0x20 || c >= 0x7F) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    } else {
      url += static_cast<char>(c);
    }
  }
  return url;
}

DWORD perform_exchange(InternetObject& r, std::string_view header_block, std::string_view data) {
  if (!global_init()) return ERROR_INTERNET_INTERNAL_ERROR;
  Easy easy;
  if (!easy.h) return ERROR_NOT_ENOUGH_MEMORY;
  Exchange x{&r, {}, {}, false, false, -1, platform::now_ms()};
  char error_buffer[CURL_ERROR_SIZE] = {};
  const std::string url = request_url(r);
  HeaderList headers;
  if (!set_transfer_options(easy.h, r, x, url, error_buffer) || !set_headers(easy.h, header_block, headers) ||
      !set_verb(easy.h, r, data)) {
    return ERROR_INTERNET_INTERNAL_ERROR;
  }
  const CURLcode rc = run_transfer(easy.h, x);
  if (rc != CURLE_OK) return x.too_large ? ERROR_INTERNET_INTERNAL_ERROR : map_error(rc, x, error_buffer);
  long status = 0;
  curl_easy_getinfo(easy.h, CURLINFO_RESPONSE_CODE, &status);
  std::lock_guard<std::mutex> lock(r.mutex);
  r.answered = true;
  r.status = status;
  r.headers = std::move(x.headers);
  r.body = std::move(x.body);
  r.read_pos = 0;
  return ERROR_SUCCESS;
}

}  // namespace platform::web
