// SPDX-License-Identifier: GPL-3.0-or-later
// Standard MIDI Files (format 0 and 1) read with libsmf. A part is one channel of one track;
// channel 10 holds drums. Notes that start together form a chord; a note lasts until the next
// onset unless it ends a quarter beat or more before it, which leaves a rest.
#include <glib.h>
#include <smf.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "trainer/import/SongImport.h"
#include "trainer/import/TextEncoding.h"

namespace {

constexpr double kChordWindow = 1.0 / 128;  // beats: onsets this close sound together
constexpr double kRestGap = 0.25;           // beats of silence that make a rest
constexpr double kLongestSong = 100000;  // beats: about 14 hours at 120 a minute

struct SmfCloser {
    void operator()(smf_t* smf) const { smf_delete(smf); }
};

// libsmf reports every flaw of a file on standard error; the importer says what is wrong itself.
class QuietGLib {
  public:
    QuietGLib() : previous_(g_log_set_default_handler(&Ignore, nullptr)) {}
    ~QuietGLib() { g_log_set_default_handler(previous_, nullptr); }
    QuietGLib(const QuietGLib&) = delete;
    QuietGLib& operator=(const QuietGLib&) = delete;

  private:
    static void Ignore(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
    GLogFunc previous_;
};

struct RawNote {
    double onset = 0;
    double end = -1;  // -1 while no note-off has come
    int key = 0;
};

struct RawPart {
    int track = 0;
    int channel = 0;
    std::vector<RawNote> notes;
    std::map<int, std::vector<size_t>> sounding;  // key -> notes still without a note-off
};

struct RawLyric {
    double at = 0;
    std::string text;
};

std::string MetaText(const smf_event_t* e, size_t offset, size_t length) {
    const size_t end = std::min(static_cast<size_t>(e->midi_buffer_length), offset + length);
    if (offset >= end) return {};
    std::string bytes(reinterpret_cast<const char*>(e->midi_buffer) + offset, end - offset);
    std::string text = TextToUtf8(bytes.substr(0, 500));
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
    return text;
}

// Offset and length of a meta event's data (after FF, type and the variable-length size).
bool MetaData(const smf_event_t* e, size_t& offset, size_t& length) {
    const size_t size = static_cast<size_t>(e->midi_buffer_length);
    if (size < 3 || e->midi_buffer[0] != 0xFF) return false;
    size_t i = 2, value = 0;
    for (int k = 0; k < 4 && i < size; ++k) {
        const unsigned char b = e->midi_buffer[i++];
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80)) break;
    }
    offset = i;
    length = std::min(value, size - i);
    return true;
}

// Whether a track chunk's data is a sequence of whole events ending in the end-of-track event.
bool TrackIsWellFormed(std::string_view t) {
    size_t i = 0;
    auto vlq = [&](size_t& value) {
        value = 0;
        for (int k = 0; k < 4; ++k) {
            if (i >= t.size()) return false;
            const unsigned char b = static_cast<unsigned char>(t[i++]);
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        return false;
    };
    unsigned char running = 0;
    while (i < t.size()) {
        size_t value = 0;
        if (!vlq(value) || i >= t.size()) return false;  // the delta time
        const unsigned char b = static_cast<unsigned char>(t[i]);
        // libsmf knows no escaped (F7) system exclusive event and stops on one.
        if (b == 0xF7) return false;
        if (b == 0xFF || b == 0xF0) {
            const bool endOfTrack = b == 0xFF && i + 1 < t.size() && t[i + 1] == 0x2F;
            i += b == 0xFF ? 2 : 1;
            if (i > t.size() || !vlq(value) || value > t.size() - i) return false;
            i += value;
            running = 0;  // meta and system exclusive events end a running status
            if (endOfTrack) return i == t.size();
            continue;
        }
        if (b & 0x80) {
            if (b >= 0xF0) return false;  // system common and real-time bytes have no place here
            running = b;
            ++i;
        } else if (running == 0) {
            return false;
        }
        const size_t data = (running & 0xF0) == 0xC0 || (running & 0xF0) == 0xD0 ? 1 : 2;
        if (t.size() - i < data) return false;
        for (size_t k = 0; k < data; ++k)
            if (static_cast<unsigned char>(t[i + k]) & 0x80) return false;
        i += data;
    }
    return false;
}

// Whether the file is whole and well formed: the header, every chunk inside the file, every
// track a sequence of whole events ending in the end-of-track event. libsmf 1.3 takes lengths
// on trust: fuzzing showed it reading past the end of a file cut short (AddressSanitizer) and
// stopping the whole program with failed assertions on a track that runs out before its end, on
// a misplaced system exclusive byte and on an escaped (F7) system exclusive event. Such files are refused before they get there.
bool FileIsWellFormed(std::string_view bytes) {
    auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
    };
    if (bytes.size() < 14 || !bytes.starts_with("MThd") || be32(4) != 6) return false;
    const unsigned tracks = static_cast<unsigned char>(bytes[10]) << 8 | static_cast<unsigned char>(bytes[11]);
    unsigned found = 0;
    size_t at = 14;
    while (at < bytes.size()) {
        if (bytes.size() - at < 8) return false;
        const uint32_t length = be32(at + 4);
        if (length > bytes.size() - at - 8) return false;
        if (bytes.substr(at, 4) == "MTrk") {
            if (!TrackIsWellFormed(bytes.substr(at + 8, length))) return false;
            ++found;
        }
        at += 8 + length;
    }
    return found == tracks && found > 0;
}

}  // namespace

