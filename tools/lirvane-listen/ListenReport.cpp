// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/lirvane-listen/ListenReport.h"

#include <cmath>

#include "trainer/listening/NoteName.h"

namespace {

// Turns evaluated notes into report text, either aligned lines for reading or JSON. Both reports
// walk targets and results by the same index, so results needs an entry for each target, and both
// get their phrase scores from PhraseScores, indexed up to phraseCount. The JSON report ends
// before its closing brace, and a caller can then append a track made of JsonFrame's pieces.
// Numbers are formatted in small fixed buffers, where snprintf cuts overlong text instead of
// writing past the end.
std::string Format(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// A number with one decimal, without a minus sign in front of a zero.
std::string OneDecimal(double value) {
    std::string text = Format("%.1f", value);
    // A value such as -0.04 rounds to "-0.0", so the test has to come after the rounding.
    if (text == "-0.0") text = "0.0";
    return text;
}

// The sign is read from the rounded text, not from the number: -0.04 gives "+0.0" and -3.26 gives
// "-3.3".
std::string SignedCents(double cents) {
    std::string text = OneDecimal(cents);
    return text[0] == '-' ? text : "+" + text;
}

}  // namespace

std::string PlainReport(const std::vector<TargetNote>& targets,
                        const std::vector<NoteResult>& results, int phraseCount) {
    std::string out;
    char line[160];
    for (size_t i = 0; i < targets.size(); ++i) {
        const TargetNote& t = targets[i];
        const NoteResult& r = results[i];
        if (r.sung) {
            // The temporary strings behind these c_str() pointers live until the whole call has
            // ended, so snprintf may read them.
            std::snprintf(line, sizeof line, "%-4s %9d ms  sung      %8s cents  octave %s\n",
                          NoteName(t.key).c_str(), t.startMs, SignedCents(r.cents).c_str(),
                          r.octave > 0 ? ("+" + std::to_string(r.octave)).c_str()
                                       : std::to_string(r.octave).c_str());
        } else {
            std::snprintf(line, sizeof line, "%-4s %9d ms  not sung\n", NoteName(t.key).c_str(),
                          t.startMs);
        }
        out += line;
    }
    const std::vector<double> scores = PhraseScores(targets, results, phraseCount);
    for (int p = 0; p < phraseCount; ++p) {
        // Phrases are indexed from 0 but shown counting from 1.
        std::snprintf(line, sizeof line, "phrase %d: score %s\n", p + 1,
                      OneDecimal(scores[static_cast<size_t>(p)]).c_str());
        out += line;
    }
    return out;
}

std::string JsonReportOpen(const std::vector<TargetNote>& targets,
                           const std::vector<NoteResult>& results, int phraseCount) {
    std::string out = "{\"notes\": [";
    for (size_t i = 0; i < targets.size(); ++i) {
        const TargetNote& t = targets[i];
        const NoteResult& r = results[i];
        if (i > 0) out += ", ";
        // Cents and octave are null for a note that was not sung, while onset_ms depends on its
        // own presence.
        out += "{\"phrase\": " + std::to_string(t.phrase) + ", \"key\": " + std::to_string(t.key) +
               ", \"start_ms\": " + std::to_string(t.startMs) +
               ", \"end_ms\": " + std::to_string(t.endMs) +
               ", \"sung\": " + (r.sung ? "true" : "false") +
               ", \"cents\": " + (r.sung ? OneDecimal(r.cents) : "null") +
               ", \"octave\": " + (r.sung ? std::to_string(r.octave) : "null") +
               ", \"voiced\": " + Format("%.3f", r.voiced) +
               ", \"onset_ms\": " + (r.onsetMs ? OneDecimal(*r.onsetMs) : "null") + "}";
    }
    out += "], \"phrases\": [";
    const std::vector<double> scores = PhraseScores(targets, results, phraseCount);
    for (int p = 0; p < phraseCount; ++p) {
        if (p > 0) out += ", ";
        out += "{\"score\": " + OneDecimal(scores[static_cast<size_t>(p)]) + "}";
    }
    out += "]";
    return out;
}

std::string JsonFrame(const PitchFrame& frame) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "[%.2f, %.2f, %.3f]", frame.timeMs,
                  static_cast<double>(frame.hz), static_cast<double>(frame.confidence));
    return buffer;
}
