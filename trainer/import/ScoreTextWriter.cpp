// SPDX-License-Identifier: GPL-3.0-or-later
// One part's voice turned into the trainer's score text: ties merged, gaps filled with rests,
// phrases cut, lengths written with the difference carried on, limits kept.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "trainer/import/SongImport.h"

namespace {

// Turns one voice of an imported song into score text: an optional title comment, then phrases
// made of length and pitch field pairs. ConvertSong picks the part and voice, has PrepareNotes
// turn the entries into one line without overlaps or gaps, and then cuts that line into phrases
// while writing it. The running total `written` links all notes: each length is measured from
// where the written text stands, so rounding never adds up. Things the user should know gather in
// a ProblemList, while a limit that is passed ends the work with the phrases finished so far.
constexpr double kSame = 1e-9;
constexpr int kLowestKey = 1;     // keys of 0 or less are silent in the trainer
constexpr int kHighestKey = 127;  // the highest key a MIDI note carries
// The trainer's limits (its transfer buffer, phrase slots, event list, fields per phrase).
constexpr size_t kTextLimit = 30000;  // the text must be shorter
constexpr int kPhraseLimit = 3000;
constexpr int kEventLimit = 60000;
constexpr int kNotesPerPhrase = 4999;  // 10000 fields, one pair kept in hand
// Must match the constant of the same name in NotationFields.cpp, where NearestNoteLength clamps
// to it.
constexpr int kLongestNote = 64;
// A difference in length below this many beats is not listed: MIDI files often release notes a
// tick early (1/480 beat and less), and a quintuplet sixteenth is 1/320 beat off its nearest.
constexpr double kUnheard = 1.0 / 400;

// The accidental is -1 for flat, 0 for natural and 1 for sharp.
struct KeyName {
    char letter;
    int accidental;
};

// A transposition by whole octaves keeps the written signature's spelling, so 6 fifths stay F
// sharp and -6 stay G flat. With any other transposition the sounding pitch class picks one fixed
// spelling.
KeyName KeyNameFor(const KeyChange& key) {
    if (key.chromatic % 12 == 0 && key.fifths >= -7 && key.fifths <= 7) {
        static const KeyName byFifths[15] = {{'C', -1}, {'G', -1}, {'D', -1}, {'A', -1}, {'E', -1},
                                             {'B', -1}, {'F', 0},  {'C', 0},  {'G', 0},  {'D', 0},
                                             {'A', 0},  {'E', 0},  {'B', 0},  {'F', 1},  {'C', 1}};
        return byFifths[key.fifths + 7];
    }
    static const KeyName byPitchClass[12] = {{'C', 0},  {'D', -1}, {'D', 0},  {'E', -1},
                                             {'E', 0},  {'F', 0},  {'F', 1},  {'G', 0},
                                             {'A', -1}, {'A', 0},  {'B', -1}, {'B', 0}};
    // Each fifth is 7 semitones. With 2 fifths and chromatic -2 this is 14 - 2 = 12, pitch class
    // 0, so C. The second +12 and %12 lift a negative remainder: -3 fifths and chromatic 2 give
    // -19, then -7, then 5, so F.
    const long pc = ((7L * key.fifths + key.chromatic) % 12 + 12) % 12;
    return byPitchClass[pc];
}

// Semitones from C up to do, which PitchFieldText adds to key 60. The result is not wrapped into
// an octave: C flat gives -1 and B gives 11, so their do notes are keys 59 and 71.
int DoOffset(KeyName k) {
    switch (k.letter) {
        case 'A': return 9 + k.accidental;
        case 'B': return 11 + k.accidental;
        case 'D': return 2 + k.accidental;
        case 'E': return 4 + k.accidental;
        case 'F': return 5 + k.accidental;
        case 'G': return 7 + k.accidental;
        default: return k.accidental;
    }
}

std::string KeyDirective(KeyName k) {
    std::string s = "do=";
    s += k.letter;
    if (k.accidental > 0) s += '#';
    if (k.accidental < 0) s += 'b';
    return s;
}

std::string Number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
}

