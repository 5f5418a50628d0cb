// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/journal/JournalExport.h"

#include <charconv>
#include <cstdio>

namespace {

// Turns journal playings and voice ranges into CSV and JSON text, and reads the playings' CSV
// back. Small helpers format single values, and each writer joins them by hand into one growing
// string. The CSV reader first splits the text into records of fields and then converts the fields
// by position, so the column names here, the order in which the writer emits fields and the
// indices in the reader must change together.
constexpr const char* kColumns[] = {"playing_id", "started_at", "score_sha256", "score_title",
                                    "mode",       "phrase",     "level",        "raise",
                                    "score",      "finished",   "delay_ms",     "microphone",
                                    "idx",        "key",        "start_ms",     "end_ms",
                                    "sung",       "cents",      "octave"};
// 19 columns: indices 0 to 11 describe the playing, 12 to 18 one note.
constexpr size_t kColumnCount = std::size(kColumns);

// std::to_chars without a precision gives the shortest text that reads back as the same double,
// with a point whatever the locale: 0.1 becomes "0.1". 64 characters hold any double in that form.
std::string Number(double v) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string{buffer, r.ptr};
}

// `none` is what stands for a missing value: empty in CSV, null in JSON. Floating-point values go
// through Number because std::to_string would cut them to six decimals.
template <typename T>
std::string Optional(const std::optional<T>& v, const char* none) {
    if (!v) return none;
    if constexpr (std::is_floating_point_v<T>) {
        return Number(*v);
    } else {
        return std::to_string(*v);
    }
}

