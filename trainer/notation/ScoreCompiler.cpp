// SPDX-License-Identifier: GPL-3.0-or-later
// Compiles a whole score text: preparation, phrases, key and tempo passes, trace files.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "trainer/notation/HiddenTempo.h"
#include "trainer/notation/Score.h"

namespace {

// Blanks every "/*" ... "*/" comment; an unterminated one blanks the rest of the text.
void BlankComments(char* text, int length) {
    // At the last character, text[i + 1] reads the terminator, so the text must be NUL-terminated.
    for (int i = 0; i < length; ++i) {
        if (text[i] != '/' || text[i + 1] != '*') continue;
        int last = length - 1;
        for (int k = i + 2; k < length - 1; ++k) {
            if (text[k] == '*' && text[k + 1] == '/') {
                last = k + 1;
                break;
            }
        }
        std::memset(text + i, ' ', static_cast<size_t>(last - i + 1));
    }
}

// Hides the up to three digits or spaces after each "s=", so they form no number field.
void HideTempoDigits(char* text, int length) {
    for (int j = 0; j < length - 5; ++j) {
        if (text[j] != 's' || text[j + 1] != '=') continue;
        // Stops at the first other character: in "s=96," only '9' and '6' are hidden, and '9' (57)
        // becomes code 37.
        for (int k = j + 2; k <= j + 4 && IsHideableTempoChar(text[k]); ++k) {
            text[k] = HideTempoChar(text[k]);
        }
    }
}

// Parses one phrase into the next free slot and counts it unless it is empty.
PhraseOutcome ParseNextPhrase(Score& score, const char* start, int count) {
    if (score.phraseCount < MaxPhrases) {
        const PhraseOutcome outcome =
            ParsePhrase(score.phrases[static_cast<size_t>(score.phraseCount)], start, count);
        // An empty phrase leaves the count alone, so the next phrase is parsed into the same slot;
        // ParsePhrase resets its key, accidental and tempo.
        if (outcome == PhraseOutcome::Compiled) ++score.phraseCount;
        return outcome;
    }
    // Every slot is taken: only an empty phrase may still follow.
    Phrase spare;
    // The spare is thrown away, but the text is still fully parsed, so a notation error in it is
    // raised as usual.
    if (ParsePhrase(spare, start, count) == PhraseOutcome::Compiled) {
        throw ScoreError("乐句太多：一个乐谱最多只能有3000个乐句");
    }
    return PhraseOutcome::EmptyPhrase;
}

// Carries the last "do=" forward, starting from C. After a phrase in D, one without a key becomes
// D as well, and both are raised by 62 - 60 = 2 semitones.
void ApplyKeys(Score& score) {
    int letter = 'C';
    int accidental = 0;
    for (int p = 0; p < score.phraseCount; ++p) {
        Phrase& phrase = score.phrases[static_cast<size_t>(p)];
        if (phrase.keyLetter == '0') {
            phrase.keyLetter = letter;
            phrase.accidental = accidental;
        } else {
            letter = phrase.keyLetter;
            accidental = phrase.accidental;
        }
        // ParsePhrase leaves keys in C, so plain C needs no second pass.
        if (letter != 'C' || accidental != 0) TransposePhrase(phrase);
    }
}

// Fills gaps from front to back, so each phrase copies a tempo that is already final: 0, 90, 0
// becomes 120, 90, 90.
void ApplyTempi(Score& score) {
    if (score.phraseCount == 0) return;
    if (score.phrases[0].tempo == 0) score.phrases[0].tempo = DefaultTempo;
    for (int p = 1; p < score.phraseCount; ++p) {
        Phrase& phrase = score.phrases[static_cast<size_t>(p)];
        if (phrase.tempo == 0) phrase.tempo = score.phrases[static_cast<size_t>(p) - 1].tempo;
    }
}

void WriteTraceFiles(const VoiceSplitTrace& trace) {
    const std::optional<std::string>& folder = TraceFolder();
    if (!folder) return;
    const std::filesystem::path dir{*folder};
    std::FILE* first = std::fopen((dir / "f1.txt").c_str(), "w");
    if (first == nullptr) throw ScoreError("open fail!");
    std::FILE* other = std::fopen((dir / "f2.txt").c_str(), "w");
    if (other == nullptr) {
        // The first file is already open and has to be closed before the exception leaves.
        std::fclose(first);
        throw ScoreError("open fail 2!");
    }
    const std::string_view f1 = trace.firstVoices.View();
    const std::string_view f2 = trace.otherVoices.View();
    std::fwrite(f1.data(), 1, f1.size(), first);
    std::fwrite(f2.data(), 1, f2.size(), other);
    std::fclose(first);
    std::fclose(other);
}

}  // namespace

// Starts again from the pitch fields instead of adding to the present keys, so repeated calls give
// the same result. In D, a field "5" gives 67 + 2 = 69. The end entry at noteCount keeps
// PhraseEndKey.
void TransposePhrase(Phrase& phrase) {
    const int offset = KeyOffset(phrase.keyLetter, phrase.accidental);
    for (size_t i = 0; i < static_cast<size_t>(phrase.noteCount); ++i) {
        phrase.keys[i] = DecodePitch(phrase.fields[2 * i + 1]) + offset;
    }
}

void CompileScore(int length, Score& score, const char* text) {
    if (length <= 0) return;
    // The capacity includes the terminator, so a text of exactly that length does not fit.
    if (length >= ScoreTextCapacity) {
        throw ScoreError("乐谱太长：一个乐谱最多只能有49999个字符");
    }

    int begin = 0;
    int end = length;
    if (text[begin] == '|') ++begin;
    // The check on begin covers a text that is just "|", whose only bar has already been dropped.
    // "|1,5|" leaves "1,5".
    if (end > begin && text[end - 1] == '|') --end;
    char* prepared = score.text.data();
    const int preparedLength = end - begin;
    std::memcpy(prepared, text + begin, static_cast<size_t>(preparedLength));
    prepared[preparedLength] = '\0';
    score.textLength = preparedLength;

    // Both steps must come before the split: a "|" inside a comment would otherwise end a phrase,
    // and visible tempo digits would become fields.
    BlankComments(prepared, preparedLength);
    HideTempoDigits(prepared, preparedLength);

    VoiceSplitTrace& trace = TheVoiceSplitTrace();
    trace.Clear();

    score.phraseCount = 0;
    const char* start = prepared;
    const char* const textEnd = prepared + preparedLength;
    while (const void* bar = std::memchr(start, '|', static_cast<size_t>(textEnd - start))) {
        const char* barChar = static_cast<const char*>(bar);
        const int count = static_cast<int>(barChar - start);
        // The bar is traced only for counted phrases.
        if (ParseNextPhrase(score, start, count) == PhraseOutcome::Compiled) {
            trace.AppendToBoth("|");
        }
        start = barChar + 1;
    }
    // The last phrase has no bar behind it; it ends at the terminator.
    ParseNextPhrase(score, start, static_cast<int>(textEnd - start));

    // Keys and tempi pass from phrase to phrase, so they wait until all phrases are parsed. The
    // files come last, so a notation error leaves those of an earlier compile untouched.
    ApplyKeys(score);
    ApplyTempi(score);
    WriteTraceFiles(trace);
}
