// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/SoundBackends.h"

#include <memory>

#include "platform/MidiOut.h"
#include "platform/SynthSoundfont.h"
#include "platform/WaveOut.h"
#include "platform/sound/BuiltinSynthMidiOut.h"
#include "platform/sound/SdlSoundPlayback.h"
#include "platform/sound/WaveBackends.h"

namespace platform {
namespace {

// Beside the wave output (and its sound session, kept for the program's life).
struct RealBackends {
    BuiltinSynthMidiOut midi;
    SdlSoundPlayback sound;
};

std::unique_ptr<RealBackends>& Backends() {
    static std::unique_ptr<RealBackends> backends;
    return backends;
}

}  // namespace

void InstallRealSoundBackends() {
    auto& b = Backends();
    // A repeated call changes nothing; the holder is non-null exactly while the backends are
    // installed.
    if (b) return;
    InstallWaveBackends();
    b = std::make_unique<RealBackends>();
    InstallMidiOut(&b->midi);
    // The same object serves both the MIDI output and the soundfont service, so both must be
    // withdrawn before it is destroyed.
    InstallSynthSoundfont(&b->midi);
    InstallSoundPlayback(&b->sound);
}

int BuiltinOutputLatencyMs() {
    const SynthSettings defaults;
    int frames = defaults.periodFrames;
    int rate = defaults.sampleRate;
    if (auto& b = Backends(); b && b->midi.ObtainedSampleRate() > 0) {
        frames = b->midi.ObtainedPeriodFrames();
        rate = b->midi.ObtainedSampleRate();
    }
    // The 64-bit product cannot overflow, and the division rounds down: 512 frames at 44100 Hz
    // give 11 ms.
    return rate > 0 ? static_cast<int>(1000LL * frames / rate) : 0;
}

void UninstallRealSoundBackends() {
    auto& b = Backends();
    if (!b) return;
    // The services are withdrawn before the objects behind them are destroyed, so none is left
    // pointing at freed memory. The wave backends, installed first, go last.
    InstallMidiOut(nullptr);
    InstallSynthSoundfont(nullptr);
    InstallSoundPlayback(nullptr);
    b.reset();
    UninstallWaveBackends();
}

}  // namespace platform
