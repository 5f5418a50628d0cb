// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Loading the built-in synthesizer: FluidSynth's settings and a soundfont for one sample rate,
// on the caller's thread or ahead of time on a worker (PreloadBuiltinSynth).
#include <fluidsynth.h>

#include <memory>
#include <string>

#include "platform/MidiOut.h"
#include "platform/sound/BuiltinSynthMidiOut.h"

namespace platform {

// A synthesizer with its soundfont loaded, for one sample rate.
struct LoadedSynth {
    std::string soundfont;
    SynthSettings config;
    int rate = 0;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    double baseGain = 0.8;
    MidiResult error = kMidiOk;
    std::string reason;  // FluidSynth's words when the soundfont did not load

    LoadedSynth() = default;
    LoadedSynth(const LoadedSynth&) = delete;
    LoadedSynth& operator=(const LoadedSynth&) = delete;
    ~LoadedSynth() {
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
    bool Fits(const std::string& font, const SynthSettings& c, int r) const {
        return soundfont == font && rate == r && config.polyphony == c.polyphony &&
               config.dynamicSampleLoading == c.dynamicSampleLoading;
    }
};

// FluidSynth prints its messages to the terminal; the service reports through codes, and
// keeps an error's text for the reason it gives.
void QuietFluidLog();

// Loads on the calling thread; the result's error says whether it worked.
std::unique_ptr<LoadedSynth> LoadSynth(const std::string& soundfont, const SynthSettings& config,
                                       int rate);

// The synthesizer PreloadBuiltinSynth loaded, if it fits, waiting for it if it is still
// loading; null otherwise (the caller loads one itself).
std::unique_ptr<LoadedSynth> TakePreloaded(const std::string& soundfont,
                                           const SynthSettings& config, int rate);

}  // namespace platform
