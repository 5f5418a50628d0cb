// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a compiled score, its play-all events and its trace texts as JSON.
#include "tools/lirvane-export/JsonOutput.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "trainer/scorefile/ScoreTextFile.h"
#include "trainer/notation/Score.h"
#include "trainer/playback/EventList.h"

namespace {

// The shortest text that reads back as the same double.
void AppendNumber(std::string& out, double value) {
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The longest shortest-form double takes 24 characters, as in -2.2250738585072014e-308.
    // to_chars writes no terminator, so result.ptr marks the end.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendNumber(std::string& out, int value) { out += std::to_string(value); }

// The element type picks the AppendNumber overload. The separator goes before each element but the
// first, so {1, 2} gives "[1, 2]" and an empty vector "[]".
template <typename T>
void AppendArray(std::string& out, const std::vector<T>& values) {
    out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        AppendNumber(out, values[i]);
    }
    out += ']';
}

// Only the sign of the accidental counts: letter F with 1 gives "F#", letter B with -1 gives "Bb",
// and 0 gives the bare letter.
std::string KeyName(const Phrase& phrase) {
    std::string name(1, static_cast<char>(phrase.keyLetter));
    if (phrase.accidental > 0) name += '#';
    if (phrase.accidental < 0) name += 'b';
    return name;
}

}  // namespace

// Goes through the text by byte for ASCII and by whole sequence for everything else, so i always
// stands at the start of a character or on a stray byte.
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // A length of 0 means no valid sequence starts here. One U+FFFD replaces this byte
            // alone and reading resumes at the next, so "a", 0xFF, "b" keeps both letters.
            const size_t n = Utf8SequenceLength(text, i);
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
    return out;
}

// The counts in score and events bound the loops, not the size of their storage. The trace is
// passed separately and must come from the compile that produced this score, or "f1" and "f2"
// describe another one.
std::string ScoreToJson(const Score& score, const EventList& events, const VoiceSplitTrace& trace) {
    std::string out = "{\"phrases\": [";
    for (int p = 0; p < score.phraseCount; ++p) {
        const Phrase& phrase = score.phrases[static_cast<size_t>(p)];
        if (p > 0) out += ", ";
        out += "{\"keys\": ";
        AppendArray(out, phrase.keys);
        out += ", \"onsets\": ";
        AppendArray(out, phrase.onsets);
        out += ", \"tempo\": " + std::to_string(phrase.tempo);
        out += ", \"key\": " + JsonString(KeyName(phrase)) + "}";
    }
    out += "], \"events\": [";
    for (int i = 0; i < events.count; ++i) {
        if (i > 0) out += ", ";
        // Each event is a bare [key, time] pair, so the order of the two carries the meaning.
        out += '[' + std::to_string(events.items[i].key) + ", " +
               std::to_string(events.items[i].time) + ']';
    }
    // Line breaks in the trace texts are escaped by JsonString, which keeps the whole object on
    // one line.
    out += "], \"f1\": " + JsonString(trace.firstVoices.View());
    out += ", \"f2\": " + JsonString(trace.otherVoices.View()) + "}";
    return out;
}

std::string ErrorToJson(std::string_view message) {
    return "{\"error\": " + JsonString(message) + "}";
}

// Strips the prefix only at the very start and only with its colon and space: "lirvane-export: the
// score text is too long" loses it, while a message without it comes back unchanged.
std::string WithoutProgramName(const std::string& message, std::string_view program) {
    const std::string prefix = std::string{program} + ": ";
    return message.starts_with(prefix) ? message.substr(prefix.size()) : message;
}
