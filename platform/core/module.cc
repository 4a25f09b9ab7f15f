/*
 * Implements the Win32 module calls on dlopen, dlsym and dlclose, so an HMODULE here is the handle
 * dlopen returned. LoadLibraryA turns the name into its .so form and tries the candidate places in
 * turn. Each try goes through open_module, which records the loader's text for last_module_error.
 */
#include "platform/core/module.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform {

namespace {
// Kept per thread and overwritten only by a failed dlopen, so a later success leaves the older
// text in place.
thread_local std::string t_last_module_error;

std::string program_folder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return {};
  return folder_of(std::string(buf, static_cast<std::size_t>(n)));
}

bool file_exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void* open_module(const std::string& path) {
  // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL keeps
  // the module's symbols from resolving those of modules loaded later.
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    // dlerror clears its message when read, so it is fetched once, directly after the failure.
    const char* err = ::dlerror();
    t_last_module_error = err ? err : "unknown error";
  }
  return h;
}
}  // namespace

std::string module_file_name(const std::string& name) {
  if (name.size() >= 4) {
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
    if (ext == ".dll") return name.substr(0, name.size() - 4) + ".so";
  }
  return name;
}

std::string module_path_of(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  if (::realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

// "/opt/app/x.so" gives "/opt/app" and "/x.so" gives "/", as cutting at position 0 would leave an
// empty string.
std::string folder_of(const std::string& path) {
  auto pos = path.find_last_of('/');
  if (pos == std::string::npos) return ".";
  if (pos == 0) return "/";
  return path.substr(0, pos);
}

std::string last_module_error() { return t_last_module_error; }

}  // namespace platform

HMODULE LoadLibraryA(LPCSTR file) {
  if (!file || !*file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string name = platform::module_file_name(file);
  void* h = nullptr;
  if (name.find('/') != std::string::npos) {
    h = platform::open_module(name);
  } else {
    // The program's folder, then the current folder, then the system's search.
    for (const std::string& dir : {platform::program_folder(), std::string(".")}) {
      std::string candidate = dir + "/" + name;
      // Checking for the file first keeps a merely absent candidate from replacing the error text;
      // one that exists but fails to load does not end the search.
      if (!dir.empty() && platform::file_exists(candidate)) {
        h = platform::open_module(candidate);
        if (h) break;
      }
    }
    if (!h) h = platform::open_module(name);
  }
  if (!h) SetLastError(ERROR_MOD_NOT_FOUND);
  return h;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (!module || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* sym = ::dlsym(module, name);
  if (!sym) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

BOOL FreeLibrary(HMODULE module) {
  if (!module) return FALSE;
  return ::dlclose(module) == 0 ? TRUE : FALSE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  std::string path;
  if (!module) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n > 0) path.assign(buf, static_cast<std::size_t>(n));
  } else {
    // The link map of a loaded module names its file.
    struct link_map* map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) path = map->l_name;
  }
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  // size is at least 1 here, so size - 1 cannot wrap. A 10-character path with size 5 copies 4
  // characters, returns 4 and sets ERROR_INSUFFICIENT_BUFFER.
  std::size_t n = std::min<std::size_t>(path.size(), size - 1);
  std::memcpy(buffer, path.data(), n);
  buffer[n] = '\0';
  if (n < path.size()) SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return static_cast<DWORD>(n);
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof(buf))) return 0;
  std::size_t len = std::strlen(buf);
  // Too small a buffer gets the size needed with the terminator, success the length without it:
  // for "/tmp", size 4 returns 5 and size 5 returns 4.
  if (!buffer || size <= len) return static_cast<DWORD>(len + 1);
  std::memcpy(buffer, buf, len + 1);
  return static_cast<DWORD>(len);
}

BOOL SetCurrentDirectoryA(LPCSTR path) { return path && ::chdir(path) == 0 ? TRUE : FALSE; }
