#include "app/web/http_executor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr std::size_t kInitialBuffer = 150000;

struct ModeInfo {
  const char* verb;
  DWORD flags;
};

// Certificate checks stay on in every mode: the layer has no switch to
// ignore a bad certificate, so none of the "ignore" flags is passed.
ModeInfo ModeOf(int mode) {
  constexpr DWORD kPlain = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
  constexpr DWORD kSecure = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_SECURE;
  switch (mode & 3) {
    case 0: return {"GET", kPlain};
    case 1: return {"POST", kPlain | INTERNET_FLAG_NO_AUTO_REDIRECT};
    case 2: return {"GET", kSecure};
    default: return {"POST", kSecure};
  }
}

// The three handles of one exchange, closed in reverse order on every way
// out; the session is also known to the job so that Cancel can close it.
struct Handles {
  explicit Handles(HttpJob& j) : job(j) {}
  ~Handles() {
    if (request) InternetCloseHandle(request);
    if (connection) InternetCloseHandle(connection);
    if (session) InternetCloseHandle(session);
  }
  HttpJob& job;
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
};

DWORD LastErrorOr(DWORD fallback) {
  const DWORD e = GetLastError();
  return e ? e : fallback;
}

void SetTimeouts(HINTERNET request, DWORD timeout) {
  for (DWORD option : {INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT,
                       INTERNET_OPTION_DATA_SEND_TIMEOUT, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT}) {
    InternetSetOptionA(request, option, &timeout, sizeof timeout);
  }
}

int QueryStatus(HINTERNET request) {
  DWORD status = 0, size = sizeof status;
  if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) return 0;
  return static_cast<int>(status);
}

// The raw header block into the buffer; grows it when allowed. Returns 0 or
// the failure code.
int ReadRawHeaders(HINTERNET request, std::vector<char>& buffer, bool may_grow, std::size_t& length) {
  DWORD size = static_cast<DWORD>(buffer.size());
  if (HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &size, nullptr)) {
    length = size;
    return 0;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_HTTP_HEADER_NOT_FOUND) return kHttpNoRawHeaders;
  if (error != ERROR_INSUFFICIENT_BUFFER) return kHttpRawHeadersFailed;
  if (!may_grow) return kHttpBufferTooSmall;
  buffer.assign(size + 1, '\0');
  size = static_cast<DWORD>(buffer.size());
  if (!HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &size, nullptr)) {
    return kHttpRawHeadersFailed;
  }
  length = size;
  return 0;
}

// Reads the whole body in chunks of the first available count, growing the
// buffer as it fills. Returns 0 or the failure code.
int ReadBody(HINTERNET request, std::vector<char>& buffer, std::size_t& length) {
  DWORD available = 0;
  if (!InternetQueryDataAvailable(request, &available, 0, 0)) return kHttpNoDataAvailable;
  std::vector<char> chunk(std::max<DWORD>(available, 1));
  length = 0;
  for (;;) {
    DWORD got = 0;
    std::fill(chunk.begin(), chunk.end(), '\0');
    if (!InternetReadFile(request, chunk.data(), available, &got) || got == 0) break;
    if (length + got >= buffer.size()) buffer.resize(length + got + 1);
    std::memcpy(buffer.data() + length, chunk.data(), got);
    length += got;
  }
  if (length >= buffer.size()) buffer.resize(length + 1);
  buffer[length] = '\0';
  return 0;
}

// Writes the bytes to the file (created or truncated); a failed write
// removes what was written. Returns false on failure.
bool WriteFile(const CString& file, const char* data, std::size_t length) {
  const int fd = open(file.GetString(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = write(fd, data + done, length - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool ok = close(fd) == 0 && done == length;
  if (!ok) unlink(file.GetString());
  return ok;
}

// Hands the body to the caller: into the file, or as text in which zero
// bytes became blanks. Keeps the exact bytes in the job. Returns 0 or -7.
int Deliver(HttpJob& job, CString& out, std::vector<char>& buffer, std::size_t length, const CString& file) {
  job.raw_copy.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
  if (!file.IsEmpty()) {
    if (!WriteFile(file, buffer.data(), length)) return kHttpFileFailed;
    out = file;
    return 0;
  }
  std::replace(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length), '\0', ' ');
  out = CString(std::string_view(buffer.data(), length));
  return 0;
}

bool Send(HINTERNET request, const CString& headers, const CString& body, bool post) {
  void* data = post ? const_cast<char*>(body.GetString()) : nullptr;
  const DWORD data_length = post ? static_cast<DWORD>(body.GetLength()) : 0;
  return HttpSendRequestA(request, headers.IsEmpty() ? nullptr : headers.GetString(),
                          static_cast<DWORD>(headers.GetLength()), data, data_length);
}

int Exchange(HttpJob& job, CString& out, int mode, const CString& host, const CString& path, const CString& body,
             const CString& headers, int port, int timeout, const CString& file, std::vector<char>& buffer);

}  // namespace

void HttpJob::Cancel() {
  HINTERNET session = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    session = session_;
  }
  if (session) InternetCloseHandle(session);  // a second close later is harmless
}

