// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a score text file into a compiled score, as the command-line tools do: the trainer's
// decoding and limits, and the tools' exit statuses and messages.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct Score;

enum class ScoreInputStatus {
    Compiled,    // `score` holds at least one phrase
    Unreadable,  // the file cannot be read (a bad use of the tool: exit status 2)
    NoMusic,     // the text cannot be turned into music (exit status 1)
};

struct ScoreInput {
    ScoreInputStatus status = ScoreInputStatus::Unreadable;
    std::string message;  // for the two failures: the line to show, starting with the program name
    std::unique_ptr<Score> score;
    std::vector<std::string> fullWidth;  // full-width characters read as ASCII (UTF-8), if any
};

// Reads and compiles the score file at `path`. `program` starts the tool's own messages.
// The caller decides where the compile's trace files go (SetTraceFolder) beforehand.
ScoreInput ReadScoreInput(const std::string& program, const std::string& path);

// "lirvane-export: read the full-width characters “＝”“｜” as their ASCII forms", or nothing.
// Printed after the result, so that a notation error stays alone on the first line.
std::string FullWidthNote(const std::string& program, const std::vector<std::string>& folded);
