// CHttpThread: the HTTP worker. Any thread queues request records; one
// worker thread per object runs them one after another in arrival order
// (HttpExecute) and hands each reply to the callback of the request's kind,
// on the worker thread. Callbacks that touch windows post to them.
//
// Threads and locks: the object's lock guards the queue, the callback slots
// and the state of the request in progress; it is never held while an
// exchange or a callback runs, so a callback may queue the next request.
// Stop (or the destructor) ends the worker: it cancels the exchange in
// progress, which then ends within about a second, and joins the thread.
// Neither may be called from a callback.
#pragma once

#include <memory>
#include <string>
#include <thread>

class HttpJob;

// (status, reply text in the ANSI code page, user). Status: HTTP status,
// WinINet error number or a negative HttpExecute code.
using HttpReplyCallback = void (*)(int status, std::string body, void* user);
// (200, size, bytes, file, user): a static-map picture; the bytes belong to
// the worker and are freed when the callback returns.
using HttpMapCallback = void (*)(int status, int size, unsigned char* data, std::string file, void* user);

// One queued request, copied by value into and out of the queue.
struct HttpQueueItem {
  int kind = 0;
  void* user = nullptr;
  int mode = 0;
  std::string host;
  std::string path;
  std::string body;
  std::string headers;
  int port = 0;
  std::string file;
  int timeout = 0;
  HttpMapCallback map_callback = nullptr;
};

class CHttpThread {
 public:
  static constexpr int kKinds = 13;
  static constexpr int kMapKind = 4;
  static constexpr int kChannelKind = 2;
  // How long Stop waits for a callback in progress before it lets the
  // worker thread finish on its own.
  static constexpr unsigned kStopWaitMs = 2000;

  CHttpThread();
  virtual ~CHttpThread();
  CHttpThread(const CHttpThread&) = delete;
  CHttpThread& operator=(const CHttpThread&) = delete;

  // Starts the worker thread; false when one is already running.
  bool Start();
  // Ends the worker (see above); queued requests stay queued, without
  // callbacks unless the worker is started again.
  void Stop();
  bool IsRunning() const;

  // Appends a request at the back of the queue; callable from any thread,
  // the worker's callbacks included. Returns 1.
  int PushRequest(int kind, void* user, int mode, const std::string& host, const std::string& path,
                  const std::string& body, const std::string& headers, int port, const std::string& file,
                  int timeout, HttpMapCallback map_callback);
  // Takes the oldest request out; false when the queue is empty.
  bool PopRequest(HttpQueueItem& item);

  // The reply callback of a request kind (0..12), set before its first
  // request is queued.
  void SetCallback(int kind, HttpReplyCallback callback);

  // Time-out (milliseconds) copied into every request queued on this worker.
  void SetTimeout(int ms);
  int GetTimeout() const;

  // Trace lines of every exchange on the "main" logger (at trace level)
  // while on: mode, host, path without its query, header block, port,
  // time-out and file; bodies only by their length, never their text.
  void SetTrace(bool on);

  // For an owner that goes away: drops its queued requests and, when its
  // request is running, makes sure its callback does not run; when that
  // callback is already running on another thread, waits until it returned.
  // After this, no callback with this user value starts. A callback must
  // therefore not wait for the thread that calls Forget (no SendMessage to
  // a window whose owner forgets its requests): it posts instead.
  void Forget(void* user);

  struct State;

 private:
  // Everything the worker thread touches. The thread holds its own
  // reference, so a worker whose callback is stuck can be left to finish
  // after Stop has given up waiting for it.
  std::shared_ptr<State> state_;
  std::thread thread_;
};