// Comment text that cannot end the comment or break a line.
std::string CommentSafe(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '*') continue;
        // U+FF0A FULLWIDTH ASTERISK, which may be read as '*'
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBC &&
            static_cast<unsigned char>(text[i + 2]) == 0x8A) {
            i += 2;
            continue;
        }
        // Bytes of 0x80 and above pass unchanged, which keeps multibyte UTF-8 characters whole.
        out += (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    while (!out.empty() && out.front() == ' ') out.erase(out.begin());
    return out;
}

// Keeps problems in the order they were first added and drops repeats. Two problems are the same
// when kind, bar and detail agree; nothing else in them is compared.
class ProblemList {
  public:
    void Add(ImportProblem p) {
        // The separator keeps bar "1" with detail "23" apart from bar "12" with detail "3". The
        // key is built before p is moved from.
        if (seen_.insert({static_cast<int>(p.kind), p.bar + '\x1f' + p.detail}).second)
            list_.push_back(std::move(p));
    }
    // Gives the list away while seen_ still remembers its entries, so call it once, after the last
    // Add.
    std::vector<ImportProblem> Take() { return std::move(list_); }

  private:
    std::set<std::pair<int, std::string>> seen_;
    std::vector<ImportProblem> list_;
};

// The voice's notes in time order: ties merged, overlaps cut, gaps filled, rests joined,
// chords sorted low to high, pitches moved into range.
std::vector<SongNote> PrepareNotes(std::vector<SongNote> notes, ProblemList& problems) {
    // Entries that start together keep their order from the file, which decides whose lyric wins
    // when they are merged below.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const SongNote& a, const SongNote& b) { return a.onset < b.onset - kSame; });
    std::vector<SongNote> out;
    for (SongNote& n : notes) {
        // A note with keys stays even at zero length; ConvertSong still writes it with the
        // shortest length.
        if (n.length <= kSame && n.keys.empty()) continue;
        if (!out.empty()) {
            SongNote& prev = out.back();
            const bool sameOnset = std::fabs(n.onset - prev.onset) < kSame;
            if (sameOnset) {  // two entries at one onset: one chord, the longer length
                prev.keys.insert(prev.keys.end(), n.keys.begin(), n.keys.end());
                prev.length = std::max(prev.length, n.length);
                prev.phraseEndAfter |= n.phraseEndAfter;
                prev.softPhraseEndAfter |= n.softPhraseEndAfter;
                if (prev.lyric.empty()) prev.lyric = n.lyric;
                continue;
            }
            // The highest key decides whether a tie holds, because it is the one that carries the
            // length in the written text. The second note must also start no later than the first
            // one ends. The merged note keeps the first note's keys.
            const bool tied = n.tiedFromPrevious && prev.tieToNext && !prev.keys.empty() &&
                              std::find(n.keys.begin(), n.keys.end(),
                                        *std::max_element(prev.keys.begin(), prev.keys.end())) !=
                                  n.keys.end() &&
                              n.onset <= prev.onset + prev.length + kSame;
            if (tied) {
                // Measured from end to start, so an overlap is not counted twice: onset 0 and a
                // continuation at 1 lasting 0.5 give 1.5.
                prev.length = n.onset + n.length - prev.onset;
                // Passing the tie on lets a chain of three or more notes merge into one.
                prev.tieToNext = n.tieToNext;
                prev.phraseEndAfter |= n.phraseEndAfter;
                prev.softPhraseEndAfter |= n.softPhraseEndAfter;
                if (!n.lyric.empty()) {
                    if (prev.lyric.empty()) {
                        prev.lyric = n.lyric;
                        prev.lyricJoinsNext = n.lyricJoinsNext;
                    } else {
                        // The merged note has room for one syllable, so a second one is reported
                        // instead of written.
                        problems.Add({ImportProblemKind::LyricsLeft, n.bar, {}, {}});
                    }
                }
                continue;
            }
            const double prevEnd = prev.onset + prev.length;
            if (prevEnd > n.onset + kSame) {
                // The voice is a single line, so a note ends where the next begins: onset 0,
                // length 2 before a note at 1.5 becomes 1.5 long.
                prev.length = n.onset - prev.onset;
            } else if (prevEnd < n.onset - kSame) {
                SongNote rest;
                rest.onset = prevEnd;
                rest.length = n.onset - prevEnd;
                rest.bar = prev.bar;
                // This can move the vector's storage, so prev must not be used after it.
                out.push_back(rest);
            }
        }
        out.push_back(std::move(n));
    }
    // Rests side by side become one; a rest carries no phrase marks of its own.
    std::vector<SongNote> joined;
    for (SongNote& n : out) {
        if (!joined.empty() && n.keys.empty() && joined.back().keys.empty()) {
            // Joining matters for phrase cutting: two rests of half a beat become one of a full
            // beat, which ends a phrase in ConvertSong.
            joined.back().length = n.onset + n.length - joined.back().onset;
            continue;
        }
        joined.push_back(std::move(n));
    }
    for (SongNote& n : joined) {
        std::vector<int> keys;
        bool moved = false;
        // Whole octaves keep the note's name: key -5 becomes 7 and key 130 becomes 118.
        for (int k : n.keys) {
            while (k < kLowestKey) k += 12, moved = true;
            while (k > kHighestKey) k -= 12, moved = true;
            keys.push_back(k);
        }
        // ConvertSong relies on the last key being the highest. Duplicates are removed after the
        // octave moves because these can create them: 0 and 12 both end as 12.
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        n.keys = std::move(keys);
        if (moved) problems.Add({ImportProblemKind::PitchMoved, n.bar, {}, {}});
    }
    return joined;
}

