// Mutex kernel objects; a named one is also held across processes through
// an flock'ed lock file, which is how a second instance is refused.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>

#include "platform/core/folders.h"
#include "platform/core/objects.h"
#include "platform/core/sync.h"

using namespace platform::detail;

namespace {

std::mutex& names_lock() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<std::string, Mutex*>& named() {
  static auto* m = new std::map<std::string, Mutex*>;
  return *m;
}

std::string lock_file_for(const std::string& name) {
  std::string safe;
  for (char c : name) safe += (c == '/' || c == '\\') ? '_' : c;
  return platform::runtime_folder() + "/" + safe + ".lock";
}

// True when this process now holds the lock file.
bool take_lock_file(Mutex& m) {
  platform::create_folders(platform::runtime_folder());
  m.lock_fd = ::open(lock_file_for(m.name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (m.lock_fd < 0) return true;  // no lock file possible: do not refuse to run
  return ::flock(m.lock_fd, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

namespace platform::detail {
Mutex::~Mutex() {
  if (!name.empty()) {
    std::lock_guard<std::mutex> g(names_lock());
    auto it = named().find(name);
    if (it != named().end() && it->second == this) named().erase(it);
  }
  if (lock_fd >= 0) ::close(lock_fd);
}
}  // namespace platform::detail

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCSTR name) {
  Mutex* m = nullptr;
  bool exists = false;
  if (name && *name) {
    std::lock_guard<std::mutex> g(names_lock());
    auto it = named().find(name);
    int refs = it == named().end() ? 0 : it->second->refs.load();
    // Take a reference only while the object is still alive (refs > 0).
    while (refs > 0 && !it->second->refs.compare_exchange_weak(refs, refs + 1)) {
    }
    if (refs > 0) {
      m = it->second;
      exists = true;
    } else {
      m = new Mutex;
      m->name = name;
      exists = !take_lock_file(*m);
      named()[name] = m;
    }
  } else {
    m = new Mutex;
  }
  HANDLE h = to_handle(m);
  if (initial_owner && !exists) {
    std::lock_guard<std::mutex> g(kernel_lock());
    m->acquired_locked();
  }
  SetLastError(exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}
