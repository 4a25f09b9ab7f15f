// HttpExecute: one blocking HTTP exchange over the WinINet layer, for the
// HTTP worker thread. It knows nothing of the web API: the caller gives
// host, port, path, the complete header block, the body and optionally a
// file for the answer, and gets the HTTP status (or a failure code) back,
// with the answer as text (or in the file) and an exact byte copy in the
// job.
#pragma once

#include <mutex>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/web/wininet.h"

// Failure codes of HttpExecute besides the HTTP status and the positive
// WinINet error numbers of a request that could not be sent.
enum HttpExecuteCode {
  kHttpBadMode = -1,
  kHttpNoDataAvailable = -3,
  kHttpNoBuffer = -4,
  kHttpBufferTooSmall = -5,
  kHttpEmptyAnswer = -6,
  kHttpFileFailed = -7,
  kHttpException = -8,
  kHttpNoRawHeaders = -9,
  kHttpRawHeadersFailed = -10,
};

// One job per exchange: made by the worker before the call, destroyed after
// the reply callback ran.
class HttpJob {
 public:
  HttpJob() = default;
  HttpJob(const HttpJob&) = delete;
  HttpJob& operator=(const HttpJob&) = delete;

  // Ends the exchange in progress (from any thread): its WinINet session is
  // closed, so HttpExecute returns ERROR_INTERNET_OPERATION_CANCELLED within
  // about a second. A job cancelled before its exchange starts never starts.
  void Cancel();

  // Used by HttpExecute: the session a Cancel must close, for the time of
  // the exchange. AttachSession refuses once the job is cancelled.
  bool AttachSession(HINTERNET session);
  void DetachSession();

  // Credentials set on the request after a 401 answer (the program leaves
  // them empty).
  CString user_name;
  CString password;
  CString host;
  // The answer exactly as read (zero bytes kept); the static-map request
  // takes its picture bytes from here.
  std::vector<char> raw_copy;

 private:
  std::mutex mutex_;
  bool cancelled_ = false;
  HINTERNET session_ = nullptr;
};

// Modes: 0 GET, 1 POST (no automatic redirect), 2 GET over TLS, 3 POST over
// TLS; 4 to 7 as 0 to 3 but with the answer's raw header block as result.
// timeout: milliseconds for connecting and for each wait on the peer (0 or
// less: the layer's defaults).
int HttpExecute(HttpJob& job, CString& out, int mode, CString host, CString path, CString body, CString headers,
                int port, int timeout, CString file);
