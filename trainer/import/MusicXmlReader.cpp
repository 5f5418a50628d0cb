// SPDX-License-Identifier: GPL-3.0-or-later
// MusicXML (partwise and timewise) read with Qt's stream reader: notes of every part and voice
// on one time line of quarter-note beats. The reader resolves no external entity and limits
// entity expansion, so a document cannot make it fetch or grow anything.
#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "trainer/import/SongImport.h"

namespace {

// Tolerance in beats for calling two positions equal. Positions are sums of divided durations, so
// three notes of 1/3 beat may miss 1.0 by the last bits of a double, and an exact comparison would
// split what belongs together.
constexpr double kSame = 1e-9;
constexpr double kLongestSong = 100000;  // beats (about 14 hours at 120 a minute): beyond is damage

// Running state of one part. It outlives each measure because a timewise file comes back to the
// part once in every measure. Positions count quarter-note beats from the start of the song, and
// within a measure measureStart <= cursor <= maxEnd holds.
struct PartState {
    // Position of the part in both song_.parts and song_.timelines; an index stays right when
    // those vectors grow and move their elements.
    size_t index = 0;
    // Duration units in one quarter note. It stays in force until the part gives another value and
    // must stay above zero, because Beats() divides by it.
    double divisions = 1;
    double measureStart = 0;
    double nextMeasureStart = 0;
    double cursor = 0;
    // Furthest point reached in the measure, kept apart from cursor because a backup moves cursor
    // to the left.
    double maxEnd = 0;
    // Onset of the latest note that was not a chord member; chord members start here, since cursor
    // has already moved past that note.
    double lastOnset = 0;
    std::string bar;
    int fifths = 0;
    int chromatic = 0;
    // Voice name to its index in SongPart::voices.
    std::map<std::string, size_t> voices;
};

// What one note element says, collected before anything is placed: whether it takes time, adds a
// key or joins a chord is settled only after its last child has been read.
struct NoteRead {
    bool grace = false, chord = false, rest = false, cue = false, pitched = false;
    int key = 0;
    double duration = 0;
    std::string voice = "1";
    bool tieStart = false, tieStop = false, slurStop = false, phraseEnd = false;
    int tuplet = 0;
    std::string lyric;
    bool lyricJoins = false;
};

// Reads the document in one forward pass. Run() walks the top level and hands each measure to
// ReadMeasure(), whose helpers move the part's cursor and append to song_. Each helper starts on
// an element's start tag and must leave the stream on its end tag, or the caller's loop would take
// a nested element for a sibling. Run() moves song_ out at the end, so an object serves one call.
class Reader {
  public:
    // fromRawData does not copy, so the bytes behind xml must outlive the Reader.
    explicit Reader(std::string_view xml)
        : data_(QByteArray::fromRawData(xml.data(), static_cast<qsizetype>(xml.size()))),
          xml_(data_) {}

