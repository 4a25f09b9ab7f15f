// PlaySound for WAV files over SDL2: one sound at a time for the process;
// a new sound stops the one playing, a null name stops it.
#pragma once

#include "platform/core/win32_types.h"

constexpr DWORD SND_SYNC = 0x0000;
constexpr DWORD SND_ASYNC = 0x0001;
constexpr DWORD SND_NODEFAULT = 0x0002;
constexpr DWORD SND_MEMORY = 0x0004;
constexpr DWORD SND_LOOP = 0x0008;
constexpr DWORD SND_NOSTOP = 0x0010;
constexpr DWORD SND_PURGE = 0x0040;
constexpr DWORD SND_ALIAS = 0x00010000;
constexpr DWORD SND_FILENAME = 0x00020000;
constexpr DWORD SND_RESOURCE = 0x00040004;

// Plays a WAV file (SND_FILENAME, or a bare name), synchronously or not.
// Resources, aliases and memory images are not played here: FALSE.
BOOL PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags);
BOOL sndPlaySoundA(LPCSTR sound, UINT flags);

namespace platform::audio {
// Stops the sound playing and joins every thread that PlaySound started,
// so that its device is closed when this returns. For the process's close,
// once nothing asks for sounds any more; a later PlaySound still plays.
void end_sounds();
}  // namespace platform::audio
