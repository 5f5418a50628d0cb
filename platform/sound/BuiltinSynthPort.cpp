// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/BuiltinSynthPort.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/Clock.h"
#include "platform/Kernel.h"
#include "platform/sound/SoundIdentity.h"

namespace platform {
namespace {

// Silence is what nobody hears: a piano note that is never switched off keeps
// its voice for many seconds after it has faded below this.
constexpr float kSilentLevel = 1e-3f;  // -60 dBFS

// Above the MIDI sender's: the audio of a missed period is lost, a message is only late.
constexpr int kAudioPriority = 30;

}  // namespace

void SDLCALL BuiltinSynthMidiOut::Port::Render(void* self, Uint8* stream, int length) {
    const auto began = std::chrono::steady_clock::now();
    auto* port = static_cast<Port*>(self);
    // Each stream has a thread of its own: above ordinary work, where the system allows it,
    // so that a busy desktop does not leave the server without sound.
    if (!port->threadSetUp.exchange(true) && port->realTimeWanted.load()) {
        port->realTime.store(MakeThisThreadRealTime(kAudioPriority));
    }
    auto* out = reinterpret_cast<float*>(stream);
    const int frames = length / static_cast<int>(2 * sizeof(float));
    // FluidSynth locks its own state, so messages may arrive from the owner meanwhile.
    // The clock is read here, once per period: it ties this period's frames to it.
    const int64_t first = port->renderer->FramesRendered();
    port->renderer->Render(out, frames, ClockUs());
    const FrameClock line = port->renderer->PeriodTimeline();
    port->MixSamples(out, frames, first);
    if (FarEndTap* tap = port->tap.load(std::memory_order_acquire)) {
        tap->Write(first, line.ClockUsAt(first), line.usPerFrame, out, frames, 2);
    }
    if (port->observer) port->observer(out, frames);
    port->renderNs.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - began)
                                 .count(),
                             std::memory_order_relaxed);
    port->callbacks.fetch_add(1, std::memory_order_relaxed);
    port->CountSilence(out, frames);
}

void BuiltinSynthMidiOut::Port::MixSamples(float* out, int frames, int64_t first) {
    {
        std::lock_guard<std::mutex> lock(pcmMutex);  // never held for longer than a swap
        if (pcmPending) {
            // The one played before goes back to the owner's side, which frees it: the
            // audio thread neither allocates nor frees.
            pcmPlaying.swap(pcmNext);
            pcmPending = false;
            pcmAt = 0;
            pcmStartFrame.store(first);
        }
    }
    if (!pcmPlaying) return;
    const std::vector<float>& s = *pcmPlaying;
    for (int i = 0; i < frames && pcmAt < s.size(); ++i, ++pcmAt) {
        out[2 * i] += s[pcmAt];
        out[2 * i + 1] += s[pcmAt];
    }
}

void BuiltinSynthMidiOut::Port::CountSilence(const float* out, int frames) {
    float peak = 0.0f;
    for (int i = 0; i < 2 * frames; ++i) peak = std::max(peak, std::fabs(out[i]));
    const uint64_t m = messages.load();
    if (m != renderedMessages.load() || peak > kSilentLevel) {
        renderedMessages.store(m);
        silentFrames.store(0);
    } else {
        silentFrames.fetch_add(frames);
    }
}

bool BuiltinSynthMidiOut::Port::OpenOutput(const SDL_AudioSpec& want, SDL_AudioSpec* got,
                                           int allowedChanges) {
    SDL_AudioSpec w = want;
    w.callback = &Port::Render;
    w.userdata = this;
    const SDL_AudioDeviceID id = OpenNamedOutput(SynthStreamName().c_str(), w, got, allowedChanges);
    if (id == 0) return false;
    silentFrames.store(0);
    renderer->StreamOpened();
    threadSetUp.store(false);
    WantRealTime();
    device.store(id);
    SDL_PauseAudioDevice(id, 0);
    return true;
}

void BuiltinSynthMidiOut::Port::WantRealTime() {
    // Only an output that a device or a server paces: SDL's file and dummy outputs call back
    // as fast as they can, which a real-time thread must never do.
    const char* driver = SDL_GetCurrentAudioDriver();
    realTimeWanted.store(driver && std::strcmp(driver, "disk") != 0 &&
                         std::strcmp(driver, "dummy") != 0);
}

void BuiltinSynthMidiOut::Port::StartKeeper() {
    if (idleFrames <= 0) return;
    keeper.Start({[this] { return suspended.load(); },
                  [this] { return silentFrames.load() >= idleFrames; }, [this] { Suspend(); },
                  [this] { Resume(); }});
}

void BuiltinSynthMidiOut::Port::Suspend() {
    {
        std::lock_guard<std::mutex> lock(messageMutex);
        // A message since the last period, or one timed for later: not idle after all.
        if (messages.load() != renderedMessages.load() || renderer->HasPending()) return;
        // What still sounds has been below hearing for the whole idle time: end it
        // here rather than leave it to resume later.
        fluid_synth_all_sounds_off(synth, -1);
        // From here on every message asks for a wake.
        suspended.store(true);
    }
    const SDL_AudioDeviceID id = device.exchange(0);
    if (realTimeWanted.load()) {
        // Closing takes a few tens of milliseconds (SDL lets the stream drain); a playing that
        // starts meanwhile must not wait for it, or its first notes come late. Paused, the
        // stream's callback has returned and never runs again, so the stream opened next is
        // the only one rendering; the close itself goes on beside it.
        SDL_PauseAudioDevice(id, 1);
        if (closer.joinable()) closer.join();
        closer = std::thread([id] { SDL_CloseAudioDevice(id); });
    } else {
        // A file output is closed before the next one starts it afresh.
        SDL_CloseAudioDevice(id);  // joins the audio thread
    }
    // The synthesizer lets the ended voices go when it next renders: a short
    // block, unless a message has come meanwhile (its note starts on waking).
    std::lock_guard<std::mutex> lock(messageMutex);
    if (messages.load() == renderedMessages.load()) {
        float scratch[2 * 64];
        fluid_synth_write_float(synth, 64, scratch, 0, 2, scratch, 1, 2);
    }
}

void BuiltinSynthMidiOut::Port::Resume() {
    SDL_AudioSpec got{};
    if (!OpenOutput(spec, &got, 0)) {
        lost.store(true);
        return;
    }
    suspended.store(false);
}

bool BuiltinSynthMidiOut::Port::Gone() {
    if (lost.load()) return true;
    const SDL_AudioDeviceID id = device.load();
    if (id == 0 || suspended.load()) return false;
    // Closing for idleness also stops the device: only a stop while not suspended counts.
    return SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_STOPPED && !suspended.load();
}

BuiltinSynthMidiOut::Port::~Port() {
    keeper.Stop();
    if (closer.joinable()) closer.join();
    if (SDL_AudioDeviceID id = device.exchange(0)) SDL_CloseAudioDevice(id);  // joins the audio thread
    renderer.reset();
    if (synth) delete_fluid_synth(synth);
    if (settings) delete_fluid_settings(settings);
}

}  // namespace platform
