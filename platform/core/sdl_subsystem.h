// SDL's subsystems are started and stopped from several of our libraries
// (audio output, capture listing, the display thread) on whatever thread
// first needs them. SDL_InitSubSystem and SDL_QuitSubSystem keep unguarded
// process-wide counts, so every call goes through here, one at a time.
#pragma once

#include <cstdint>

namespace platform {

// SDL_InitSubSystem(flags) under the process-wide SDL lock; true on success.
// Each successful start is matched by one stop_sdl_subsystem.
bool start_sdl_subsystem(std::uint32_t flags);
void stop_sdl_subsystem(std::uint32_t flags);

}  // namespace platform
