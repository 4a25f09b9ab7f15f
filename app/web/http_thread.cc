#include "app/web/http_thread.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "app/web/http_executor.h"
#include "common/format.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/sync.h"
#include "platform/core/thread.h"

struct CHttpThread::State {
  State() : exited(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~State() {
    if (exited) CloseHandle(exited);
  }

  void Dispatch();
  void Run(const HttpQueueItem& item);
  void Reply(const HttpQueueItem& item, int status, const std::string& text, const HttpJob& job);
  bool BeginCallback(const HttpQueueItem& item);
  void EndCallback();

  // Guards everything below; never held while an exchange or a callback
  // runs.
  mutable std::mutex lock;
  std::condition_variable changed;
  std::deque<HttpQueueItem> queue;
  std::array<HttpReplyCallback, kKinds> callbacks{};
  int timeout = 5000;
  bool trace = false;
  bool run = false;
  std::thread::id worker_id;
  // The request in progress: its job (for Stop), whether its owner forgot
  // it, and the user whose callback is running.
  HttpJob* current_job = nullptr;
  void* current_user = nullptr;
  bool current_forgotten = false;
  void* in_callback_user = nullptr;
  bool in_callback = false;
  // Owners whose Forget waits for their running callback; requests queued
  // for them meanwhile are dropped.
  std::vector<void*> forgetting;
  // Set by the worker thread when its loop has ended.
  HANDLE exited;
};

namespace {

// The reply text in the ANSI code page; text that does not convert is
// handed on as it came.
std::string ToAnsi(const CString& text) {
  const std::string_view utf8(text.GetString(), static_cast<std::size_t>(text.GetLength()));
  std::optional<std::string> ansi = platform::convert(utf8, CP_UTF8, CP_ACP);
  return ansi ? std::move(*ansi) : std::string(utf8);
}

// Control characters of a header block shown as escapes, so a trace stays
// on one line.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += '?';
    } else {
      out += c;
    }
  }
  return out;
}

// A query may carry a key (the static map's): only its presence is shown.
std::string PathWithoutQuery(const std::string& path) {
  const std::size_t query = path.find('?');
  return query == std::string::npos ? path : path.substr(0, query) + "?...";
}

void Trace(const HttpQueueItem& item, int status, std::size_t reply_length, std::uint64_t elapsed_ms) {
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("main");
  if (!logger->isTraceEnabled()) return;
  LOG4CXX_TRACE(logger, zelbase::format("request : %d %s %s [%zu bytes] %s %d %d %s", item.mode, item.host.c_str(),
                                        PathWithoutQuery(item.path).c_str(), item.body.size(),
                                        OneLine(item.headers).c_str(), item.port, item.timeout, item.file.c_str()));
  LOG4CXX_TRACE(logger, zelbase::format("response : %d [%zu bytes] after %llu ms", status, reply_length,
                                        static_cast<unsigned long long>(elapsed_ms)));
}

}  // namespace

CHttpThread::CHttpThread() : state_(std::make_shared<State>()) {}

CHttpThread::~CHttpThread() {
  Stop();
  std::lock_guard<std::mutex> lock(state_->lock);
  state_->queue.clear();  // dropped without callbacks
}

bool CHttpThread::Start() {
  if (thread_.joinable()) return false;
  std::shared_ptr<State> s = state_;
  {
    std::lock_guard<std::mutex> lock(s->lock);
    s->run = true;
  }
  ResetEvent(s->exited);
  thread_ = std::thread([s] {
    s->Dispatch();
    SetEvent(s->exited);
  });
  std::lock_guard<std::mutex> lock(s->lock);
  s->worker_id = thread_.get_id();
  return true;
}

void CHttpThread::Stop() {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    s.run = false;
    if (s.current_job) s.current_job->Cancel();
    s.changed.notify_all();
    if (s.worker_id == std::this_thread::get_id()) return;  // a callback cannot join its own thread
  }
  if (!thread_.joinable()) return;
  // The exchange ends within about a second once cancelled; only a callback
  // that does not return keeps the thread, and then it finishes alone, with
  // its own reference to the state.
  if (WaitForSingleObject(s.exited, kStopWaitMs) == WAIT_OBJECT_0) {
    thread_.join();
  } else {
    thread_.detach();
    // A fresh state for a later Start, with the settings and callbacks of
    // the old one; the old queue stays with the thread that finishes.
    auto fresh = std::make_shared<State>();
    std::lock_guard<std::mutex> lock(s.lock);
    fresh->callbacks = s.callbacks;
    fresh->timeout = s.timeout;
    fresh->trace = s.trace;
    state_ = std::move(fresh);
  }
}

bool CHttpThread::IsRunning() const {
  std::lock_guard<std::mutex> lock(state_->lock);
  return state_->run && thread_.joinable();
}

