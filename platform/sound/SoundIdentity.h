// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the program's sound streams are named for the desktop's volume mixer: the
// application's name and icon, and for each stream what it plays.
#include <SDL.h>

#include <string>

namespace platform {

// Stream names, by what they play.
inline constexpr char kSynthStreamName[] = "内置合成器";
inline constexpr char kPromptStreamName[] = "提示音";
inline constexpr char kListenStreamName[] = "试听声音";

// Call once at the very start of main, before any other thread exists (it sets
// environment variables that the sound server's client library reads: the icon,
// the role, and how much sound the server keeps queued).
void SetSoundIdentity(const std::string& appName, const std::string& iconName);
std::string SoundAppName();
std::string SoundIconName();

// SDL_OpenAudioDevice on the default output, with the stream named `streamName`.
// SDL takes the name from a process-wide hint, so opens are serialised here.
SDL_AudioDeviceID OpenNamedOutput(const char* streamName, const SDL_AudioSpec& want,
                                  SDL_AudioSpec* got, int allowedChanges);

}  // namespace platform
