// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON view of a compiled score, for checking the engine from outside.
#pragma once

#include <string>
#include <string_view>

class EventList;
struct Score;
struct VoiceSplitTrace;

// {"phrases": [...], "events": [...], "f1": "...", "f2": "..."} on one line.
std::string ScoreToJson(const Score& score, const EventList& events, const VoiceSplitTrace& trace);

// {"error": "..."} on one line.
std::string ErrorToJson(std::string_view message);

// A JSON string literal; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

// A tool's own message without its leading "program: ", for the JSON error object, which
// carries the notation's messages bare as well.
std::string WithoutProgramName(const std::string& message, std::string_view program);
