// SPDX-License-Identifier: GPL-3.0-or-later
// The two forms of lirvane-listen's report: lines for people and JSON for programs.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "trainer/listening/SingingEvaluation.h"

// A line per note, then a line per phrase.
std::string PlainReport(const std::vector<TargetNote>& targets,
                        const std::vector<NoteResult>& results, int phraseCount);

// {"notes": [...], "phrases": [...]} without the closing brace, so that a track can follow.
std::string JsonReportOpen(const std::vector<TargetNote>& targets,
                           const std::vector<NoteResult>& results, int phraseCount);

// One frame of the track as JSON: [ms, hz, confidence].
std::string JsonFrame(const PitchFrame& frame);
