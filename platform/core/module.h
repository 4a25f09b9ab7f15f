// Loading modules by file name. A name "X.dll" loads "X.so"; a bare name is
// looked for in the program's folder, then the current folder, then by the
// system's rules. Paths use '/' here.
#pragma once

#include <string>

#include "platform/core/win32_types.h"

HMODULE LoadLibraryA(LPCSTR file);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
// module null: the program's own file. Returns the length copied (cut to
// size - 1 and terminated), 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);

namespace platform {

// "X.dll" -> "X.so" (case of the extension ignored); other names unchanged.
std::string module_file_name(const std::string& name);
// Full path of the module file that holds this address (a function or
// variable of the caller's own module), empty when unknown.
std::string module_path_of(const void* address);
// Folder part of a path, without the trailing '/'; "." when there is none.
std::string folder_of(const std::string& path);
// The text of the last module loading error, for logs.
std::string last_module_error();

}  // namespace platform
