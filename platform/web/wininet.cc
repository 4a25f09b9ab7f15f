/*
 * Implements the WinINet calls on top of the handle table. Opening goes from session to connection
 * to request, each child copying what it needs from its parent. HttpSendRequestA runs the whole
 * exchange through perform_exchange, which leaves the answer in the request object; the query and
 * read calls then serve it from memory under that object's mutex. Failures return null or FALSE
 * and leave the reason in the last error. The CA file path is separate process-wide state with its
 * own mutex.
 */
#include "platform/web/wininet.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/web/http_transfer.h"
#include "platform/web/internet_handle.h"

using platform::web::add_handle;
using platform::web::find_handle;
using platform::web::HandleKind;
using platform::web::InternetObject;

namespace {

// Bytes InternetQueryDataAvailable reports at most, as a socket read would.
constexpr DWORD kReadChunk = 16384;

// The returned reference keeps the object alive for the rest of the call, even if another thread
// closes the handle meanwhile. On null the last error is already set, so callers just return.
std::shared_ptr<InternetObject> lookup(HINTERNET handle, HandleKind kind) {
  auto object = find_handle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (object->kind != kind) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  return object;
}

HINTERNET add(std::shared_ptr<InternetObject> object) {
  // A good open clears the last error, so an older failure is not mistaken for this call's.
  SetLastError(ERROR_SUCCESS);
  return add_handle(std::move(object));
}

std::string text_or_empty(LPCSTR s) { return s ? s : ""; }

// Copies text with its terminating zero into a caller's buffer, the WinINet
// way: too small a buffer gets nothing and learns the size it needs.
BOOL copy_text(const std::string& text, LPVOID buffer, LPDWORD length) {
  // The length counts the terminating zero on failure but not on success: for "200" a short buffer
  // learns 4, a large enough one gets 3.
  if (!buffer || *length < text.size() + 1) {
    *length = static_cast<DWORD>(text.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  *length = static_cast<DWORD>(text.size());
  return TRUE;
}

}  // namespace

namespace platform::web {
namespace {
std::mutex ca_mutex;
std::string ca_path;
}  // namespace

void set_ca_file(const std::string& path) {
  std::lock_guard<std::mutex> lock(ca_mutex);
  ca_path = path;
}

std::string ca_file() {
  std::lock_guard<std::mutex> lock(ca_mutex);
  // A copy made under the lock, so a later set_ca_file cannot change the string a caller is using.
  return ca_path;
}

}  // namespace platform::web

// Only the access type matters; the agent, proxy and flags arguments are ignored.
HINTERNET InternetOpenA(LPCSTR, DWORD access_type, LPCSTR, LPCSTR, DWORD) {
  if (access_type != INTERNET_OPEN_TYPE_DIRECT) {
    SetLastError(ERROR_INVALID_PARAMETER);  // proxies are not offered
    return nullptr;
  }
  return add(std::make_shared<InternetObject>(HandleKind::kSession));
}

HINTERNET InternetConnectA(HINTERNET session, LPCSTR host, INTERNET_PORT port, LPCSTR user, LPCSTR password,
                           DWORD service, DWORD flags, DWORD_PTR) {
  auto parent = lookup(session, HandleKind::kSession);
  if (!parent) return nullptr;
  if (service != INTERNET_SERVICE_HTTP || !host || !*host) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto c = std::make_shared<InternetObject>(HandleKind::kConnection, parent);
  c->host = host;
  // Port 0 asks for the default, 443 with the secure flag and 80 without. The choice rests on the
  // connection's flags alone, as a request copies the finished port.
  c->port = port ? port : ((flags & INTERNET_FLAG_SECURE) ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
  c->flags = flags;
  c->user = text_or_empty(user);
  c->password = text_or_empty(password);
  return add(std::move(c));
}

HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR object_name, LPCSTR, LPCSTR, LPCSTR*,
                           DWORD flags, DWORD_PTR) {
  auto parent = lookup(connection, HandleKind::kConnection);
  if (!parent) return nullptr;
  auto r = std::make_shared<InternetObject>(HandleKind::kRequest, parent);
  // Copied when the request is opened, so a user or password set on the connection afterwards does
  // not reach it.
  r->host = parent->host;
  r->port = parent->port;
  // A secure connection makes its requests secure even if their own flags do not say so; its other
  // flags are not passed on.
  r->flags = flags | (parent->flags & INTERNET_FLAG_SECURE);
  r->verb = verb && *verb ? verb : "GET";
  r->object_name = text_or_empty(object_name);
  r->user = parent->user;
  r->password = parent->password;
  return add(std::move(r));
}

BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headers_length, LPVOID optional,
                      DWORD optional_length) {
  auto r = lookup(request, HandleKind::kRequest);
  if (!r) return FALSE;
  std::string_view block;
  if (headers) block = headers_length == static_cast<DWORD>(-1) ? std::string_view(headers)
                                                               : std::string_view(headers, headers_length);
  // A null pointer means no data, whatever the length says. Both views point into the caller's
  // buffers, which must stay valid until the exchange is over.
  const std::string_view data(static_cast<const char*>(optional), optional ? optional_length : 0);
  const DWORD error = platform::web::perform_exchange(*r, block, data);
  // Set on success too, so the last error is then ERROR_SUCCESS.
  SetLastError(error);
  return error == ERROR_SUCCESS;
}

BOOL HttpQueryInfoA(HINTERNET request, DWORD info_level, LPVOID buffer, LPDWORD buffer_length, LPDWORD) {
  auto r = lookup(request, HandleKind::kRequest);
  if (!r) return FALSE;
  if (!buffer_length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(r->mutex);
  if (!r->answered) {
    SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
    return FALSE;
  }
  // The low 16 bits hold the level and the high ones the modifiers: 0x20000013 is level 19, the
  // status code, asked for as a number.
  const DWORD level = info_level & 0xFFFF;
  if (level == HTTP_QUERY_STATUS_CODE) {
    if (info_level & HTTP_QUERY_FLAG_NUMBER) {
      if (!buffer || *buffer_length < sizeof(DWORD)) {
        *buffer_length = sizeof(DWORD);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      const DWORD status = static_cast<DWORD>(r->status);
      std::memcpy(buffer, &status, sizeof status);
      *buffer_length = sizeof status;
      return TRUE;
    }
    return copy_text(std::to_string(r->status), buffer, buffer_length);
  }
  if (level == HTTP_QUERY_RAW_HEADERS_CRLF) {
    if (r->headers.empty()) {
      SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
      return FALSE;
    }
    return copy_text(r->headers.text(), buffer, buffer_length);
  }
  SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
  return FALSE;
}

// Succeeds with 0 once the body is used up. A body of 20000 bytes, read as reported, gives 16384,
// 3616 and then 0.
BOOL InternetQueryDataAvailable(HINTERNET request, LPDWORD available, DWORD, DWORD_PTR) {
  auto r = lookup(request, HandleKind::kRequest);
  if (!r) return FALSE;
  std::lock_guard<std::mutex> lock(r->mutex);
  if (!available || !r->answered) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *available = static_cast<DWORD>(std::min<std::size_t>(r->body.size() - r->read_pos, kReadChunk));
  return TRUE;
}

BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD to_read, LPDWORD read) {
  auto r = lookup(request, HandleKind::kRequest);
  if (!r) return FALSE;
  std::lock_guard<std::mutex> lock(r->mutex);
  // A null buffer is accepted when 0 bytes are asked for; the copy below is skipped then.
  if (!read || (!buffer && to_read) || !r->answered) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Never more than what is left, so read_pos stops at the body's end and the subtraction cannot
  // wrap. Reads after that succeed with 0 bytes.
  const std::size_t n = std::min<std::size_t>(to_read, r->body.size() - r->read_pos);
  if (n) std::memcpy(buffer, r->body.data() + r->read_pos, n);
  r->read_pos += n;
  *read = static_cast<DWORD>(n);
  return TRUE;
}

BOOL InternetSetOptionA(HINTERNET handle, DWORD option, LPVOID buffer, DWORD buffer_length) {
  // Handles of every kind take options, so there is no kind check. A change affects this object
  // and children opened later, not those already open.
  auto o = find_handle(handle);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A longer buffer is fine, only its first bytes are used; memcpy because the caller's pointer
  // may be unaligned.
  auto dword_value = [&](DWORD& out) {
    if (buffer_length < sizeof(DWORD)) return false;
    std::memcpy(&out, buffer, sizeof out);
    return true;
  };
  // Stops at the first zero or at buffer_length, so the caller may count the terminating zero or
  // not: "bob" with 3 or 4 gives the same text.
  auto text_value = [&](std::string& out) {
    const char* s = static_cast<const char*>(buffer);
    out.assign(s, strnlen(s, buffer_length));
    return true;
  };
  bool ok = false;
  switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT: ok = dword_value(o->timeouts.connect_ms); break;
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_DATA_SEND_TIMEOUT: ok = dword_value(o->timeouts.send_ms); break;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT: ok = dword_value(o->timeouts.receive_ms); break;
    case INTERNET_OPTION_USERNAME: ok = text_value(o->user); break;
    case INTERNET_OPTION_PASSWORD: ok = text_value(o->password); break;
    default:
      SetLastError(ERROR_INTERNET_INVALID_OPTION);
      return FALSE;
  }
  if (!ok) SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return ok;
}

// Does not wait for a running exchange, which holds its own reference and ends once it notices the
// closed mark.
BOOL InternetCloseHandle(HINTERNET handle) {
  if (!platform::web::close_handle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