    SongReadResult Run() {
        SongReadResult result;
        // Without a root element there are two outcomes: a parser error is reported as damage, a
        // stop without one as a document of another kind with an empty root name.
        if (!xml_.readNextStartElement()) {
            result.failure = xml_.hasError() ? Damage()
                                             : ImportProblem{ImportProblemKind::NotMusicXml, {},
                                                             "", {}};
            return result;
        }
        const QString root = xml_.name().toString();
        if (root != QLatin1String("score-partwise") && root != QLatin1String("score-timewise")) {
            result.failure = {ImportProblemKind::NotMusicXml, {}, root.left(40).toStdString(), {}};
            return result;
        }
        // Partwise files hold measures inside parts, timewise files hold parts inside measures.
        // Both branches end in ReadMeasure(), which needs only that the measures of any one part
        // come in order.
        const bool timewise = root == QLatin1String("score-timewise");
        while (!failed_ && xml_.readNextStartElement()) {
            const auto name = xml_.name();
            if (name == QLatin1String("work")) {
                while (xml_.readNextStartElement()) {
                    if (xml_.name() == QLatin1String("work-title"))
                        workTitle_ = Text();
                    else
                        xml_.skipCurrentElement();
                }
            } else if (name == QLatin1String("movement-title")) {
                movementTitle_ = Text();
            } else if (name == QLatin1String("part-list")) {
                ReadPartList();
            } else if (!timewise && name == QLatin1String("part")) {
                PartState& part = Part(Attribute("id"));
                while (!failed_ && xml_.readNextStartElement()) {
                    if (xml_.name() == QLatin1String("measure"))
                        ReadMeasure(part, Attribute("number"));
                    else
                        xml_.skipCurrentElement();
                }
            } else if (timewise && name == QLatin1String("measure")) {
                const std::string number = Attribute("number");
                while (!failed_ && xml_.readNextStartElement()) {
                    if (xml_.name() == QLatin1String("part"))
                        ReadMeasure(Part(Attribute("id")), number);
                    else
                        xml_.skipCurrentElement();
                }
            } else {
                xml_.skipCurrentElement();
            }
        }
        // readNextStartElement() returns false at an end tag and on an error alike, so the loops
        // above end quietly on broken XML and the error has to be asked for here. A failure
        // already recorded by Fail() keeps its own message.
        if (!failed_ && xml_.hasError()) {
            failed_ = true;
            failure_ = Damage();
        }
        if (failed_) {
            result.failure = failure_;
            return result;
        }
        song_.title = !workTitle_.empty() ? workTitle_ : movementTitle_;
        // In a partwise file the second part starts again at beat 0, so the changes are not
        // collected in time order. The merge below compares neighbours only and needs them sorted;
        // a stable sort keeps reading order among equal positions.
        std::stable_sort(song_.tempos.begin(), song_.tempos.end(),
                         [](const TempoChange& a, const TempoChange& b) { return a.at < b.at; });
        // Tempo marks repeated in every part are one change.
        std::vector<TempoChange> tempos;
        // The later of two changes at one position replaces the earlier. For example 120 at beat
        // 0, 120 at beat 0 and 90 at beat 8 become 120 at 0 and 90 at 8.
        for (const TempoChange& t : song_.tempos) {
            if (!tempos.empty() && std::fabs(tempos.back().at - t.at) < kSame)
                tempos.back() = t;
            else
                tempos.push_back(t);
        }
        song_.tempos = std::move(tempos);
        result.song = std::move(song_);
        result.ok = true;
        return result;
    }

  private:
    // Takes line and message from the parser's present state, so it is meant for the moment xml_
    // reports an error.
    ImportProblem Damage() const {
        return {ImportProblemKind::XmlDamaged, {}, std::to_string(xml_.lineNumber()),
                xml_.errorString().left(200).toStdString()};
    }

    // Records the first failure and ignores later ones. It does not unwind: the running helper
    // finishes its element, the measure and top-level loops then see failed_ and stop, and Run()
    // returns the failure instead of the song.
    void Fail(const char* why) {
        if (failed_) return;
        failed_ = true;
        failure_ = {ImportProblemKind::XmlDamaged, {}, std::to_string(xml_.lineNumber()), why};
    }

    // Reads from the current start tag, so it must be called before the stream moves on to a child
    // or the end tag. A missing attribute gives an empty string.
    std::string Attribute(const char* name) const {
        return xml_.attributes().value(QLatin1String(name)).toString().left(200).toStdString();
    }

    // Consumes the element up to its end tag, so callers must not skip it again. Text inside child
    // elements is included rather than raising a parser error, and runs of white space, line
    // breaks too, become one space.
    std::string Text() {
        return xml_.readElementText(QXmlStreamReader::IncludeChildElements)
            .simplified()
            .left(1000)
            .toStdString();
    }

    // Text that is no number, infinity and NaN all give 0, so no caller has to deal with a
    // non-finite value. Like Text(), it consumes the element.
    double Number() {
        bool ok = false;
        const double v = xml_.readElementText(QXmlStreamReader::IncludeChildElements)
                             .trimmed()
                             .toDouble(&ok);
        return ok && std::isfinite(v) ? v : 0;
    }

