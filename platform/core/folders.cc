#include "platform/core/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

static std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}
static std::string home() { return env_or("HOME", "/tmp"); }

std::string app_data_folder() { return env_or("XDG_CONFIG_HOME", home() + "/.config"); }
std::string local_app_data_folder() { return env_or("XDG_DATA_HOME", home() + "/.local/share"); }
std::string runtime_folder() { return env_or("XDG_RUNTIME_DIR", local_app_data_folder()); }

std::string registry_ini_path(const std::string& key, const std::string& app) {
  return app_data_folder() + "/" + key + "/" + app + ".ini";
}

bool create_folders(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform

namespace {
BOOL copy_path(const std::string& path, LPSTR buffer, std::size_t size) {
  if (!buffer || path.size() + 1 > size) return FALSE;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return TRUE;
}
}  // namespace

BOOL SHGetSpecialFolderPathA(void*, LPSTR buffer, int csidl, BOOL create) {
  std::string path;
  switch (csidl) {
    case CSIDL_APPDATA:
      path = platform::app_data_folder();
      break;
    case CSIDL_LOCAL_APPDATA:
      path = platform::local_app_data_folder();
      break;
    case CSIDL_PERSONAL:
      path = platform::home();
      break;
    default:
      return FALSE;
  }
  if (create && !platform::create_folders(path)) return FALSE;
  return copy_path(path, buffer, MAX_PATH);
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  std::string path = platform::env_or("TMPDIR", "/tmp") + "/";
  if (!buffer || size < path.size() + 1) return static_cast<DWORD>(path.size() + 1);
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

BOOL PathFileExistsA(LPCSTR path) { return path && ::access(path, F_OK) == 0 ? TRUE : FALSE; }

BOOL CreateDirectoryA(LPCSTR path, void*) {
  if (!path) return FALSE;
  if (::mkdir(path, 0755) == 0) return TRUE;
  SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : ERROR_PATH_NOT_FOUND);
  return FALSE;
}
