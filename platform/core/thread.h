// Threads behind HANDLEs: the handle is signalled when the thread ends and
// holds its exit code. Threads are never terminated by force.
#pragma once

#include <functional>
#include <vector>

#include "platform/core/sync.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);
constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD CREATE_SUSPENDED = 0x4;

// CREATE_SUSPENDED holds the thread until ResumeThread.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attrs, std::size_t stack, LPTHREAD_START_ROUTINE fn, LPVOID param,
                    DWORD flags, DWORD* thread_id);
std::uintptr_t _beginthreadex(void* security, unsigned stack, unsigned (*fn)(void*), void* param, unsigned flags,
                              unsigned* thread_id);
DWORD ResumeThread(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, DWORD* code);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

namespace platform {

// Runs fn on the calling thread when it ends (threads of this layer and
// plain std::threads alike), in reverse order of registration. The window
// manager uses it to destroy a thread's windows.
void on_thread_exit(std::function<void()> fn);

// Names the calling thread for debuggers and logs (15 characters kept),
// and counts it among the program's own threads.
void set_thread_name(const char* name);

// The kernel ids of the program's own threads still running: the threads
// this layer started and those that named themselves through it. Workers
// that libraries start for themselves (GLib's main loop and D-Bus threads,
// Pango's font matching) are not among them.
std::vector<long> own_thread_ids();

}  // namespace platform
