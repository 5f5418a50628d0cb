// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "platform/fake/FakeClock.h"
#include "platform/fake/RecordingMidiOut.h"
#include "platform/fake/RecordingSoundPlayback.h"
#include "platform/fake/ScopedInstall.h"

// The clock, MIDI port and prompt player a trainer window runs on in tests, installed for as
// long as this lives. A window made after it goes before it.
struct TrainerFakes {
    explicit TrainerFakes(int32_t startMs = 0) : clock{startMs} {}

    platform::FakeClock clock;
    platform::RecordingMidiOut midi{1};
    platform::RecordingSoundPlayback sounds{&clock, 700};
    platform::ScopedClock scopedClock{clock};
    platform::ScopedMidiOut scopedMidi{midi};
    platform::ScopedSoundPlayback scopedSounds{sounds};
};
