// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How FluidSynth reads a soundfont file: through a buffer of our own instead of stdio's.
// A soundfont's preset data is read two and four bytes at a time (some 70 000 reads for
// FluidR3_GM), and each stdio read takes the stream's lock once the program has threads.
#include <fluidsynth.h>

namespace platform {

// Gives the synthesizer a soundfont loader that reads through SoundfontReader's callbacks.
// Call before the synthesizer's first soundfont load. Files the loader cannot take (not a
// SoundFont 2 file) go on to the synthesizer's own loaders.
void AddBufferedSoundfontLoader(fluid_synth_t* synth, fluid_settings_t* settings);

// The callbacks, in FluidSynth's terms: fread's count bytes exactly or FLUID_FAILED, fseek
// as stdio's (a place past the end is allowed; reading there fails).
void* SoundfontOpen(const char* path);
int SoundfontRead(void* buffer, fluid_long_long_t count, void* handle);
int SoundfontSeek(void* handle, fluid_long_long_t offset, int origin);
fluid_long_long_t SoundfontTell(void* handle);
int SoundfontClose(void* handle);

}  // namespace platform
