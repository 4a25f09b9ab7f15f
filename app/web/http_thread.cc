#include "app/web/http_thread.h"

#include <algorithm>
#include <vector>

#include <log4cxx/logger.h>

#include "app/web/http_executor.h"
#include "common/format.h"
#include "platform/core/codepage.h"
#include "platform/core/thread.h"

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

void Trace(const HttpQueueItem& item, int status, std::size_t reply_length) {
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("main");
  if (!logger->isTraceEnabled()) return;
  LOG4CXX_TRACE(logger, zelbase::format("request : %d %s %s [%zu bytes] %s %d %d %s", item.mode, item.host.c_str(),
                                        PathWithoutQuery(item.path).c_str(), item.body.size(),
                                        OneLine(item.headers).c_str(), item.port, item.timeout, item.file.c_str()));
  LOG4CXX_TRACE(logger, zelbase::format("response : %d [%zu bytes]", status, reply_length));
}

}  // namespace

CHttpThread::CHttpThread() = default;

CHttpThread::~CHttpThread() {
  Stop();
  std::lock_guard<std::mutex> lock(lock_);
  queue_.clear();  // dropped without callbacks
}

bool CHttpThread::Start() {
  std::lock_guard<std::mutex> lock(lock_);
  if (thread_.joinable()) return false;
  run_ = true;
  thread_ = std::thread([this] { _Dispatch(); });
  return true;
}

void CHttpThread::Stop() {
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(lock_);
    run_ = false;
    if (current_job_) current_job_->Cancel();
    changed_.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) return;  // a callback cannot join its own thread
    worker = std::move(thread_);
  }
  if (worker.joinable()) worker.join();
}

bool CHttpThread::IsRunning() const {
  std::lock_guard<std::mutex> lock(lock_);
  return run_ && thread_.joinable();
}

int CHttpThread::PushRequest(int kind, void* user, int mode, const std::string& host, const std::string& path,
                             const std::string& body, const std::string& headers, int port, const std::string& file,
                             int timeout, HttpMapCallback map_callback) {
  HttpQueueItem item{kind, user, mode, host, path, body, headers, port, file, timeout, map_callback};
  std::lock_guard<std::mutex> lock(lock_);
  queue_.push_back(std::move(item));
  changed_.notify_all();
  return 1;
}

bool CHttpThread::PopRequest(HttpQueueItem& item) {
  std::lock_guard<std::mutex> lock(lock_);
  if (queue_.empty()) return false;
  item = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

void CHttpThread::SetCallback(int kind, HttpReplyCallback callback) {
  if (kind < 0 || kind >= kKinds) return;
  std::lock_guard<std::mutex> lock(lock_);
  callbacks_[static_cast<std::size_t>(kind)] = callback;
}

void CHttpThread::SetTimeout(int ms) {
  std::lock_guard<std::mutex> lock(lock_);
  timeout_ = ms;
}

void CHttpThread::SetTrace(bool on) {
  std::lock_guard<std::mutex> lock(lock_);
  trace_ = on;
}

int CHttpThread::GetTimeout() const {
  std::lock_guard<std::mutex> lock(lock_);
  return timeout_;
}

void CHttpThread::Forget(void* user) {
  std::unique_lock<std::mutex> lock(lock_);
  std::erase_if(queue_, [user](const HttpQueueItem& item) { return item.user == user; });
  if (current_user_ == user) current_forgotten_ = true;
  if (thread_.get_id() == std::this_thread::get_id()) return;  // called from the callback itself
  changed_.wait(lock, [&] { return !(in_callback_ && in_callback_user_ == user); });
}

void CHttpThread::_Dispatch() {
  platform::set_thread_name("http worker");
  for (;;) {
    HttpQueueItem item;
    {
      std::unique_lock<std::mutex> lock(lock_);
      changed_.wait(lock, [this] { return !run_ || !queue_.empty(); });
      if (!run_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    // A record without host or of an unknown kind is consumed silently.
    if (item.host.empty() || item.kind < 0 || item.kind >= kKinds) continue;
    _Run(item);
  }
}

void CHttpThread::_Run(const HttpQueueItem& item) {
  HttpJob job;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!run_) return;
    current_job_ = &job;
    current_user_ = item.user;
    current_forgotten_ = false;
  }
  CString out;
  const int status = HttpExecute(job, out, item.mode, item.host, item.path, item.body, item.headers, item.port,
                                 item.timeout, item.file);
  bool trace = false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    current_job_ = nullptr;
    trace = trace_;
  }
  const std::string text = ToAnsi(out);
  if (trace) Trace(item, status, text.size());
  _Reply(item, status, text, job);
  std::lock_guard<std::mutex> lock(lock_);
  current_user_ = nullptr;
}

void CHttpThread::_Reply(const HttpQueueItem& item, int status, const std::string& text, const HttpJob& job) {
  if (item.kind == kMapKind) {
    // Only a picture that arrived is handed over; the copy lives for the
    // callback only.
    if (status != 200 || text.empty() || !item.map_callback || job.raw_copy.empty()) return;
    std::vector<unsigned char> picture(job.raw_copy.begin(), job.raw_copy.end());
    if (!_BeginCallback(item)) return;
    item.map_callback(200, static_cast<int>(picture.size()), picture.data(), item.file, item.user);
    _EndCallback();
    return;
  }
  const bool with_body = status == 200 || (item.kind == kChannelKind && status == 302);
  HttpReplyCallback callback;
  {
    std::lock_guard<std::mutex> lock(lock_);
    callback = callbacks_[static_cast<std::size_t>(item.kind)];
  }
  if (!callback || !_BeginCallback(item)) return;
  callback(status, with_body ? text : std::string(), item.user);
  _EndCallback();
}

bool CHttpThread::_BeginCallback(const HttpQueueItem& item) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!run_ || current_forgotten_) return false;
  in_callback_ = true;
  in_callback_user_ = item.user;
  return true;
}

void CHttpThread::_EndCallback() {
  std::lock_guard<std::mutex> lock(lock_);
  in_callback_ = false;
  in_callback_user_ = nullptr;
  changed_.notify_all();
}
