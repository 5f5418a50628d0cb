// SPDX-License-Identifier: GPL-3.0-or-later
// The time-ordered list of note events that the trainer plays, and how it is built from a
// compiled score.
#pragma once

#include <cstdint>
#include <memory>

#include "trainer/notation/ZeroedBlock.h"

struct Score;

// One scheduled note: a MIDI key (0 or less is silent) and a start time in milliseconds from
// the start of the list.
struct NoteEvent {
    int32_t key = 0;
    int32_t time = 0;
};

// A fixed store of events in non-decreasing time order (equal times in insertion order), with a
// play cursor. The storage is allocated once, zeroed by the system, and never grows.
class EventList final {
  public:
    static constexpr int32_t Capacity = 60000;

    EventList();
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    // Inserts after every event whose time is not later. A full list keeps its events and drops
    // the new one (returns false): nothing is ever written past the storage.
    bool InsertByTime(NoteEvent event);
    // cursor <- 0, elapsed <- 0.
    void Rewind();

    ZeroedArray<NoteEvent> items;
    int32_t capacity = Capacity;
    int32_t count = 0;
    int32_t cursor = 0;
    int32_t elapsed = 0;  // list time reached at the last tick, in milliseconds
};

// Length of one beat in milliseconds: 60000 / tempo, truncated (0 for a tempo of 0 or less,
// which no compiled phrase has).
int MsPerBeat(int tempo);

// A millisecond value truncated toward zero to 32 bits; values beyond the range saturate.
int32_t TruncateToMilliseconds(double ms);

// Rebuilds `events` from one phrase (all noteCount + 1 entries, the end entry included), as if
// each entry were inserted with InsertByTime in order: count <- 0 first. The caller checks the
// index and handles cursor and elapsed.
void BuildPhraseEvents(const Score& score, int phraseIndex, EventList& events);

// Rebuilds `events` from every phrase laid end to end, each phrase starting where the previous
// one ended (fractions of a millisecond carried on). The caller handles the timer, the mode
// and the rewind.
void BuildPlayAllEvents(const Score& score, EventList& events);
