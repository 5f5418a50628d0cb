// SPDX-License-Identifier: GPL-3.0-or-later
// The compiled form of a score text, and the compiler that produces it.
//
// A score text is a sequence of phrases separated by "|"; each phrase holds pairs of number
// fields (a beat field, then a pitch field), optionally split into simultaneous voices by "&",
// with "do=" key and "s=" tempo directives. CompileScore turns the text into a Score whose
// phrases hold MIDI key numbers and onsets in beats.
//
// Pure computation: no Qt and no platform layer. All compiling happens on one thread.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trainer/notation/ZeroedBlock.h"

// ---- Constants -------------------------------------------------------------------------------

inline constexpr int RestKey = -10000;      // key of a rest in C; stays below zero when transposed
inline constexpr int PhraseEndKey = -5000;  // key of the entry that marks a phrase's end
inline constexpr int MaxPhrases = 3000;
inline constexpr int ScoreTextCapacity = 50000;  // prepared text plus its terminator
inline constexpr int MaxFieldsPerPhrase = 10000;
inline constexpr int MaxVoices = 48;
inline constexpr int TraceCapacity = 60000;  // characters per voice-split trace text
inline constexpr int DefaultTempo = 120;     // beats per minute of a score without "s="
inline constexpr int MaxFieldLength = 999;   // longer number fields read as 0
inline constexpr double Tolerance = 1e-10;
// The trainer hands texts to the compiler through a buffer of this size: texts must be shorter.
inline constexpr int TransferTextCapacity = 30000;

// The built-in exercise score (216 characters): four phrases at 100 beats per minute.
extern const char BuiltInExerciseScore[];
inline constexpr int BuiltInExerciseScoreLength = 216;

// ---- Records ---------------------------------------------------------------------------------

// One maximal run of '0'..'9' and '.' inside a Score's text.
struct NumberField {
    const char* data = nullptr;
    int length = 0;
};

// One compiled phrase. The notes of all voices lie one voice after the other in the arrays;
// each voice's onsets start again at 0. keys and onsets hold noteCount + 1 entries: the last is
// the phrase's end (PhraseEndKey at the phrase's length in beats).
struct Phrase {
    const char* text = nullptr;  // inside the owning Score's text; null if never used
    int textLength = 0;
    std::vector<NumberField> fields;  // fieldCount entries: beat, pitch, beat, pitch, ...
    int fieldCount = 0;
    int noteCount = 0;
    std::vector<double> beats;   // noteCount entries; 0 makes a chord with the next note
    std::vector<int> keys;       // noteCount + 1 entries, transposed to the phrase's key
    std::vector<double> onsets;  // noteCount + 1 entries, in beats
    int keyLetter = 0;           // 'A'..'G' once compiled; '0' while the phrase has no do=
    int accidental = 0;          // +1 sharp, -1 flat, 0 natural
    int tempo = 0;               // beats per minute, 1..999 once compiled; 0 while without s=
};

// The phrase slots of a Score: one block for all MaxPhrases slots, allocated once and zeroed by
// the system. A slot is constructed when it is first reached for writing, so the pages of slots
// that no compile reaches are never touched. A slot never reached reads as a default phrase.
class PhraseSlots final {
  public:
    PhraseSlots();
    ~PhraseSlots();
    PhraseSlots(const PhraseSlots&) = delete;
    PhraseSlots& operator=(const PhraseSlots&) = delete;

    Phrase& operator[](size_t i);
    const Phrase& operator[](size_t i) const;
    static constexpr size_t size() noexcept { return MaxPhrases; }

  private:
    ZeroedArray<Phrase> slots_;  // raw storage; the first reached_ slots are alive
    size_t reached_ = 0;
};

// A compiled score. Phrases and fields point into `text`, so a Score never moves and is never
// copied; allocate it where it can stay (static storage, heap or a long-lived member).
struct Score {
    Score() = default;
    Score(const Score&) = delete;
    Score& operator=(const Score&) = delete;
    Score(Score&&) = delete;
    Score& operator=(Score&&) = delete;

    ZeroedBuffer<char, ScoreTextCapacity> text;  // prepared text, NUL-terminated
    int textLength = 0;
    PhraseSlots phrases;
    int phraseCount = 0;
};

// A notation error (or a trace file that cannot be written). what() is one of the compiler's
// fixed texts, which have static lifetime.
class ScoreError final : public std::exception {
  public:
    explicit ScoreError(const char* message) noexcept : message_{message} {}
    const char* what() const noexcept override { return message_; }

  private:
    const char* message_;
};

// ---- Number fields ---------------------------------------------------------------------------

// The field's value as the C library's decimal conversion reads it (independent of the locale);
// 0 for a field longer than MaxFieldLength.
double ReadNumber(NumberField field);
// Digits of the integer part from the first non-zero digit (0 or negative when that digit lies
// after the point).
int IntegerDigitCount(NumberField field);
// A beat field's length in beats. Raises ScoreError.
double DecodeBeats(NumberField field);
// A pitch field's key number in C (RestKey for a rest). Raises ScoreError.
int DecodePitch(NumberField field);
// Semitones to add to a key in C for a "do=" letter ('A'..'G', others count as C) and an
// accidental (+1, -1 or 0).
int KeyOffset(int letter, int accidental);

// ---- Voice-split trace -----------------------------------------------------------------------

// One trace text: fixed storage, filled from the start. Appends beyond TraceCapacity are cut
// off at the capacity.
class TraceText final {
  public:
    void Clear() { length_ = 0; }
    void Append(const char* chars, int count);
    void Append(std::string_view chars) { Append(chars.data(), static_cast<int>(chars.size())); }
    void Append(char c) { Append(&c, 1); }
    int Length() const { return length_; }
    std::string_view View() const { return {chars_.data(), static_cast<size_t>(length_)}; }

  private:
    std::array<char, TraceCapacity> chars_{};
    int length_ = 0;
};

// What a compile writes to "f1.txt" (directives and first voice of each phrase) and "f2.txt"
// (directives and the other voices).
struct VoiceSplitTrace {
    TraceText firstVoices;
    TraceText otherVoices;

    void Clear();
    void AppendToBoth(const char* chars, int count);
    void AppendToBoth(std::string_view chars);
};

// The program-wide trace that every compile writes.
VoiceSplitTrace& TheVoiceSplitTrace();

// Folder in which each completed compile writes "f1.txt" and "f2.txt"; nullopt (the initial
// state) writes no trace files.
void SetTraceFolder(std::optional<std::string> folder);
const std::optional<std::string>& TraceFolder();
// The directory part of a program path, or "." when it has none.
std::string TraceFolderFromProgramPath(const char* argv0);

// ---- Phrases and scores ----------------------------------------------------------------------

enum class PhraseOutcome { Compiled, EmptyPhrase };

// Compiles the `count` characters at `text` (inside a Score's prepared text; the character at
// `count` is the "|" that ends the phrase or the text's terminator) into `phrase`, keys in C.
// Appends the phrase's share of the trace. Returns EmptyPhrase for a phrase without any note
// (the slot then does not count). Raises ScoreError.
PhraseOutcome ParsePhrase(Phrase& phrase, const char* text, int count);

// Recomputes a compiled phrase's keys for its keyLetter and accidental.
void TransposePhrase(Phrase& phrase);

// Compiles the first `length` characters of `text` into `score` and writes the trace files.
// A length of 0 leaves the score untouched. Raises ScoreError; after an error the score is
// half rewritten and must not be played.
void CompileScore(int length, Score& score, const char* text);
