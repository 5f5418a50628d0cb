// SPDX-License-Identifier: GPL-3.0-or-later
// SDL2's audio, opened when the first sound device or sound file is.
#include <SDL.h>

#include "platform/LazyLibrary.h"

namespace {
// Lets the program call SDL2's audio functions, and the few general ones they need, under their
// usual names through one library object. The audio subsystem is initialised before a device is
// opened, and each successful initialisation is paired with a quit. A newly opened device is
// paused, so its callback starts only after SDL_PauseAudioDevice with 0. Locking the device keeps
// the callback from running while shared data changes. A loaded WAV buffer is given back with
// SDL_FreeWAV, and a nonzero freesrc makes the loader close its source.
platform::LazyLibrary sdl{KIT_SDL2_SONAME};
}  // namespace

// clang-format off
KIT_LAZY(sdl, int, SDL_InitSubSystem, (Uint32 flags), (flags))
KIT_LAZY(sdl, void, SDL_QuitSubSystem, (Uint32 flags), (flags))
KIT_LAZY(sdl, Uint32, SDL_WasInit, (Uint32 flags), (flags))
KIT_LAZY(sdl, const char*, SDL_GetError, (void), ())
KIT_LAZY(sdl, SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value))
KIT_LAZY(sdl, const char*, SDL_GetHint, (const char* name), (name))
KIT_LAZY(sdl, void, SDL_Delay, (Uint32 ms), (ms))

KIT_LAZY(sdl, const char*, SDL_GetCurrentAudioDriver, (void), ())
KIT_LAZY(sdl, int, SDL_GetNumAudioDevices, (int iscapture), (iscapture))
KIT_LAZY(sdl, const char*, SDL_GetAudioDeviceName, (int index, int iscapture), (index, iscapture))
KIT_LAZY(sdl, SDL_AudioDeviceID, SDL_OpenAudioDevice,
         (const char* device, int iscapture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
          int allowed_changes),
         (device, iscapture, desired, obtained, allowed_changes))
KIT_LAZY(sdl, SDL_AudioStatus, SDL_GetAudioDeviceStatus, (SDL_AudioDeviceID dev), (dev))
KIT_LAZY(sdl, void, SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause_on), (dev, pause_on))
KIT_LAZY(sdl, void, SDL_LockAudioDevice, (SDL_AudioDeviceID dev), (dev))
KIT_LAZY(sdl, void, SDL_UnlockAudioDevice, (SDL_AudioDeviceID dev), (dev))
KIT_LAZY(sdl, void, SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev))

KIT_LAZY(sdl, SDL_RWops*, SDL_RWFromFile, (const char* file, const char* mode), (file, mode))
KIT_LAZY(sdl, SDL_AudioSpec*, SDL_LoadWAV_RW,
         (SDL_RWops* src, int freesrc, SDL_AudioSpec* spec, Uint8** audio_buf, Uint32* audio_len),
         (src, freesrc, spec, audio_buf, audio_len))
KIT_LAZY(sdl, void, SDL_FreeWAV, (Uint8* audio_buf), (audio_buf))
// clang-format on
