// SPDX-License-Identifier: GPL-3.0-or-later
// A song read from another program's file, before it becomes a score text: the parts with their
// voices' notes on one time line in quarter-note beats, the tempo and key changes, the bars, and
// what the reader could not carry over.
#pragma once

#include <string>
#include <vector>

// What could not be carried over exactly (the song still imports) or why nothing could be
// imported at all. `bar` is the bar's label as the file numbers it ("" when it does not apply).
enum class ImportProblemKind {
    // approximations and losses: the score is still written
    TupletNearest,    // detail: the tuplet's note count ("5")
    LengthNearest,    // a length the notation cannot write
    GraceDropped,
    PitchMoved,       // moved by octaves into the range the pitch field can write
    TempoRounded,     // detail: "92.5→93"
    RepeatNotExpanded,
    LongNoteCut,      // a note longer than the longest the notation writes in one field
    OtherVoicesLeft,  // detail: the voices left out ("2, 3")
    OtherPartsLeft,   // detail: the part taken
    LeadingRestDropped,
    LyricsLeft,       // syllables that fell on dropped or merged notes
    // failures: nothing is written
    NotMusic,
    ZipWithoutScore,
    ZipDamaged,
    NotMusicXml,  // detail: the root element's name
    XmlDamaged,   // detail: "line N: reason"
    MidiDamaged,
    OnlyDrums,
    NoNotes,
    NoSuchPart,   // detail: the part asked for
    NoSuchVoice,  // detail: the voice asked for
    FileTooLarge,
    Unreadable,   // detail: the system's reason
    // the score is too long for the trainer: the failure names the limit and the bar of the cut
    TooManyBytes,
    TooManyPhrases,
    TooManyEvents,
};

struct ImportProblem {
    ImportProblemKind kind = ImportProblemKind::NotMusic;
    std::string bar;
    std::string detail;
    std::string detail2;
    bool operator==(const ImportProblem&) const = default;
};

bool IsFailure(ImportProblemKind kind);

// The problem in the window's words ("第12小节：五连音按最接近的时值记入").
std::string ChineseText(const ImportProblem& problem);
// The problem in the command-line tool's words.
std::string EnglishText(const ImportProblem& problem);

// One onset in one voice: a chord (keys in any order), a single note or, with no keys, a rest.
struct SongNote {
    double onset = 0;   // beats (quarter notes) from the start of the song
    double length = 0;  // beats
    std::vector<int> keys;  // sounding MIDI keys
    std::string lyric;      // the syllable sung on it, if any
    bool lyricJoinsNext = false;  // the syllable continues into the next one (no space between)
    bool tieToNext = false;       // tied to the next note of the same pitch
    bool tiedFromPrevious = false;
    bool phraseEndAfter = false;      // breath mark or fermata
    bool softPhraseEndAfter = false;  // the end of a slur
    int tuplet = 0;   // n of an n-tuplet it belongs to, 0 outside tuplets
    std::string bar;  // the bar's label, for messages
};

struct SongVoice {
    std::string id;  // "1", "2" … as the file names the voice
    std::vector<SongNote> notes;
};

struct SongPart {
    std::string id;    // the file's id ("P1") or "track:channel"
    std::string name;  // the part's or track's name
    std::vector<SongVoice> voices;
    bool hasLyrics = false;
    bool drums = false;
    std::vector<ImportProblem> problems;  // found while reading this part (grace notes …)
};

struct TempoChange {
    double at = 0;  // beats
    double bpm = 120;  // quarter notes per minute
    std::string bar;
};

struct KeyChange {
    double at = 0;
    int fifths = 0;  // sharps (positive) or flats (negative) of the major key
    int chromatic = 0;  // semitones from written to sounding pitch (transposing parts)
};

// A bar line: where the bar starts and the label the file gives it. (Named for the song: the
// pitch view has a Bar of its own, and the trainer links both.)
struct SongBar {
    double start = 0;
    std::string label;
};

struct SongPartTimeline {
    std::vector<KeyChange> keys;
    std::vector<SongBar> bars;
    std::vector<double> systemBreaks;  // beats at which a new system or page starts
};

struct ImportedSong {
    std::string title;
    std::vector<SongPart> parts;
    std::vector<SongPartTimeline> timelines;  // one per part, same order
    std::vector<TempoChange> tempos;          // for every part, in time order
    std::vector<ImportProblem> problems;      // about the whole file
};

// Result of a reader: the song, or the failure that stopped it.
struct SongReadResult {
    ImportedSong song;
    bool ok = false;
    ImportProblem failure;
};