std::string CsvField(const std::string& v) {
    // Quotes are added only when the field holds a separator, a quote or a line break; inside them
    // each quote is doubled, so a"b becomes "a""b".
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string out = "\"";
    for (char c : v) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string JsonString(const std::string& v) {
    std::string out = "\"";
    // Unsigned matters here: as a signed char, a UTF-8 byte from 0x80 up would be negative, pass
    // the test for control characters below and be escaped wrongly.
    for (unsigned char c : v) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char u[8];
                    std::snprintf(u, sizeof u, "\\u%04x", c);
                    out += u;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// The values must stay in the order of the first 12 columns; JournalCsv appends a note's values
// directly after them.
std::vector<std::string> PlayingFields(const JournalPlaying& p) {
    return {std::to_string(p.id), p.startedAt, p.scoreSha256, p.scoreTitle, p.mode,
            Optional(p.phrase, ""), Optional(p.level, ""), std::to_string(p.raise),
            Optional(p.score, ""), p.finished ? "1" : "0", std::to_string(p.delayMs), p.microphone};
}

// Splits RFC 4180 text into records of fields.
bool SplitCsv(const std::string& text, std::vector<std::vector<std::string>>& rows, std::string& error) {
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, wasQuoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                // Two quotes inside a quoted field mean one, and the second is skipped so that it
                // does not close the field: "a""b" gives a"b. A single quote ends the quoted part.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            // A moved-from string has an unspecified value, so it is cleared before the next field
            // is collected.
            field.clear();
            wasQuoted = false;
        } else if (c == '\r' || c == '\n') {
            // CR LF is one line end; without the skip, LF would add a record holding one empty
            // field.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            row.push_back(std::move(field));
            rows.push_back(std::move(row));
            row.clear();
            field.clear();
            wasQuoted = false;
        } else {
            // A quote that follows other text in an unquoted field also lands here and is kept as
            // it is.
            field += c;
        }
    }
    if (quoted) {
        error = "a quoted field is not closed";
        return false;
    }
    // Takes a last record that has no line end. After a closing line end both are empty, so no
    // extra record appears.
    if (!field.empty() || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return true;
}

template <typename T>
bool Parse(const std::string& s, T& v) {
    // The number must fill the whole string: "12x", " 5", an empty string and a value too large
    // for T all fail.
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

// An empty field is a valid missing value, the counterpart of Optional with an empty `none`. On
// failure `v` keeps what it had.
template <typename T>
bool ParseOptional(const std::string& s, std::optional<T>& v) {
    if (s.empty()) {
        v.reset();
        return true;
    }
    T value{};
    if (!Parse(s, value)) return false;
    v = value;
    return true;
}

}  // namespace

std::string JournalCsv(const std::vector<JournalPlaying>& playings) {
    std::string out;
    for (size_t c = 0; c < kColumnCount; ++c) out += (c ? "," : "") + std::string{kColumns[c]};
    out += "\r\n";
    auto line = [&out](const std::vector<std::string>& fields) {
        for (size_t c = 0; c < fields.size(); ++c) out += (c ? "," : "") + CsvField(fields[c]);
        out += "\r\n";
    };
    for (const JournalPlaying& p : playings) {
        const std::vector<std::string> fields = PlayingFields(p);
        if (p.notes.empty()) {
            std::vector<std::string> all = fields;
            // Pads the 12 playing fields to 19 with empty ones. The empty idx is how
            // ReadJournalCsv knows that the line carries no note.
            all.resize(kColumnCount);
            line(all);
        }
        for (const JournalNote& n : p.notes) {
            std::vector<std::string> all = fields;
            // Same order as the columns from idx to octave.
            for (std::string v : {std::to_string(n.idx), std::to_string(n.key),
                                  std::to_string(n.startMs), std::to_string(n.endMs),
                                  std::string{n.sung ? "1" : "0"}, Optional(n.cents, ""),
                                  Optional(n.octave, "")}) {
                all.push_back(std::move(v));
            }
            line(all);
        }
    }
    return out;
}

std::string JournalJson(const std::vector<JournalPlaying>& playings) {
    std::string out = "[";
    for (size_t i = 0; i < playings.size(); ++i) {
        const JournalPlaying& p = playings[i];
        // The separator goes before each item but the first, so no comma trails after the last
        // one, which JSON forbids.
        out += i ? ",\n " : "\n ";
        out += "{\"id\": " + std::to_string(p.id) + ", \"started_at\": " + JsonString(p.startedAt) +
               ", \"score_sha256\": " + JsonString(p.scoreSha256) +
               ", \"score_title\": " + JsonString(p.scoreTitle) + ", \"mode\": " + JsonString(p.mode) +
               ", \"phrase\": " + Optional(p.phrase, "null") + ", \"level\": " + Optional(p.level, "null") +
               ", \"raise\": " + std::to_string(p.raise) + ", \"score\": " + Optional(p.score, "null") +
               ", \"finished\": " + (p.finished ? "true" : "false") +
               ", \"delay_ms\": " + std::to_string(p.delayMs) +
               ", \"microphone\": " + JsonString(p.microphone) + ", \"notes\": [";
        for (size_t k = 0; k < p.notes.size(); ++k) {
            const JournalNote& n = p.notes[k];
            out += k ? ", " : "";
            out += "{\"idx\": " + std::to_string(n.idx) + ", \"key\": " + std::to_string(n.key) +
                   ", \"start_ms\": " + std::to_string(n.startMs) +
                   ", \"end_ms\": " + std::to_string(n.endMs) +
                   ", \"sung\": " + (n.sung ? "true" : "false") +
                   ", \"cents\": " + Optional(n.cents, "null") +
                   ", \"octave\": " + Optional(n.octave, "null") + "}";
        }
        out += "]}";
    }
    // An empty journal gives [] on one line.
    out += playings.empty() ? "]\n" : "\n]\n";
    return out;
}

// The header is spelled out here, apart from kColumns, so a new column has to be added both to it
// and to the row below.
std::string JournalRangesCsv(const std::vector<JournalRange>& ranges) {
    std::string out = "range_id,tested_at,low,high,doubtful,microphone\r\n";
    for (const JournalRange& r : ranges) {
        out += std::to_string(r.id) + "," + CsvField(r.testedAt) + "," + std::to_string(r.low) + "," +
               std::to_string(r.high) + "," + (r.doubtful ? "1" : "0") + "," + CsvField(r.microphone) +
               "\r\n";
    }
    return out;
}

std::string JournalRangesJson(const std::vector<JournalRange>& ranges) {
    std::string out = "[";
    for (size_t i = 0; i < ranges.size(); ++i) {
        const JournalRange& r = ranges[i];
        out += i ? ",\n " : "\n ";
        out += "{\"id\": " + std::to_string(r.id) + ", \"tested_at\": " + JsonString(r.testedAt) +
               ", \"low\": " + std::to_string(r.low) + ", \"high\": " + std::to_string(r.high) +
               ", \"doubtful\": " + (r.doubtful ? "true" : "false") +
               ", \"microphone\": " + JsonString(r.microphone) + "}";
    }
    out += ranges.empty() ? "]\n" : "\n]\n";
    return out;
}

// Rebuilds the nesting from the flat lines: each line yields a playing, which is added only when
// its id differs from the one before, and then at most one note. The first bad line ends the
// reading with no partial result.
std::optional<std::vector<JournalPlaying>> ReadJournalCsv(const std::string& text,
                                                          std::string& error) {
    std::vector<std::vector<std::string>> rows;
    if (!SplitCsv(text, rows, error)) return std::nullopt;
    // Only the number of header columns is tested; the fields are then taken by position.
    if (rows.empty() || rows[0].size() != kColumnCount) {
        error = "no header line of " + std::to_string(kColumnCount) + " columns";
        return std::nullopt;
    }
    std::vector<JournalPlaying> out;
    for (size_t r = 1; r < rows.size(); ++r) {
        const std::vector<std::string>& f = rows[r];
        if (f.size() != kColumnCount) {
            error = "line " + std::to_string(r + 1) + " has " + std::to_string(f.size()) + " fields";
            return std::nullopt;
        }
        JournalPlaying p;
        // Flags are read as integers, since std::from_chars has no form for bool; any value but 0
        // counts as true.
        int finished = 0;
        bool ok = Parse(f[0], p.id) && ParseOptional(f[5], p.phrase) &&
                  ParseOptional(f[6], p.level) && Parse(f[7], p.raise) &&
                  ParseOptional(f[8], p.score) && Parse(f[9], finished) && Parse(f[10], p.delayMs);
        p.startedAt = f[1];
        p.scoreSha256 = f[2];
        p.scoreTitle = f[3];
        p.mode = f[4];
        p.finished = finished != 0;
        p.microphone = f[11];
        // Lines of one playing must be adjacent: ids 7, 7, 8 give two playings, the first with up
        // to two notes. The playing's columns are kept from its first line; on later lines they
        // must still parse.
        if (out.empty() || out.back().id != p.id) out.push_back(p);
        if (!f[12].empty()) {
            JournalNote n;
            int sung = 0;
            ok = ok && Parse(f[12], n.idx) && Parse(f[13], n.key) && Parse(f[14], n.startMs) &&
                 Parse(f[15], n.endMs) && Parse(f[16], sung) && ParseOptional(f[17], n.cents) &&
                 ParseOptional(f[18], n.octave);
            n.sung = sung != 0;
            out.back().notes.push_back(n);
        }
        // The playing and note may already be in `out` by now, but returning nullopt drops them
        // all.
        if (!ok) {
            error = "line " + std::to_string(r + 1) + " has a field that is not a number";
            return std::nullopt;
        }
    }
    return out;
}
