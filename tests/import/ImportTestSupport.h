// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of the importer share: scores compiled and laid out as the trainer plays them,
// small MusicXML documents and MIDI files made to order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "trainer/notation/Score.h"
#include "trainer/playback/EventList.h"

namespace import_test {

// One sounding note of a played score: its time in milliseconds and its key.
struct Played {
    int ms = 0;
    int key = 0;
    bool operator==(const Played&) const = default;
};

struct Compiled {
    std::string error;  // the compiler's message, "" when the text compiled
    std::unique_ptr<Score> score = std::make_unique<Score>();
    std::vector<Played> notes;  // every key above 0, in play-all order
};

inline Compiled Compile(const std::string& text) {
    SetTraceFolder(std::nullopt);
    Compiled c;
    try {
        CompileScore(static_cast<int>(text.size()), *c.score, text.c_str());
    } catch (const ScoreError& e) {
        c.error = e.what();
        return c;
    }
    auto events = std::make_unique<EventList>();
    BuildPlayAllEvents(*c.score, *events);
    for (int i = 0; i < events->count; ++i)
        if (events->items[i].key > 0) c.notes.push_back({events->items[i].time, events->items[i].key});
    return c;
}

// A one-part partwise document: `measures` holds the <measure> elements.
inline std::string PartwiseXml(const std::string& measures, const std::string& partName = "Voice",
                               const std::string& head = "") {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" "http://www.musicxml.org/dtds/partwise.dtd">
<score-partwise version="3.1">)" +
           head + R"(<part-list><score-part id="P1"><part-name>)" + partName +
           R"(</part-name></score-part></part-list><part id="P1">)" + measures +
           "</part></score-partwise>";
}

// <note> with a pitch ("C4", "F#5", "Bb3") or "r" for a rest, a duration in divisions and
// extra child elements.
inline std::string Note(const std::string& pitch, int duration, const std::string& extra = "") {
    std::string body;
    if (pitch == "r") {
        body = "<rest/>";
    } else {
        const char step = pitch[0];
        size_t i = 1;
        int alter = 0;
        while (i < pitch.size() && (pitch[i] == '#' || pitch[i] == 'b'))
            alter += pitch[i++] == '#' ? 1 : -1;
        body = std::string("<pitch><step>") + step + "</step>" +
               (alter ? "<alter>" + std::to_string(alter) + "</alter>" : "") + "<octave>" +
               pitch.substr(i) + "</octave></pitch>";
    }
    return "<note>" + body + "<duration>" + std::to_string(duration) + "</duration>" + extra +
           "</note>";
}

// Standard MIDI File bytes, made event by event. Events of a track may be given in any order:
// they are written in time order, note-offs before metas before note-ons at one time.
class MidiBuilder {
  public:
    explicit MidiBuilder(int format = 1, int division = 480) : format_(format), division_(division) {}

    MidiBuilder& Track() {
        FlushTrack();
        tracks_.emplace_back();
        return *this;
    }
    MidiBuilder& Event(uint32_t at, std::vector<uint8_t> bytes, int order = 1) {
        pending_.push_back({at, order, std::move(bytes)});
        return *this;
    }
    MidiBuilder& On(uint32_t at, int key, int channel = 0) {
        return Event(at, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key), 100}, 2);
    }
    MidiBuilder& Off(uint32_t at, int key, int channel = 0) {
        return Event(at, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 0}, 0);
    }
    MidiBuilder& Note(uint32_t at, uint32_t length, int key, int channel = 0) {
        On(at, key, channel);
        return Off(at + length, key, channel);
    }
    MidiBuilder& Meta(uint32_t at, uint8_t type, const std::string& data) {
        std::vector<uint8_t> bytes{0xFF, type};
        Vlq(bytes, static_cast<uint32_t>(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return Event(at, bytes);
    }
    MidiBuilder& Tempo(uint32_t at, uint32_t usPerQuarter) {
        return Meta(at, 0x51, std::string{static_cast<char>(usPerQuarter >> 16),
                                          static_cast<char>(usPerQuarter >> 8),
                                          static_cast<char>(usPerQuarter)});
    }
    std::string Bytes() {
        FlushTrack();
        std::string out = "MThd";
        Be(out, 6, 4);
        Be(out, format_, 2);
        Be(out, static_cast<uint32_t>(tracks_.size()), 2);
        Be(out, division_, 2);
        for (std::vector<uint8_t> t : tracks_) {
            Vlq(t, 0);
            t.insert(t.end(), {0xFF, 0x2F, 0x00});
            out += "MTrk";
            Be(out, static_cast<uint32_t>(t.size()), 4);
            out.append(t.begin(), t.end());
        }
        return out;
    }

  private:
    struct Pending {
        uint32_t at;
        int order;
        std::vector<uint8_t> bytes;
    };
    void FlushTrack() {
        if (tracks_.empty()) return;
        std::stable_sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
            return a.at != b.at ? a.at < b.at : a.order < b.order;
        });
        uint32_t last = 0;
        for (const Pending& p : pending_) {
            Vlq(tracks_.back(), p.at - last);
            last = p.at;
            tracks_.back().insert(tracks_.back().end(), p.bytes.begin(), p.bytes.end());
        }
        pending_.clear();
    }
    static void Vlq(std::vector<uint8_t>& out, uint32_t v) {
        uint8_t groups[5];
        int n = 0;
        do {
            groups[n++] = v & 0x7F;
            v >>= 7;
        } while (v);
        while (n--) out.push_back(static_cast<uint8_t>(groups[n] | (n ? 0x80 : 0)));
    }
    static void Be(std::string& out, uint32_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    int format_, division_;
    std::vector<std::vector<uint8_t>> tracks_;
    std::vector<Pending> pending_;
};

}  // namespace import_test
