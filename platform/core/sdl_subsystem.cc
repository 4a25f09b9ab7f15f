/*
 * Runs SDL's subsystem start and stop calls under one shared mutex, a function-local static that
 * is built on first use.
 */
#include "platform/core/sdl_subsystem.h"

#include <SDL2/SDL.h>

#include <mutex>

namespace platform {

namespace {
std::mutex& sdl_lock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

bool start_sdl_subsystem(std::uint32_t flags) {
  std::lock_guard<std::mutex> g(sdl_lock());
  return SDL_InitSubSystem(flags) == 0;
}

void stop_sdl_subsystem(std::uint32_t flags) {
  std::lock_guard<std::mutex> g(sdl_lock());
  SDL_QuitSubSystem(flags);
}

}  // namespace platform