// Index of the bar that holds `at` (bars in time order); without bars, 4 beats a bar.
size_t BarIndex(const std::vector<SongBar>& bars, double at) {
    // The tolerance puts an onset a hair before beat 4 into bar 1, and negative times count as bar
    // 0.
    if (bars.empty()) return static_cast<size_t>(std::max(0.0, std::floor(at / 4 + kSame)));
    // Finds the first bar that starts after the time and steps back one; a time before the first
    // bar gives 0.
    auto it = std::upper_bound(bars.begin(), bars.end(), at + kSame,
                               [](double t, const SongBar& b) { return t < b.start; });
    return it == bars.begin() ? 0 : static_cast<size_t>(it - bars.begin() - 1);
}

// The last bar has no successor to measure against, so it counts as 4 beats, as does a song
// without bars.
double BarLength(const std::vector<SongBar>& bars, size_t index) {
    if (index + 1 < bars.size()) return bars[index + 1].start - bars[index].start;
    return 4;
}

// The change in force at a time, or null when none has come yet. The scan runs to the end and
// keeps the last match, so the list must be in time order. The pointer refers into the list.
template <class T>
const T* At(const std::vector<T>& changes, double at) {
    const T* found = nullptr;
    for (const T& c : changes)
        if (c.at <= at + kSame) found = &c;
    return found;
}

// Clamped after rounding, so 0.3 rounds to 0 and becomes 1; the result is never 0.
int RoundedTempo(double bpm) {
    return static_cast<int>(std::clamp(std::lround(bpm), 1L, 999L));
}

// Most note fields that a note can take: its chord, and rests for what is beyond the longest
// note (a generous count, so that a phrase never runs past the compiler's field table).
int FieldPairsFor(const SongNote& n) {
    // A chord of three keys lasting 130 beats counts as 3 + 2 + 2 = 7 pairs, though its keys and
    // two rests need only 5.
    return static_cast<int>(std::max<size_t>(1, n.keys.size())) +
           static_cast<int>(n.length / kLongestNote) + 2;
}

// A phrase is built apart from the result so that one that breaks a limit can be left out whole.
// noteCount counts field pairs: a chord of three adds three, and each rest piece adds one.
struct WrittenPhrase {
    std::string text;
    int noteCount = 0;
    std::string firstBar;
};

}  // namespace

