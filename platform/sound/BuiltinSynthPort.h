// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One open port of the built-in synthesizer: its FluidSynth instance, its SDL output stream
// and the stream's callback, which renders each period, mixes in the samples given to
// PlaySamples and hands the period to the far-end tap. While the output has been silent for
// a while the stream is closed (see IdleKeeper); the synthesizer keeps its state meanwhile.
#include <SDL.h>
#include <fluidsynth.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/FarEndTap.h"
#include "platform/sound/BuiltinSynthMidiOut.h"
#include "platform/sound/IdleKeeper.h"
#include "platform/sound/TimedSynthRenderer.h"

namespace platform {

struct BuiltinSynthMidiOut::Port {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    double baseGain = 0.8;
    MidiOutCallback callback = nullptr;
    uintptr_t instance = 0;
    RenderObserver observer;
    std::unique_ptr<TimedSynthRenderer> renderer;
    std::atomic<int64_t> callbacks{0};
    std::atomic<int64_t> renderNs{0};
    // Where the rendered periods go for echo cancellation (null: nowhere). Every tap ever
    // attached stays alive until the port closes, so the audio thread never holds a freed one.
    std::atomic<FarEndTap*> tap{nullptr};
    // Samples to mix in (PlaySamples): handed over under pcmMutex, played by the audio thread.
    std::mutex pcmMutex;
    std::shared_ptr<const std::vector<float>> pcmNext;  // after a swap: the one played before
    bool pcmPending = false;
    std::shared_ptr<const std::vector<float>> pcmPlaying;  // audio thread only
    size_t pcmAt = 0;                                       // audio thread only
    std::atomic<int64_t> pcmStartFrame{-1};  // the output frame they began at (-1: not yet)
    std::mutex tapMutex;
    std::vector<std::shared_ptr<FarEndTap>> taps;

    // The output stream. While the output has been silent for idleFrames it is
    // closed (nothing renders, no stream stays open at the sound server) and the
    // next message opens it again; the synthesizer keeps its state meanwhile.
    SDL_AudioSpec spec{};  // as obtained, for opening again the same way
    std::atomic<SDL_AudioDeviceID> device{0};
    std::atomic<bool> suspended{false};
    std::atomic<bool> lost{false};  // could not be opened again
    std::atomic<bool> realTimeWanted{false};  // the output is paced by a device or a server
    std::atomic<bool> threadSetUp{false};     // the stream's thread has had its priority set
    std::atomic<bool> realTime{false};        // and got real-time priority
    std::mutex messageMutex;  // a message and the decision to close never interleave
    std::atomic<uint64_t> messages{0};
    std::atomic<uint64_t> renderedMessages{0};  // the last count a period was rendered after
    std::atomic<int64_t> silentFrames{0};
    int64_t idleFrames = 0;  // 0: never close
    IdleKeeper keeper;
    std::thread closer;  // the keeper's: closes a stream paused for idleness

    MidiOutHandle Handle() { return reinterpret_cast<MidiOutHandle>(this); }

    // The stream's callback: one period, stereo float.
    static void SDLCALL Render(void* self, Uint8* stream, int length);
    void MixSamples(float* out, int frames, int64_t first);
    void CountSilence(const float* out, int frames);
    bool OpenOutput(const SDL_AudioSpec& want, SDL_AudioSpec* got, int allowedChanges);
    void WantRealTime();

    void StartKeeper();
    // Called after each message was handed to the synthesizer.
    void WakeIfSuspended() { keeper.Wake(); }
    void Suspend();
    void Resume();
    // True when the output went away while open, or could not be opened again.
    bool Gone();

    ~Port();
};

}  // namespace platform