    // Finds the part or creates it. The part and its timeline are appended together, which keeps
    // one index valid for both. An id absent from the part list is accepted and serves as its own
    // name. The returned reference stays valid when more parts are added, because std::map does
    // not move its elements.
    PartState& Part(const std::string& id) {
        auto it = parts_.find(id);
        if (it != parts_.end()) return it->second;
        SongPart part;
        part.id = id;
        part.name = names_.count(id) ? names_[id] : id;
        song_.parts.push_back(std::move(part));
        song_.timelines.emplace_back();
        PartState& state = parts_[id];
        state.index = song_.parts.size() - 1;
        return state;
    }

    void ReadPartList() {
        while (xml_.readNextStartElement()) {
            if (xml_.name() != QLatin1String("score-part")) {
                xml_.skipCurrentElement();
                continue;
            }
            const std::string id = Attribute("id");
            std::string name, instrument;
            while (xml_.readNextStartElement()) {
                if (xml_.name() == QLatin1String("part-name")) {
                    name = Text();
                } else if (xml_.name() == QLatin1String("score-instrument")) {
                    while (xml_.readNextStartElement()) {
                        if (xml_.name() == QLatin1String("instrument-name") && instrument.empty())
                            instrument = Text();
                        else
                            xml_.skipCurrentElement();
                    }
                } else {
                    xml_.skipCurrentElement();
                }
            }
            // The name must be stored before Part(id) runs, since Part() looks it up only when it
            // creates the part.
            names_[id] = !name.empty() ? name : !instrument.empty() ? instrument : id;
            Part(id);  // the part list's order is the parts' order
        }
    }

    // Moves the cursor, backwards for negative beats, but never before the start of the measure:
    // from beat 6 in a measure that starts at 4, a backup of 8 beats lands on 4. maxEnd only
    // grows, so going back does not shorten the measure.
    void Advance(PartState& part, double beats) {
        part.cursor = std::max(part.measureStart, part.cursor + beats);
        part.maxEnd = std::max(part.maxEnd, part.cursor);
        if (part.cursor > kLongestSong) Fail("durations beyond 100000 beats");
    }

    // Converts a duration to quarter-note beats: 6 units at 4 divisions are 1.5 beats. A negative
    // duration counts as 0.
    double Beats(const PartState& part, double duration) const {
        return std::max(0.0, duration) / part.divisions;
    }

