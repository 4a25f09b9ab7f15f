// Basic Win32 types, constants and the last-error slot, as the system's code
// expects them. Handles and message parameters are pointer-sized.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using WCHAR = wchar_t;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using HANDLE = void*;
using HMODULE = void*;
using HINSTANCE = void*;
using FARPROC = void (*)();

#ifndef TRUE
// Guarded, since other libraries' headers may define the same macros.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Every bit set: as a timeout it means no limit, so the longest finite one is a millisecond less.
constexpr DWORD INFINITE = 0xFFFFFFFFu;
// Counts the terminator, which leaves 259 characters for the path itself.
constexpr DWORD MAX_PATH = 260;
// All bits set, and so different from null; a check for one does not catch the other. A pointer
// made from an integer cannot be constexpr, hence inline const.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// Error codes the system's code tests for.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
// Can accompany success: CreateMutexA returns a valid handle and sets this when the name exists.
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr DWORD ERROR_TIMEOUT = 1460;

// The calling thread's last error.
DWORD GetLastError();
// Sets the slot for the calling thread only, so a failure on one thread leaves another's error
// alone.
void SetLastError(DWORD code);
