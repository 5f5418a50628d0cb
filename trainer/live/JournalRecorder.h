// SPDX-License-Identifier: GPL-3.0-or-later
// A playing the listening session judged, as the practice journal keeps it.
#pragma once

#include <chrono>
#include <string>

#include "trainer/journal/JournalRecords.h"
#include "trainer/live/ListeningSession.h"

// Hex SHA-256 of a score text: the key a score is kept under.
std::string ScoreKey(const std::string& text);

// `startedAt`: the wall-clock time at which the playing began.
JournalEntry JournalEntryOf(const JudgedPlaying& judged,
                            std::chrono::system_clock::time_point startedAt);

// As above, the start found from the program clock: `nowMs` is the program clock now.
JournalEntry JournalEntryOf(const JudgedPlaying& judged, int32_t nowMs);
