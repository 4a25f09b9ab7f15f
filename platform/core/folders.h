// Special folders (XDG base directories), the framework's registry key as an
// ini file, and small file-system helpers.
#pragma once

#include <string>

#include "platform/core/win32_types.h"

constexpr int CSIDL_PERSONAL = 0x05;
constexpr int CSIDL_APPDATA = 0x1a;
constexpr int CSIDL_LOCAL_APPDATA = 0x1c;

// buffer holds MAX_PATH characters. CSIDL_APPDATA: $XDG_CONFIG_HOME (or
// ~/.config); CSIDL_LOCAL_APPDATA: $XDG_DATA_HOME (or ~/.local/share);
// CSIDL_PERSONAL: the home folder.
BOOL SHGetSpecialFolderPathA(void* owner, LPSTR buffer, int csidl, BOOL create);
DWORD GetTempPathA(DWORD size, LPSTR buffer);
BOOL PathFileExistsA(LPCSTR path);
BOOL CreateDirectoryA(LPCSTR path, void* security_attributes);

namespace platform {

std::string app_data_folder();        // CSIDL_APPDATA
std::string local_app_data_folder();  // CSIDL_LOCAL_APPDATA
std::string runtime_folder();         // $XDG_RUNTIME_DIR, or the local data folder
// The ini file that stands in for the registry key of an application:
// <app data>/<key>/<app>.ini.
std::string registry_ini_path(const std::string& key, const std::string& app);
// Creates the folder and its parents; true when it exists afterwards.
bool create_folders(const std::string& path);

}  // namespace platform