    // A measure starts where the part's previous one ended. Its length comes from its contents and
    // not from a time signature, so a pickup of one beat puts the next measure at beat 1.
    void ReadMeasure(PartState& part, const std::string& number) {
        part.measureStart = part.nextMeasureStart;
        part.cursor = part.measureStart;
        part.maxEnd = part.measureStart;
        // A measure without a number gets its position, counted from 1. The count is taken before
        // this bar is added, hence the + 1.
        part.bar = number.empty() ? std::to_string(song_.timelines[part.index].bars.size() + 1)
                                  : number;
        // This reference stays good for the whole measure because only Part() adds timelines, and
        // nothing called from here calls it.
        SongPartTimeline& timeline = song_.timelines[part.index];
        timeline.bars.push_back({part.measureStart, part.bar});
        while (!failed_ && xml_.readNextStartElement()) {
            const auto name = xml_.name();
            if (name == QLatin1String("note")) {
                ReadNote(part);
            } else if (name == QLatin1String("backup") || name == QLatin1String("forward")) {
                const bool back = name == QLatin1String("backup");
                double duration = 0;
                while (xml_.readNextStartElement()) {
                    if (xml_.name() == QLatin1String("duration"))
                        duration = Number();
                    else
                        xml_.skipCurrentElement();
                }
                // The sign is applied after the conversion, since Beats() turns negative durations
                // into 0.
                Advance(part, (back ? -1 : 1) * Beats(part, duration));
            } else if (name == QLatin1String("attributes")) {
                ReadAttributes(part);
            } else if (name == QLatin1String("direction")) {
                ReadDirection(part);
            } else if (name == QLatin1String("sound")) {
                AddTempo(part, xml_.attributes().value(QLatin1String("tempo")).toString());
                xml_.skipCurrentElement();
            } else if (name == QLatin1String("print")) {
                const auto a = xml_.attributes();
                // Breaks are recorded only past beat 0; a layout mark at the very start separates
                // nothing.
                if ((a.value(QLatin1String("new-system")) == QLatin1String("yes") ||
                     a.value(QLatin1String("new-page")) == QLatin1String("yes")) &&
                    part.measureStart > 0)
                    timeline.systemBreaks.push_back(part.measureStart);
                xml_.skipCurrentElement();
            } else if (name == QLatin1String("barline")) {
                while (xml_.readNextStartElement()) {
                    // The measures are not played twice on the time line; each backward repeat
                    // leaves a problem on the part, naming the bar.
                    if (xml_.name() == QLatin1String("repeat") &&
                        xml_.attributes().value(QLatin1String("direction")) ==
                            QLatin1String("backward"))
                        song_.parts[part.index].problems.push_back(
                            {ImportProblemKind::RepeatNotExpanded, part.bar, {}, {}});
                    xml_.skipCurrentElement();
                }
            } else {
                xml_.skipCurrentElement();
            }
        }
        // maxEnd matters when the last voice is short: after 4 beats of one voice, a backup of 4
        // and 2 beats of another, the cursor stands at 2, yet the next measure begins at 4.
        part.nextMeasureStart = std::max(part.maxEnd, part.cursor);
    }

    // Divisions take effect at once, while key and transposition are gathered first, so that both
    // together make a single key change whichever comes first.
    void ReadAttributes(PartState& part) {
        bool keyChanged = false;
        while (xml_.readNextStartElement()) {
            const auto name = xml_.name();
            if (name == QLatin1String("divisions")) {
                const double d = Number();
                // A value outside the range, including the 0 that Number() gives for unreadable
                // text, leaves the former divisions in force.
                if (d > 0 && d < 1e7) part.divisions = d;
            } else if (name == QLatin1String("key")) {
                while (xml_.readNextStartElement()) {
                    if (xml_.name() == QLatin1String("fifths")) {
                        // Clamped while still a double, because converting a double that does not
                        // fit an int is undefined behaviour.
                        part.fifths = static_cast<int>(std::clamp(Number(), -14.0, 14.0));
                        keyChanged = true;
                    } else {
                        xml_.skipCurrentElement();
                    }
                }
            } else if (name == QLatin1String("transpose")) {
                int chromatic = 0, octaves = 0;
                while (xml_.readNextStartElement()) {
                    if (xml_.name() == QLatin1String("chromatic"))
                        chromatic = static_cast<int>(std::clamp(Number(), -48.0, 48.0));
                    else if (xml_.name() == QLatin1String("octave-change"))
                        octaves = static_cast<int>(std::clamp(Number(), -4.0, 4.0));
                    else
                        xml_.skipCurrentElement();
                }
                // Semitones from written to sounding pitch: chromatic -2 with octave-change -1
                // gives -14. A new transpose element replaces the former one entirely.
                part.chromatic = chromatic + 12 * octaves;
                keyChanged = true;
            } else {
                xml_.skipCurrentElement();
            }
        }
        if (keyChanged) {
            auto& keys = song_.timelines[part.index].keys;
            // A second change at the same beat replaces the first. Nothing is lost, because the
            // part state carries both the fifths and the transposition forward.
            if (!keys.empty() && std::fabs(keys.back().at - part.cursor) < kSame) keys.pop_back();
            keys.push_back({part.cursor, part.fifths, part.chromatic});
        }
    }

    // Adds a change at the part's cursor. An empty value means the attribute was absent;
    // unreadable, infinite, zero and negative tempos are left out.
    void AddTempo(const PartState& part, const QString& value) {
        if (value.isEmpty()) return;
        bool ok = false;
        const double bpm = value.trimmed().toDouble(&ok);
        if (ok && std::isfinite(bpm) && bpm > 0) song_.tempos.push_back({part.cursor, bpm, part.bar});
    }