bool HttpJob::AttachSession(HINTERNET session) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cancelled_) return false;
  session_ = session;
  return true;
}

void HttpJob::DetachSession() {
  std::lock_guard<std::mutex> lock(mutex_);
  session_ = nullptr;
}

int HttpExecute(HttpJob& job, CString& out, int mode, CString host, CString path, CString body, CString headers,
                int port, int timeout, CString file) {
  job.host = host;
  out.Empty();
  if (mode < 0 || mode > 7) return kHttpBadMode;
  std::vector<char> buffer;
  try {
    buffer.assign(kInitialBuffer, '\0');
  } catch (const std::bad_alloc&) {
    return kHttpNoBuffer;
  }
  try {
    const int result = Exchange(job, out, mode, host, path, body, headers, port, timeout, file, buffer);
    job.DetachSession();
    return result;
  } catch (...) {
    job.DetachSession();
    return kHttpException;
  }
}

namespace {

int Exchange(HttpJob& job, CString& out, int mode, const CString& host, const CString& path, const CString& body,
             const CString& headers, int port, int timeout, const CString& file, std::vector<char>& buffer) {
  const ModeInfo m = ModeOf(mode);
  const bool post = std::strcmp(m.verb, "POST") == 0;
  const DWORD wait = timeout > 0 ? static_cast<DWORD>(timeout) : 0;
  Handles h(job);
  h.session = InternetOpenA(nullptr, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  if (!h.session) return static_cast<int>(LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR));
  if (!job.AttachSession(h.session)) return ERROR_INTERNET_OPERATION_CANCELLED;
  // No time-out given: the layer's own (a minute to connect, half a minute
  // of silence) rather than none at all.
  if (wait > 0) {
    InternetSetOptionA(h.session, INTERNET_OPTION_CONNECT_TIMEOUT, const_cast<DWORD*>(&wait), sizeof wait);
  }
  h.connection = InternetConnectA(h.session, host.GetString(), static_cast<INTERNET_PORT>(port), nullptr, nullptr,
                                  INTERNET_SERVICE_HTTP, m.flags, 1);
  if (h.connection) {
    h.request = HttpOpenRequestA(h.connection, m.verb, path.GetString(), nullptr, nullptr, nullptr, m.flags, 1);
  }
  if (!h.request) return static_cast<int>(LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR));
  if (wait > 0) SetTimeouts(h.request, wait);
  if (!Send(h.request, headers, body, post)) return static_cast<int>(LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR));

  int status = QueryStatus(h.request);
  std::size_t length = 0;
  if (status == 401) {
    InternetSetOptionA(h.request, INTERNET_OPTION_USERNAME, const_cast<char*>(job.user_name.GetString()),
                       static_cast<DWORD>(job.user_name.GetLength()));
    InternetSetOptionA(h.request, INTERNET_OPTION_PASSWORD, const_cast<char*>(job.password.GetString()),
                       static_cast<DWORD>(job.password.GetLength()));
    if (!Send(h.request, CString(), body, post)) {
      return static_cast<int>(LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR));
    }
    status = QueryStatus(h.request);
    if (status != 200) return status;
  }
  if (status != 200) {
    if (status == 302) {
      if (const int rc = ReadRawHeaders(h.request, buffer, true, length)) return rc;
    }
    if (const int rc = Deliver(job, out, buffer, length, file)) return rc;
    return status;
  }
  const int rc = mode >= 4 ? ReadRawHeaders(h.request, buffer, false, length) : ReadBody(h.request, buffer, length);
  if (rc) return rc;
  if (const int delivered = Deliver(job, out, buffer, length, file)) return delivered;
  return length > 0 && !out.IsEmpty() ? status : kHttpEmptyAnswer;
}

}  // namespace
