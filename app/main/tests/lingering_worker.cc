// Preloaded into the program by a test: starts, as the program loads, a
// worker of the kind a library starts for itself and never joins (Pango
// matches fonts on such threads): detached, not named, still running when
// the program exits. The worker writes its thread id to the file named by
// LINGERING_WORKER_MARK, then waits for the process's end; the program goes
// on loading once the worker runs.
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

sem_t g_running;

void* Linger(void*) {
  if (const char* mark = std::getenv("LINGERING_WORKER_MARK")) {
    if (std::FILE* f = std::fopen(mark, "w")) {
      std::fprintf(f, "%ld\n", static_cast<long>(::syscall(SYS_gettid)));
      std::fclose(f);
    }
  }
  sem_post(&g_running);
  for (;;) ::pause();
  return nullptr;
}

__attribute__((constructor)) void StartLingeringWorker() {
  sem_init(&g_running, 0, 0);
  pthread_t worker;
  if (pthread_create(&worker, nullptr, &Linger, nullptr) != 0) return;
  pthread_detach(worker);
  while (sem_wait(&g_running) != 0) {
  }
}

}  // namespace
