/*
 * Runs each started thread through fixed stages: record its ids, wait until not suspended, run the
 * body, run the exit hooks, then store the exit code and signal the handle. The Thread object is
 * shared by the handle and the running thread through reference counts, and its state changes
 * under kernel_lock. Per-thread hooks and marks live in thread-local objects, so threads started
 * elsewhere are cleaned up too.
 */
#include "platform/core/thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/objects.h"

using namespace platform::detail;

namespace {

// Runs the registered exit hooks when the thread ends, for threads of this
// layer (explicitly, before the handle is signalled) and any other thread
// (from the thread-local destructor).
struct ExitHooks {
  std::vector<std::function<void()>> fns;
  // Takes each hook off the list before calling it, so a hook may register another, which then
  // runs in the same loop. The last registered runs first.
  void run() {
    while (!fns.empty()) {
      auto fn = std::move(fns.back());
      fns.pop_back();
      fn();
    }
  }
  ~ExitHooks() { run(); }
};
thread_local ExitHooks t_exit_hooks;

// The program's own threads, by kernel id. A thread enters when the layer
// starts it or it names itself, and leaves as it ends (the thread-local
// destructor). Never destroyed: it is read at exit, after static objects
// may be gone.
struct OwnThreads {
  std::mutex m;
  std::vector<long> ids;
};
OwnThreads& own_threads() {
  static auto* own = new OwnThreads;
  return *own;
}

// Puts the thread's kernel id in the shared list at most once, however often mark is called; an id
// of 0 means it is not listed.
struct OwnThreadMark {
  long id = 0;
  void mark() {
    if (id != 0) return;
    id = static_cast<long>(::syscall(SYS_gettid));
    OwnThreads& own = own_threads();
    std::lock_guard<std::mutex> g(own.m);
    own.ids.push_back(id);
  }
  ~OwnThreadMark() {
    if (id == 0) return;
    OwnThreads& own = own_threads();
    std::lock_guard<std::mutex> g(own.m);
    own.ids.erase(std::remove(own.ids.begin(), own.ids.end(), id), own.ids.end());
  }
};
thread_local OwnThreadMark t_own_thread;

// Source of the ids given out by GetCurrentThreadId and CreateThread; they are not kernel ids. 0
// is left to mean none yet.
std::atomic<DWORD> g_next_thread_id{1};
thread_local DWORD t_thread_id = 0;

// Builds the object with one reference for the returned handle and one for the thread. The second
// is added before the thread starts, as a short body could otherwise end and free the object
// first.
HANDLE start_thread(std::function<DWORD()> body, DWORD flags, DWORD* thread_id) {
  auto* t = new Thread;
  t->id = g_next_thread_id.fetch_add(1);
  t->suspended = (flags & CREATE_SUSPENDED) != 0;
  HANDLE h = to_handle(t);
  add_ref(t);  // the thread's own reference, dropped when it ends
  if (thread_id) *thread_id = t->id;
  try {
    std::thread([t, body = std::move(body)] {
      t_own_thread.mark();
      t_thread_id = t->id;
      {
        std::unique_lock<std::mutex> lock(kernel_lock());
        // ResumeThread clears the flag under the same lock, so a resume that comes before this
        // wait is not lost.
        t->resume_cv.wait(lock, [t] { return !t->suspended; });
      }
      DWORD code = body();
      // Must come before end_locked, so that a waiter woken by the handle finds the hooks' work
      // done.
      t_exit_hooks.run();
      {
        std::lock_guard<std::mutex> g(kernel_lock());
        t->end_locked(code);
      }
      release(t);
    }).detach();
  } catch (const std::system_error&) {
    // No thread was started, so both references are dropped here.
    release(t);
    release(t);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return h;
}

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, std::size_t, LPTHREAD_START_ROUTINE fn, LPVOID param, DWORD flags,
                    DWORD* thread_id) {
  if (!fn) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return start_thread([fn, param] { return fn(param); }, flags, thread_id);
}

std::uintptr_t _beginthreadex(void*, unsigned, unsigned (*fn)(void*), void* param, unsigned flags,
                              unsigned* thread_id) {
  if (!fn) return 0;
  DWORD id = 0;
  HANDLE h = start_thread([fn, param] { return static_cast<DWORD>(fn(param)); }, flags, &id);
  if (thread_id) *thread_id = id;
  return reinterpret_cast<std::uintptr_t>(h);
}

DWORD ResumeThread(HANDLE thread) {
  KernelObject* obj = from_handle(thread);
  Thread* t = obj ? as<Thread>(obj) : nullptr;
  // The result for a handle that is not a thread. Otherwise it is 1 for a thread still held and 0
  // for one already let go.
  DWORD previous = static_cast<DWORD>(-1);
  if (t) {
    std::lock_guard<std::mutex> g(kernel_lock());
    previous = t->suspended ? 1 : 0;
    t->suspended = false;
    t->resume_cv.notify_all();
  }
  if (obj) release(obj);
  return previous;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* code) {
  KernelObject* obj = from_handle(thread);
  Thread* t = obj ? as<Thread>(obj) : nullptr;
  if (t && code) {
    std::lock_guard<std::mutex> g(kernel_lock());
    *code = t->exit_code_locked();
  }
  if (obj) release(obj);
  return t ? TRUE : FALSE;
}

DWORD GetCurrentThreadId() {
  // A thread not started by this layer gets its id on its first call.
  if (t_thread_id == 0) t_thread_id = g_next_thread_id.fetch_add(1);
  return t_thread_id;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

namespace platform {

void on_thread_exit(std::function<void()> fn) { t_exit_hooks.fns.push_back(std::move(fn)); }

void set_thread_name(const char* name) {
  char buf[16] = {};
  // Linux allows 16 bytes with the terminator, so the last one stays zero. A null name gives an
  // empty one.
  for (int i = 0; i < 15 && name && name[i]; ++i) buf[i] = name[i];
  pthread_setname_np(pthread_self(), buf);
  t_own_thread.mark();
}

std::vector<long> own_thread_ids() {
  OwnThreads& own = own_threads();
  std::lock_guard<std::mutex> g(own.m);
  // Copied under the lock, so threads may come and go while the caller reads its list.
  return own.ids;
}

}  // namespace platform
