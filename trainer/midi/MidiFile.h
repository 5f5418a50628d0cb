// SPDX-License-Identifier: GPL-3.0-or-later
// Standard MIDI File bytes for an event list: format 0, one track, 960 ticks per quarter note,
// no tempo event (so one millisecond is 1.92 ticks), note-on events with running status.
#pragma once

#include <cstdint>
#include <vector>

class EventList;

// Appends `value` as a variable-length quantity: seven bits a byte, most significant group
// first, bit 7 set on every byte but the last.
void AppendVariableLength(std::vector<uint8_t>& out, uint32_t value);

// Delta time in ticks for a gap in milliseconds (gap x 1.92, truncated; a negative gap is 0).
uint32_t MillisecondsToTicks(int64_t gapMs);

// The whole file for events[0 .. count): each key above 0 and up to 127 is a note-on at
// velocity 127; every other key (rests, phrase ends, and keys above 127, which have no MIDI
// data byte) is the silent pair 01 00 that only carries the time. The track grows as needed.
// An empty list gives a track holding only the end-of-track event.
std::vector<uint8_t> BuildMidiFileBytes(const EventList& events);
