// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Installs a backend for the lifetime of a scope and restores the default after,
// so a failing test never leaves its fake installed for the next one.
#include "platform/Clock.h"
#include "platform/Microphone.h"
#include "platform/MidiOut.h"
#include "platform/SynthSoundfont.h"
#include "platform/WaveOut.h"

namespace platform {

template <typename Service, void (*Install)(Service*)>
class ScopedBackend {
  public:
    explicit ScopedBackend(Service& service) { Install(&service); }
    ~ScopedBackend() { Install(nullptr); }
    ScopedBackend(const ScopedBackend&) = delete;
    ScopedBackend& operator=(const ScopedBackend&) = delete;
};

using ScopedClock = ScopedBackend<ClockBackend, &InstallClock>;
using ScopedMidiOut = ScopedBackend<MidiOutService, &InstallMidiOut>;
using ScopedWaveOut = ScopedBackend<WaveOutService, &InstallWaveOut>;
using ScopedSoundPlayback = ScopedBackend<SoundPlaybackService, &InstallSoundPlayback>;
using ScopedMicrophone = ScopedBackend<MicrophoneService, &InstallMicrophone>;
using ScopedSynthSoundfont = ScopedBackend<SynthSoundfontService, &InstallSynthSoundfont>;

}  // namespace platform
