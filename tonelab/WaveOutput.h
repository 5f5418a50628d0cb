// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Blocking playback of one buffer of 16-bit mono samples at 44100 Hz on the
// preferred wave output: the device is opened for each call and closed before
// the call returns, once the whole buffer has been played.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Kernel.h"
#include "platform/WaveOut.h"

// Signalled by the device callback when a buffer has been played. Created by the
// first PlaySamples and kept for the rest of the process.
extern platform::AutoResetEvent* PlayDoneEvent;

// Plays count samples and returns when they have been played; always 0. When the
// output cannot be opened or written, returns at once without playing (see
// LastPlaybackFailed). Not re-entrant: one thread plays at a time.
int PlaySamples(const int16_t* samples, std::size_t count);

// The device callback: signals PlayDoneEvent on "done" and does nothing else.
void WaveOutDone(platform::WaveOutHandle device, uint32_t message, uintptr_t instance,
                 uintptr_t param1, uintptr_t param2);

// Whether the last PlaySamples played nothing, and why (the output's own words).
bool LastPlaybackFailed();
std::string LastPlaybackError();