SongReadResult ReadMidiFile(std::string_view bytes) {
    SongReadResult result;
    result.failure = {ImportProblemKind::MidiDamaged, {}, {}, {}};
    if (bytes.size() > static_cast<size_t>(INT_MAX) || !FileIsWellFormed(bytes)) return result;
    std::unique_ptr<smf_t, SmfCloser> smf;
    {
        QuietGLib quiet;
        smf.reset(smf_load_from_memory(bytes.data(), static_cast<int>(bytes.size())));
    }
    if (!smf) return result;
    const int ppqn = smf->ppqn;
    auto beatsOf = [&](const smf_event_t* e) {
        // Time-code files carry no beats: their seconds are taken at 120 beats a minute.
        return ppqn > 0 ? static_cast<double>(e->time_pulses) / ppqn : e->time_seconds * 2;
    };

    ImportedSong& song = result.song;
    std::map<std::pair<int, int>, RawPart> parts;
    std::map<int, std::string> trackNames;
    std::map<int, std::vector<RawLyric>> lyrics;
    std::vector<std::pair<double, double>> timeSignatures;  // at, beats a bar
    std::vector<KeyChange> keys;
    double songEnd = 0;

    for (int t = 1; t <= smf->number_of_tracks; ++t) {
        smf_track_t* track = smf_get_track_by_number(smf.get(), t);
        if (!track) continue;
        for (int k = 1; k <= track->number_of_events; ++k) {
            const smf_event_t* e = smf_track_get_event_by_number(track, k);
            if (!e || e->midi_buffer_length < 1 || !e->midi_buffer) continue;
            const double at = beatsOf(e);
            if (!std::isfinite(at) || at < 0 || at > kLongestSong) return result;
            songEnd = std::max(songEnd, at);
            const unsigned char status = e->midi_buffer[0];
            size_t offset = 0, length = 0;
            if (status == 0xFF && MetaData(e, offset, length)) {
                const unsigned char type = e->midi_buffer[1];
                const unsigned char* d = e->midi_buffer + offset;
                if (type == 0x03 && !trackNames.count(t)) {
                    trackNames[t] = MetaText(e, offset, length);
                } else if (type == 0x05) {
                    lyrics[t].push_back({at, MetaText(e, offset, length)});
                } else if (type == 0x51 && length == 3 && ppqn > 0) {
                    const int usPerQuarter = (d[0] << 16) | (d[1] << 8) | d[2];
                    if (usPerQuarter > 0) song.tempos.push_back({at, 60e6 / usPerQuarter, {}});
                } else if (type == 0x58 && length >= 2 && d[1] < 8 && d[0] > 0) {
                    timeSignatures.push_back({at, d[0] * 4.0 / (1 << d[1])});
                } else if (type == 0x59 && length >= 2) {
                    keys.push_back({at, static_cast<signed char>(d[0]), 0});
                }
                continue;
            }
            if (e->midi_buffer_length < 3) continue;
            const int kind = status & 0xF0;
            const int channel = status & 0x0F;
            const int key = e->midi_buffer[1] & 0x7F;
            const int velocity = e->midi_buffer[2] & 0x7F;
            if (kind != 0x90 && kind != 0x80) continue;
            RawPart& part = parts[{t, channel}];
            part.track = t;
            part.channel = channel;
            std::vector<size_t>& sounding = part.sounding[key];
            if (kind == 0x90 && velocity > 0) {
                sounding.push_back(part.notes.size());
                part.notes.push_back({at, -1, key});
            } else if (!sounding.empty()) {
                part.notes[sounding.front()].end = at;  // the earliest of that key ends first
                sounding.erase(sounding.begin());
            }
        }
    }

    std::stable_sort(song.tempos.begin(), song.tempos.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.at < b.at; });
    std::stable_sort(keys.begin(), keys.end(),
                     [](const KeyChange& a, const KeyChange& b) { return a.at < b.at; });
    std::stable_sort(timeSignatures.begin(), timeSignatures.end());

    // Bars from the time signatures (4/4 until the first), numbered from 1.
    SongPartTimeline timeline;
    timeline.keys = keys;
    {
        double at = 0, barLength = 4;
        size_t next = 0;
        int number = 1;
        while (at <= songEnd + 1e-9 || timeline.bars.empty()) {
            while (next < timeSignatures.size() && timeSignatures[next].first <= at + 1e-9)
                barLength = timeSignatures[next++].second;
            timeline.bars.push_back({at, std::to_string(number++)});
            at += std::max(barLength, 1.0);
        }
        timeline.bars.push_back({at, std::to_string(number)});  // the bar line after the end
    }
    auto barAt = [&](double at) {
        auto it = std::upper_bound(timeline.bars.begin(), timeline.bars.end(), at + 1e-9,
                                   [](double t, const SongBar& b) { return t < b.start; });
        return it == timeline.bars.begin() ? std::string{"1"} : std::prev(it)->label;
    };
    for (TempoChange& t : song.tempos) t.bar = barAt(t.at);

    std::map<int, int> channelsPerTrack;
    for (const auto& [id, part] : parts)
        if (!part.notes.empty()) ++channelsPerTrack[part.track];
    for (auto& [id, raw] : parts) {
        if (raw.notes.empty()) continue;
        SongPart part;
        part.id = std::to_string(raw.track) + ":" + std::to_string(raw.channel + 1);
        const std::string trackName = trackNames.count(raw.track) ? trackNames[raw.track] : "";
        part.name = trackName.empty() ? "track " + std::to_string(raw.track) : trackName;
        if (channelsPerTrack[raw.track] > 1)
            part.name += " (channel " + std::to_string(raw.channel + 1) + ")";
        part.drums = raw.channel == 9;
        std::stable_sort(raw.notes.begin(), raw.notes.end(),
                         [](const RawNote& a, const RawNote& b) { return a.onset < b.onset; });
        SongVoice voice{"1", {}};
        for (size_t i = 0; i < raw.notes.size();) {
            size_t j = i;
            SongNote note;
            note.onset = raw.notes[i].onset;
            double end = 0;
            bool open = false;
            while (j < raw.notes.size() && raw.notes[j].onset - note.onset < kChordWindow) {
                note.keys.push_back(raw.notes[j].key);
                if (raw.notes[j].end < 0) open = true;
                end = std::max(end, raw.notes[j].end);
                ++j;
            }
            if (j < raw.notes.size()) {
                const double next = raw.notes[j].onset;
                note.length = next - note.onset;
                if (!open && end > note.onset && end + kRestGap <= next + 1e-9)
                    note.length = end - note.onset;
            } else {
                // The last note: up to the end of the file, or of its bar when it stops just
                // short of the bar line (programs often release a note a tick early).
                double last = open ? songEnd : end;
                auto bar = std::lower_bound(timeline.bars.begin(), timeline.bars.end(), last - 1e-9,
                                            [](const SongBar& b, double t) { return b.start < t; });
                if (bar != timeline.bars.end() && bar->start - last < kRestGap &&
                    bar->start > note.onset)
                    last = bar->start;
                note.length = last > note.onset ? last - note.onset : 1;
            }
            note.bar = barAt(note.onset);
            voice.notes.push_back(std::move(note));
            i = j;
        }
        // Lyrics of the track go on the note they fall on, else on the next one.
        if (!part.drums && lyrics.count(raw.track)) {
            for (const RawLyric& l : lyrics[raw.track]) {
                std::string text = l.text;
                while (!text.empty() && (text.front() == '/' || text.front() == '\\' ||
                                         static_cast<unsigned char>(text.front()) <= ' '))
                    text.erase(text.begin());
                if (text.empty()) continue;
                auto it = std::lower_bound(
                    voice.notes.begin(), voice.notes.end(), l.at - kChordWindow,
                    [](const SongNote& n, double t) { return n.onset < t; });
                if (it == voice.notes.end()) continue;
                const bool joins = text.back() == '-';
                if (joins) text.pop_back();
                if (!it->lyric.empty()) {
                    it->lyric += text;
                } else {
                    it->lyric = text;
                }
                it->lyricJoinsNext = joins;
                part.hasLyrics = true;
            }
        }
        part.voices.push_back(std::move(voice));
        song.parts.push_back(std::move(part));
        song.timelines.push_back(timeline);
    }
    const bool firstTrackHasNotes = !song.parts.empty() && song.parts.front().id.starts_with("1:");
    if (smf->format == 0 || !firstTrackHasNotes)
        song.title = trackNames.count(1) ? trackNames[1] : "";
    result.ok = true;
    return result;
}
