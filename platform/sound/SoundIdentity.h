// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the program's sound streams are named for the desktop's volume mixer: the
// application's name and icon, and for each stream what it plays. The program gives them.
#include <SDL.h>

#include <string>

namespace platform {

// Stream names, by what they play (empty: the sound library's default name).
struct StreamNames {
    std::string synth;   // the built-in synthesizer
    std::string prompt;  // sound files played whole (the prompt sound)
    std::string listen;  // the wave output
    std::string microphone;  // the recording stream of the microphone
};

// Call once at the very start of main, before any other thread exists (it sets
// environment variables that the sound server's client library reads: the icon,
// the role, and how much sound the server keeps queued). The name and role reach SDL when
// the next device opens (below), so this loads no sound library.
void SetSoundIdentity(const std::string& appName, const std::string& iconName);
std::string SoundAppName();
std::string SoundIconName();
void SetStreamNames(StreamNames names);
std::string SynthStreamName();
std::string PromptStreamName();
std::string ListenStreamName();
std::string MicrophoneStreamName();

// SDL_OpenAudioDevice on the default output, with the stream named `streamName`.
// SDL takes the name from a process-wide hint, so opens are serialised here.
SDL_AudioDeviceID OpenNamedOutput(const char* streamName, const SDL_AudioSpec& want,
                                  SDL_AudioSpec* got, int allowedChanges);
// SDL_OpenAudioDevice on the capture device `device` (null: the default), with the stream
// named `streamName` and given the role of a recording ("production"), not the music role of
// the outputs.
SDL_AudioDeviceID OpenNamedCapture(const char* device, const char* streamName,
                                   const SDL_AudioSpec& want, SDL_AudioSpec* got);

}  // namespace platform