ImportResult ConvertSong(const ImportedSong& song, const ImportOptions& options) {
    ImportResult result;
    // On -1 ChoosePart has already filled in result.failure.
    const int partIndex = ChoosePart(song, options.part, result.failure);
    if (partIndex < 0) return result;
    const SongPart& part = song.parts[static_cast<size_t>(partIndex)];
    result.partTaken = part.name.empty() ? part.id : part.name;
    ProblemList problems;
    for (const ImportProblem& p : song.problems) problems.Add(p);

    // The voice: the one asked for, else the first that has notes.
    const SongVoice* voice = nullptr;
    for (const SongVoice& v : part.voices) {
        const bool hasNotes = std::any_of(v.notes.begin(), v.notes.end(),
                                          [](const SongNote& n) { return !n.keys.empty(); });
        // A voice asked for by id is taken even when it holds only rests; the import then fails
        // with NoNotes further down.
        if (options.voice.empty() ? hasNotes : v.id == options.voice) {
            voice = &v;
            break;
        }
    }
    if (!voice) {
        result.failure = options.voice.empty()
                             ? ImportProblem{ImportProblemKind::NoNotes, {}, {}, {}}
                             : ImportProblem{ImportProblemKind::NoSuchVoice, {}, options.voice, {}};
        return result;
    }
    int partsWithNotes = 0;
    for (const SongPart& p : song.parts)
        for (const SongVoice& v : p.voices)
            if (std::any_of(v.notes.begin(), v.notes.end(),
                            [](const SongNote& n) { return !n.keys.empty(); })) {
                ++partsWithNotes;
                break;
            }
    if (partsWithNotes > 1)
        problems.Add({ImportProblemKind::OtherPartsLeft, {}, result.partTaken,
                      std::to_string(partsWithNotes - 1)});
    std::string otherVoices;
    for (const SongVoice& v : part.voices)
        if (&v != voice && std::any_of(v.notes.begin(), v.notes.end(),
                                       [](const SongNote& n) { return !n.keys.empty(); }))
            otherVoices += (otherVoices.empty() ? "" : ", ") + v.id;
    if (!otherVoices.empty())
        problems.Add({ImportProblemKind::OtherVoicesLeft, {}, voice->id, otherVoices});
    for (const ImportProblem& p : part.problems) problems.Add(p);

    std::vector<SongNote> notes = PrepareNotes(voice->notes, problems);
    // The first sounding note becomes time zero of the written text.
    while (!notes.empty() && notes.front().keys.empty()) {
        problems.Add({ImportProblemKind::LeadingRestDropped, {}, Number(notes.front().length), {}});
        notes.erase(notes.begin());
    }
    if (notes.empty()) {
        result.failure = {ImportProblemKind::NoNotes, {}, {}, {}};
        return result;
    }
    // Timelines are indexed like parts, so the song must hold one for the chosen part.
    const SongPartTimeline& timeline = song.timelines[static_cast<size_t>(partIndex)];
    // With 0 bars the bar test below would be true at once and every note would become its own
    // phrase.
    const int phraseBars = std::max(1, options.phraseBars);

    std::string text;
    if (!song.title.empty()) text += "/* " + CommentSafe(song.title) + " */\n";

    const double origin = notes.front().onset;
    // Five quintuplet sixteenths of 0.2 beat show the effect: measured against this total they are
    // written as 13, 13, 12, 13 and 13 sixty-fourths, which is exactly one beat. Rounding each
    // alone would give 65.
    double written = 0;  // where the written lengths have brought us, in beats from origin
    int phraseCount = 0;
    long eventCount = 0;
    // No real key has this letter and no rounded tempo is 0, so the first phrase writes both
    // directives.
    KeyName currentKey{'?', 0};
    int currentTempo = 0;

    size_t i = 0;
    while (i < notes.size()) {
        // One phrase: notes[i .. end).
        const double start = notes[i].onset;
        const KeyChange* keyChange = At(timeline.keys, start);
        const KeyName key = keyChange ? KeyNameFor(*keyChange) : KeyName{'C', 0};
        const TempoChange* tempoChange = At(song.tempos, start);
        const int tempo = tempoChange ? RoundedTempo(tempoChange->bpm) : 120;
        // A tempo of 120.04 passes silently, while 119.5 is listed as written at 120.
        if (tempoChange && std::fabs(tempoChange->bpm - tempo) > 0.05)
            problems.Add({ImportProblemKind::TempoRounded, tempoChange->bar,
                          Number(tempoChange->bpm), std::to_string(tempo)});
        const size_t startBar = BarIndex(timeline.bars, start);
        const double barLength = BarLength(timeline.bars, startBar);
        const int doOffset = DoOffset(key);

        WrittenPhrase phrase;
        phrase.firstBar = notes[i].bar;
        // Directives stand only at the start of a phrase, which is why a change of key or tempo
        // ends the phrase below.
        if (key.letter != currentKey.letter || key.accidental != currentKey.accidental)
            phrase.text += KeyDirective(key) + ",";
        if (tempo != currentTempo) phrase.text += "s=" + std::to_string(tempo) + ",";
        std::string lyrics;
        bool lyricJoins = true;

        size_t j = i;
        for (; j < notes.size(); ++j) {
            const SongNote& n = notes[j];
            // The first note skips all tests, so each phrase takes at least one note and the outer
            // loop always advances.
            if (j > i) {
                const SongNote& prev = notes[j - 1];
                const KeyChange* k = At(timeline.keys, n.onset);
                const KeyName kn = k ? KeyNameFor(*k) : KeyName{'C', 0};
                const TempoChange* t = At(song.tempos, n.onset);
                const int tn = t ? RoundedTempo(t->bpm) : 120;
                bool systemBreak = false;
                for (double b : timeline.systemBreaks)
                    if (b > prev.onset + kSame && b <= n.onset + kSame) systemBreak = true;
                const double soFar = n.onset - start;
                // A change of key or tempo, a hard phrase mark, a rest of a beat or more, the bar
                // count and a full phrase cut at once. Soft marks and system breaks cut only after
                // a bar's worth of beats, to avoid tiny phrases. With 4 bars a phrase, one
                // starting in bar index 2 ends before the first note in index 6.
                if (kn.letter != key.letter || kn.accidental != key.accidental || tn != tempo ||
                    prev.phraseEndAfter || (prev.keys.empty() && prev.length >= 1 - kSame) ||
                    (prev.softPhraseEndAfter && soFar >= barLength - kSame) ||
                    (systemBreak && soFar >= barLength - kSame) ||
                    BarIndex(timeline.bars, n.onset) >= startBar + static_cast<size_t>(phraseBars) ||
                    phrase.noteCount + FieldPairsFor(n) > kNotesPerPhrase)
                    break;
            }
            // Lengths: the written end is kept as near the true end as the notation allows.
            const double target = n.onset + n.length - origin - written;
            if (n.keys.empty()) {
                double left = target;
                while (left > kSame) {
                    double piece;
                    if (left >= kLongestNote) {
                        piece = kLongestNote;
                    } else if (left >= 7) {
                        // From 7 beats a field holds whole beats only, so 9.5 is written as 9 and
                        // then 0.5. NearestNoteLength would round it up to 10.
                        piece = std::floor(left + kSame);
                    } else {
                        piece = NearestNoteLength(left);
                        // NearestNoteLength never returns less than 1/64, so a rest under half of
                        // that is skipped. As `written` does not move, the next note's target
                        // takes up the time.
                        if (piece > left + kSame && left < 1.0 / 128) break;  // rounds to nothing
                    }
                    phrase.text += BeatFieldText(piece) + ",0,";
                    ++phrase.noteCount;
                    written += piece;
                    left -= piece;
                    if (left < 1.0 / 128 - kSame) break;
                }
            } else {
                // Even a target of zero or less gives 1/64, so a note is never lost to the carried
                // difference.
                double length = NearestNoteLength(target);
                double tail = 0;
                if (target >= 7 - kSame && std::fabs(target - std::round(target)) > kSame) {
                    // A target of 70.5 gives a note of 64 and a tail of 6.5, written below as
                    // rests of 6.5.
                    length = std::min<double>(std::floor(target + kSame), kLongestNote);
                    tail = target - length;
                    problems.Add({ImportProblemKind::LongNoteCut, n.bar, {}, {}});
                } else if (target > kLongestNote + kSame) {
                    length = kLongestNote;
                    tail = target - length;
                    problems.Add({ImportProblemKind::LongNoteCut, n.bar, {}, {}});
                } else if (std::fabs(NearestNoteLength(n.length) - n.length) > kUnheard) {
                    if (n.tuplet > 1)
                        problems.Add({ImportProblemKind::TupletNearest, n.bar,
                                      std::to_string(n.tuplet), {}});
                    else
                        problems.Add({ImportProblemKind::LengthNearest, n.bar, {}, {}});
                }
                // The lower keys of a chord get length 0 and the highest comes last with the real
                // length. Keys 60, 64 and 67 for one beat with do on C give "0,1,0,3,1,5,".
                for (size_t k = 0; k + 1 < n.keys.size(); ++k)
                    phrase.text += "0," + PitchFieldText(n.keys[k], doOffset) + ",";
                phrase.text +=
                    BeatFieldText(length) + "," + PitchFieldText(n.keys.back(), doOffset) + ",";
                phrase.noteCount += static_cast<int>(n.keys.size());
                written += length;
                // A smaller remainder is left to the next note's target.
                while (tail > 1.0 / 128) {
                    const double piece = tail >= kLongestNote ? kLongestNote
                                         : tail >= 7      ? std::floor(tail)
                                                          : NearestNoteLength(tail);
                    phrase.text += BeatFieldText(piece) + ",0,";
                    ++phrase.noteCount;
                    written += piece;
                    tail -= piece;
                }
            }
            if (!n.lyric.empty()) {
                const std::string syllable = CommentSafe(n.lyric);
                // A space goes only between two ASCII neighbours, so Chinese syllables run on
                // without one. The parts of a split word join too: "Twin" and "kle" give
                // "Twinkle".
                const bool ascii = !syllable.empty() &&
                                   static_cast<unsigned char>(syllable.front()) < 0x80 &&
                                   !lyrics.empty() && static_cast<unsigned char>(lyrics.back()) < 0x80;
                if (!lyricJoins && ascii) lyrics += ' ';
                lyrics += syllable;
                lyricJoins = n.lyricJoinsNext;
            }
        }
        // Neither `written` nor the current key and tempo have changed, so the next phrase makes
        // up the time and still writes its directives.
        if (phrase.noteCount == 0) {  // a phrase that only held a rest too short to write
            i = j;
            continue;
        }
        if (!lyrics.empty()) phrase.text += " /* " + lyrics + " */";
        const bool last = j >= notes.size();
        phrase.text += last ? "\n" : "|\n";

        const char* limitDetail = nullptr;
        ImportProblemKind limit{};
        if (text.size() + phrase.text.size() >= kTextLimit) {
            limit = ImportProblemKind::TooManyBytes, limitDetail = "30000";
        } else if (phraseCount + 1 > kPhraseLimit) {
            limit = ImportProblemKind::TooManyPhrases, limitDetail = "3000";
        } else if (eventCount + phrase.noteCount + 1 > kEventLimit) {
            // Each phrase costs one event beyond its field pairs, so 10 pairs count as 11.
            limit = ImportProblemKind::TooManyEvents, limitDetail = "60000";
        }
        if (limitDetail) {
            // The text so far ends in "|\n", which the compiler takes as the last phrase's end.
            // When not even the first phrase fits, there is nothing to keep.
            if (phraseCount > 0) result.text = text;
            result.problems = problems.Take();
            result.failure = {limit, phrase.firstBar, limitDetail, {}};
            return result;
        }
        text += phrase.text;
        ++phraseCount;
        eventCount += phrase.noteCount + 1;
        // Updated only once the phrase is in the text, so the directives are compared with what
        // was really written.
        currentKey = key;
        currentTempo = tempo;
        i = j;
    }
    result.ok = true;
    result.text = std::move(text);
    result.problems = problems.Take();
    return result;
}
