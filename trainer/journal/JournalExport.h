// SPDX-License-Identifier: GPL-3.0-or-later
// The journal's playings for a teacher's spreadsheet or another program: CSV (RFC 4180, one
// line per note, the playing's columns repeated; a playing without notes has one line with the
// note's columns empty) and JSON (the playings with their notes nested). Numbers are written
// so that they read back exactly. The voice ranges kept go apart, in the same two forms: they
// belong to no playing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "trainer/journal/JournalRecords.h"

std::string JournalCsv(const std::vector<JournalPlaying>& playings);
std::string JournalJson(const std::vector<JournalPlaying>& playings);
std::string JournalRangesCsv(const std::vector<JournalRange>& ranges);
std::string JournalRangesJson(const std::vector<JournalRange>& ranges);

// Reads JournalCsv's text back; nullopt (with `error` set) when it is not such a text.
std::optional<std::vector<JournalPlaying>> ReadJournalCsv(const std::string& text,
                                                          std::string& error);