    void ReadDirection(PartState& part) {
        bool soundTempo = false;
        double metronome = 0;
        while (xml_.readNextStartElement()) {
            if (xml_.name() == QLatin1String("sound")) {
                const QString tempo = xml_.attributes().value(QLatin1String("tempo")).toString();
                if (!tempo.isEmpty()) {
                    AddTempo(part, tempo);
                    soundTempo = true;
                }
                xml_.skipCurrentElement();
            } else if (xml_.name() == QLatin1String("direction-type")) {
                while (xml_.readNextStartElement()) {
                    if (xml_.name() == QLatin1String("metronome"))
                        metronome = ReadMetronome();
                    else
                        xml_.skipCurrentElement();
                }
            } else {
                xml_.skipCurrentElement();
            }
        }
        // Decided after the loop because the sound element may come before or after the metronome
        // mark; the tempo it carries takes precedence over the printed one.
        if (!soundTempo && metronome > 0)
            song_.tempos.push_back({part.cursor, metronome, part.bar});
    }

    // Quarter notes per minute of a metronome mark, 0 when it has none.
    double ReadMetronome() {
        double unit = 0, perMinute = 0;
        while (xml_.readNextStartElement()) {
            const auto name = xml_.name();
            // Only the first recognised unit counts. A mark that equates two note values has no
            // per-minute number and so yields 0.
            if (name == QLatin1String("beat-unit") && unit == 0) {
                const QString u = xml_.readElementText().trimmed();
                // Lengths in quarter notes. Any other name leaves unit at 0, which makes the whole
                // mark count as none.
                static const std::pair<const char*, double> units[] = {
                    {"whole", 4}, {"half", 2}, {"quarter", 1}, {"eighth", 0.5}, {"16th", 0.25},
                    {"32nd", 0.125}};
                for (const auto& [n, v] : units)
                    if (u == QLatin1String(n)) unit = v;
            } else if (name == QLatin1String("beat-unit-dot") && unit > 0 && perMinute == 0) {
                // A dotted quarter at 80 gives 1 * 1.5 * 80 = 120 quarters a minute.
                unit *= 1.5;
                xml_.skipCurrentElement();
            } else if (name == QLatin1String("per-minute")) {
                const QString text = xml_.readElementText().trimmed();
                // Takes the number at the start of the text, so "120-132" is read as 120. Text
                // that starts with something else gives 0.
                qsizetype end = 0;
                while (end < text.size() && (text[end].isDigit() || text[end] == u'.')) ++end;
                bool ok = false;
                perMinute = text.left(end).toDouble(&ok);
                if (!ok) perMinute = 0;
            } else {
                xml_.skipCurrentElement();
            }
        }
        return unit * perMinute;
    }

    void ReadPitch(NoteRead& n, const PartState& part) {
        int step = -1;
        double alter = 0, octave = 4;
        while (xml_.readNextStartElement()) {
            const auto name = xml_.name();
            if (name == QLatin1String("step")) {
                const QString s = xml_.readElementText().trimmed();
                // The index of a letter is its distance from C in semitones: C 0, D 2, E 4, F 5, G
                // 7, A 9, B 11. The blanks stand for the black keys.
                static const char steps[] = "C D EF G A B";
                if (s.size() == 1) {
                    const char c = static_cast<char>(s[0].toLatin1());
                    for (int i = 0; i < 12; ++i)
                        if (c != ' ' && steps[i] == c) step = i;
                }
            } else if (name == QLatin1String("alter")) {
                alter = std::clamp(Number(), -4.0, 4.0);
            } else if (name == QLatin1String("octave")) {
                octave = std::clamp(Number(), -2.0, 12.0);
            } else {
                xml_.skipCurrentElement();
            }
        }
        // Without a readable step the note stays unpitched; ReadNote() then gives it its time but
        // no key.
        if (step < 0) return;
        n.pitched = true;
        // MIDI key number with C4 at 60: 12 * (4 + 1) + 0. B flat 3 is 12 * 4 + 11 - 1 = 58. The
        // part's transposition is added here, so the stored keys are sounding pitches and the
        // transpose element must have been read before the note.
        n.key = static_cast<int>(12 * (static_cast<int>(octave) + 1) + step +
                                 std::lround(alter) + part.chromatic);
    }

