// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/SoundIdentity.h"

#include <cstdlib>
#include <mutex>
#include <utility>

namespace platform {
namespace {

constexpr char kServerLatencyMs[] = "60";

std::mutex& IdentityMutex() {
    static std::mutex m;
    return m;
}
std::string& AppName() {
    static std::string name;
    return name;
}
std::string& IconName() {
    static std::string name;
    return name;
}
StreamNames& Streams() {
    static StreamNames names;
    return names;
}
// The application's name and the role reach SDL as hints when the next device opens, not
// when they are given: setting a hint would load SDL at the program's start.
bool& HintsPending() {
    static bool pending = false;
    return pending;
}

}  // namespace

void SetSoundIdentity(const std::string& appName, const std::string& iconName) {
    {
        std::lock_guard<std::mutex> lock(IdentityMutex());
        AppName() = appName;
        IconName() = iconName;
        HintsPending() = true;
    }
    // SDL's PulseAudio output has no hint for the icon or the role; the client
    // library takes extra properties from PULSE_PROP. Keep what the user set.
    static const std::string users = [] {
        const char* own = std::getenv("PULSE_PROP");
        return std::string(own ? own : "");
    }();
    std::string props = "application.icon_name='" + iconName + "' media.role=music";
    if (!users.empty()) props = users + " " + props;
    setenv("PULSE_PROP", props.c_str(), 1);
    // SDL's own PipeWire backend reads neither PULSE_PROP nor an icon hint; its client takes
    // extra properties from PIPEWIRE_PROPS (left alone when the user set it).
    static const bool usersPipeWire = std::getenv("PIPEWIRE_PROPS") != nullptr;
    if (!usersPipeWire) {
        setenv("PIPEWIRE_PROPS", ("{ application.icon_name = \"" + iconName + "\" }").c_str(), 1);
    }
    // SDL asks a PulseAudio server to hold only one period (12 ms for the
    // synthesizer): on a busy machine the stream runs dry and notes stutter and
    // slip. Ask the client library for more, unless the user chose; it applies to
    // every stream of the program (the one-shot sounds' own 50 ms included).
    setenv("PULSE_LATENCY_MSEC", kServerLatencyMs, 0);
}

std::string SoundAppName() {
    std::lock_guard<std::mutex> lock(IdentityMutex());
    return AppName();
}

std::string SoundIconName() {
    std::lock_guard<std::mutex> lock(IdentityMutex());
    return IconName();
}

void SetStreamNames(StreamNames names) {
    std::lock_guard<std::mutex> lock(IdentityMutex());
    Streams() = std::move(names);
}

std::string SynthStreamName() {
    std::lock_guard<std::mutex> lock(IdentityMutex());
    return Streams().synth;
}

std::string PromptStreamName() {
    std::lock_guard<std::mutex> lock(IdentityMutex());
    return Streams().prompt;
}

std::string ListenStreamName() {
    std::lock_guard<std::mutex> lock(IdentityMutex());
    return Streams().listen;
}

std::string MicrophoneStreamName() {
    std::lock_guard<std::mutex> lock(IdentityMutex());
    return Streams().microphone;
}

namespace {
// SDL reads the stream's name and role from process-wide hints when a device opens.
std::mutex& OpenMutex() {
    static std::mutex m;
    return m;
}

// The identity's hints, once after each SetSoundIdentity; the caller holds OpenMutex.
void ApplyIdentityHints() {
    std::string appName;
    {
        std::lock_guard<std::mutex> lock(IdentityMutex());
        if (!HintsPending()) return;
        HintsPending() = false;
        appName = AppName();
    }
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, appName.c_str());
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "Music");
}
}  // namespace

SDL_AudioDeviceID OpenNamedOutput(const char* streamName, const SDL_AudioSpec& want,
                                  SDL_AudioSpec* got, int allowedChanges) {
    std::lock_guard<std::mutex> lock(OpenMutex());
    ApplyIdentityHints();
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, streamName);
    return SDL_OpenAudioDevice(nullptr, 0, &want, got, allowedChanges);
}

SDL_AudioDeviceID OpenNamedCapture(const char* device, const char* streamName,
                                   const SDL_AudioSpec& want, SDL_AudioSpec* got) {
    std::lock_guard<std::mutex> lock(OpenMutex());
    ApplyIdentityHints();
    // Without a name of its own the stream would carry the last output's name.
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, streamName);
    const char* role = SDL_GetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE);
    const std::string outputRole = role ? role : "";
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "production");
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(device, 1, &want, got, 0);
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, role ? outputRole.c_str() : nullptr);
    return id;
}

}  // namespace platform