int CHttpThread::PushRequest(int kind, void* user, int mode, const std::string& host, const std::string& path,
                             const std::string& body, const std::string& headers, int port, const std::string& file,
                             int timeout, HttpMapCallback map_callback) {
  HttpQueueItem item{kind, user, mode, host, path, body, headers, port, file, timeout, map_callback};
  std::lock_guard<std::mutex> lock(state_->lock);
  if (std::find(state_->forgetting.begin(), state_->forgetting.end(), user) != state_->forgetting.end()) return 1;
  state_->queue.push_back(std::move(item));
  state_->changed.notify_all();
  return 1;
}

bool CHttpThread::PopRequest(HttpQueueItem& item) {
  std::lock_guard<std::mutex> lock(state_->lock);
  if (state_->queue.empty()) return false;
  item = std::move(state_->queue.front());
  state_->queue.pop_front();
  return true;
}

void CHttpThread::SetCallback(int kind, HttpReplyCallback callback) {
  if (kind < 0 || kind >= kKinds) return;
  std::lock_guard<std::mutex> lock(state_->lock);
  state_->callbacks[static_cast<std::size_t>(kind)] = callback;
}

void CHttpThread::SetTimeout(int ms) {
  std::lock_guard<std::mutex> lock(state_->lock);
  state_->timeout = ms;
}

int CHttpThread::GetTimeout() const {
  std::lock_guard<std::mutex> lock(state_->lock);
  return state_->timeout;
}

void CHttpThread::SetTrace(bool on) {
  std::lock_guard<std::mutex> lock(state_->lock);
  state_->trace = on;
}

void CHttpThread::Forget(void* user) {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.lock);
  std::erase_if(s.queue, [user](const HttpQueueItem& item) { return item.user == user; });
  if (s.current_user == user) s.current_forgotten = true;
  if (s.worker_id == std::this_thread::get_id()) return;  // called from the callback itself
  // The callback that runs while we wait may queue a next request for the
  // same owner (a log-in's discovery reply queues its channel request):
  // PushRequest drops those until the wait is over.
  s.forgetting.push_back(user);
  s.changed.wait(lock, [&] { return !(s.in_callback && s.in_callback_user == user); });
  s.forgetting.erase(std::find(s.forgetting.begin(), s.forgetting.end(), user));
}

void CHttpThread::State::Dispatch() {
  platform::set_thread_name("http worker");
  for (;;) {
    HttpQueueItem item;
    {
      std::unique_lock<std::mutex> guard(lock);
      changed.wait(guard, [this] { return !run || !queue.empty(); });
      if (!run) return;
      item = std::move(queue.front());
      queue.pop_front();
      // The request is current from the moment it leaves the queue: a
      // Forget between here and its exchange must still reach it.
      current_user = item.user;
      current_forgotten = false;
    }
    // A record without host or of an unknown kind is consumed silently.
    if (item.host.empty() || item.kind < 0 || item.kind >= kKinds) {
      std::lock_guard<std::mutex> guard(lock);
      current_user = nullptr;
      continue;
    }
    Run(item);
  }
}

void CHttpThread::State::Run(const HttpQueueItem& item) {
  HttpJob job;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!run) {
      current_user = nullptr;
      return;
    }
    current_job = &job;
  }
  CString out;
  const std::uint64_t start_ms = platform::now_ms();
  const int status = HttpExecute(job, out, item.mode, item.host, item.path, item.body, item.headers, item.port,
                                 item.timeout, item.file);
  bool traced = false;
  {
    std::lock_guard<std::mutex> guard(lock);
    current_job = nullptr;
    traced = trace;
  }
  const std::string text = ToAnsi(out);
  if (traced) Trace(item, status, text.size(), platform::now_ms() - start_ms);
  Reply(item, status, text, job);
  std::lock_guard<std::mutex> guard(lock);
  current_user = nullptr;
}

void CHttpThread::State::Reply(const HttpQueueItem& item, int status, const std::string& text, const HttpJob& job) {
  if (item.kind == kMapKind) {
    // Only a picture that arrived is handed over; the copy lives for the
    // callback only.
    if (status != 200 || text.empty() || !item.map_callback || job.raw_copy.empty()) return;
    std::vector<unsigned char> picture(job.raw_copy.begin(), job.raw_copy.end());
    if (!BeginCallback(item)) return;
    item.map_callback(200, static_cast<int>(picture.size()), picture.data(), item.file, item.user);
    EndCallback();
    return;
  }
  const bool with_body = status == 200 || (item.kind == kChannelKind && status == 302);
  HttpReplyCallback callback;
  {
    std::lock_guard<std::mutex> guard(lock);
    callback = callbacks[static_cast<std::size_t>(item.kind)];
  }
  if (!callback || !BeginCallback(item)) return;
  callback(status, with_body ? text : std::string(), item.user);
  EndCallback();
}

bool CHttpThread::State::BeginCallback(const HttpQueueItem& item) {
  std::lock_guard<std::mutex> guard(lock);
  if (!run || current_forgotten) return false;
  in_callback = true;
  in_callback_user = item.user;
  return true;
}

void CHttpThread::State::EndCallback() {
  std::lock_guard<std::mutex> guard(lock);
  in_callback = false;
  in_callback_user = nullptr;
  changed.notify_all();
}