    // Adds to the flags that tie elements set in ReadNote(), so either notation is enough to mark
    // a tie. A type of "continue" both ends one tie and starts the next.
    void ReadNotations(NoteRead& n) {
        while (xml_.readNextStartElement()) {
            const auto name = xml_.name();
            const QString type = xml_.attributes().value(QLatin1String("type")).toString();
            if (name == QLatin1String("tied")) {
                if (type == QLatin1String("start") || type == QLatin1String("continue"))
                    n.tieStart = true;
                if (type == QLatin1String("stop") || type == QLatin1String("continue"))
                    n.tieStop = true;
                xml_.skipCurrentElement();
            } else if (name == QLatin1String("slur")) {
                // The end of a slur is only a soft sign of a phrase end, kept apart from the
                // fermata, breath mark and caesura, which set phraseEnd.
                if (type == QLatin1String("stop")) n.slurStop = true;
                xml_.skipCurrentElement();
            } else if (name == QLatin1String("fermata")) {
                n.phraseEnd = true;
                xml_.skipCurrentElement();
            } else if (name == QLatin1String("articulations")) {
                while (xml_.readNextStartElement()) {
                    if (xml_.name() == QLatin1String("breath-mark") ||
                        xml_.name() == QLatin1String("caesura"))
                        n.phraseEnd = true;
                    xml_.skipCurrentElement();
                }
            } else {
                xml_.skipCurrentElement();
            }
        }
    }

    // Called for each lyric element of a note, as with several verses. The first one with text is
    // kept; the others are still read through to bring the stream to their end tags.
    void ReadLyric(NoteRead& n) {
        const bool first = n.lyric.empty();
        std::string text;
        QString syllabic;
        while (xml_.readNextStartElement()) {
            if (xml_.name() == QLatin1String("text")) {
                if (!text.empty()) text += ' ';  // an elision joins two syllables on one note
                text += Text();
            } else if (xml_.name() == QLatin1String("syllabic")) {
                syllabic = xml_.readElementText().trimmed();
            } else {
                xml_.skipCurrentElement();
            }
        }
        if (!first || text.empty()) return;
        n.lyric = text;
        // A syllable that begins or continues a word is joined to the next one.
        n.lyricJoins = syllabic == QLatin1String("begin") || syllabic == QLatin1String("middle");
    }

    // Gathers the children, fixes the onset, then either extends the chord at the end of the voice
    // or appends a new entry. A rest is stored as well, as a note with no keys.
    void ReadNote(PartState& part) {
        NoteRead n;
        while (xml_.readNextStartElement()) {
            const auto name = xml_.name();
            if (name == QLatin1String("grace")) {
                n.grace = true;
                xml_.skipCurrentElement();
            } else if (name == QLatin1String("chord")) {
                n.chord = true;
                xml_.skipCurrentElement();
            } else if (name == QLatin1String("cue")) {
                n.cue = true;
                xml_.skipCurrentElement();
            } else if (name == QLatin1String("rest") || name == QLatin1String("unpitched")) {
                // An unpitched note is handled as a rest: it takes up its time but has no key to
                // play.
                n.rest = true;
                xml_.skipCurrentElement();
            } else if (name == QLatin1String("pitch")) {
                ReadPitch(n, part);
            } else if (name == QLatin1String("duration")) {
                n.duration = Number();
            } else if (name == QLatin1String("voice")) {
                const std::string v = Text();
                if (!v.empty()) n.voice = v.substr(0, 20);
            } else if (name == QLatin1String("tie")) {
                const auto type = xml_.attributes().value(QLatin1String("type"));
                if (type == QLatin1String("start")) n.tieStart = true;
                if (type == QLatin1String("stop")) n.tieStop = true;
                xml_.skipCurrentElement();
            } else if (name == QLatin1String("notations")) {
                ReadNotations(n);
            } else if (name == QLatin1String("time-modification")) {
                while (xml_.readNextStartElement()) {
                    if (xml_.name() == QLatin1String("actual-notes"))
                        n.tuplet = static_cast<int>(std::clamp(Number(), 0.0, 99.0));
                    else
                        xml_.skipCurrentElement();
                }
            } else if (name == QLatin1String("lyric")) {
                ReadLyric(n);
            } else {
                xml_.skipCurrentElement();
            }
        }
        SongPart& songPart = song_.parts[part.index];
        // Returns before the cursor or lastOnset changes, so a grace note takes no time and does
        // not disturb the notes around it.
        if (n.grace) {
            songPart.problems.push_back({ImportProblemKind::GraceDropped, part.bar, {}, {}});
            return;
        }
        const double beats = Beats(part, n.duration);
        double onset;
        // A chord member sounds with the note before it, whose length the cursor has already
        // passed. It leaves the cursor alone but may lengthen the measure through maxEnd.
        if (n.chord) {
            onset = part.lastOnset;
            part.maxEnd = std::max(part.maxEnd, onset + beats);
            if (part.maxEnd > kLongestSong) Fail("durations beyond 100000 beats");
        } else {
            onset = part.cursor;
            part.lastOnset = onset;
            Advance(part, beats);
        }
        // A new voice is given the index its entry is about to have, so the push_back must follow
        // at once to keep map and vector in step.
        auto [it, added] = part.voices.try_emplace(n.voice, songPart.voices.size());
        if (added) songPart.voices.push_back({n.voice, {}});
        std::vector<SongNote>& notes = songPart.voices[it->second].notes;
        const bool sounding = n.pitched && !n.rest && !n.cue;
        // The onset test matters because the voice's last entry need not be the chord's first
        // note, for instance when the member names another voice; it then starts an entry of its
        // own.
        if (n.chord && !notes.empty() && std::fabs(notes.back().onset - onset) < kSame) {
            SongNote& chord = notes.back();
            if (sounding) chord.keys.push_back(n.key);
            // A chord has one length, that of its longest member, and a tie or phrase mark on any
            // member counts for the whole chord.
            chord.length = std::max(chord.length, beats);
            chord.tieToNext |= n.tieStart;
            chord.tiedFromPrevious |= n.tieStop;
            chord.phraseEndAfter |= n.phraseEnd;
            chord.softPhraseEndAfter |= n.slurStop;
            if (chord.lyric.empty() && !n.lyric.empty()) chord.lyric = n.lyric;
            return;
        }
        SongNote note;
        note.onset = onset;
        note.length = beats;
        if (sounding) note.keys.push_back(n.key);
        note.lyric = n.lyric;
        note.lyricJoinsNext = n.lyricJoins;
        note.tieToNext = n.tieStart;
        note.tiedFromPrevious = n.tieStop;
        note.phraseEndAfter = n.phraseEnd;
        note.softPhraseEndAfter = n.slurStop;
        note.tuplet = n.tuplet;
        note.bar = part.bar;
        if (!n.lyric.empty()) songPart.hasLyrics = true;
        notes.push_back(std::move(note));
    }

    // Must stay declared before xml_: members are built in declaration order, and xml_ is
    // constructed from it.
    QByteArray data_;
    QXmlStreamReader xml_;
    ImportedSong song_;
    std::map<std::string, PartState> parts_;
    std::map<std::string, std::string> names_;
    std::string workTitle_, movementTitle_;
    bool failed_ = false;
    ImportProblem failure_;
};

}  // namespace

// The temporary Reader lives until Run() has returned, and the result owns its strings, so the
// caller may release xml afterwards.
SongReadResult ReadMusicXml(std::string_view xml) { return Reader(xml).Run(); }
