// SPDX-License-Identifier: GPL-3.0-or-later
// Compiles the text of one phrase: directives, number fields, voices and timing.
#include <array>

#include "trainer/notation/HiddenTempo.h"
#include "trainer/notation/Score.h"

namespace {

// Turns one phrase's text into notes. ParsePhrase first reads the key and tempo directives, then
// scans the text once for number fields and "&" splits into a shared PhraseShape, and finally
// copies the fields into the Phrase and decodes them voice by voice. The text must already be
// prepared, because tempo digits that were not hidden would be scanned as number fields. Each step
// also adds its part to the voice-split trace, so the trace holds the directives before the notes.
bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// Reads "do=" directives. Returns the directive end (0 when there is none).
int ReadKeyDirectives(Phrase& phrase, const char* text, int count, VoiceSplitTrace& trace) {
    int directiveEnd = 0;
    if (count < 9) return directiveEnd;
    for (int i = 0; i <= count - 6; ++i) {
        if (text[i] != 'd' || text[i + 1] != 'o' || text[i + 2] != '=') continue;
        trace.AppendToBoth("do=");
        const char letter = text[i + 3];
        if (letter < 'A' || letter > 'G') throw ScoreError("error tune");
        phrase.keyLetter = letter;
        trace.AppendToBoth(&letter, 1);
        // The end tells AppendVoiceTrace where the notes begin, so a directive is not copied
        // twice: "do=D#" at position 0 gives 4 for the letter, then 5 for the sharp.
        directiveEnd = i + 4;
        if (text[i + 4] == '#' || text[i + 4] == 'b') {
            phrase.accidental = text[i + 4] == '#' ? +1 : -1;
            trace.AppendToBoth(text + i + 4, 1);
            directiveEnd = i + 5;
        }
        trace.AppendToBoth(",");
    }
    return directiveEnd;
}

// Reads "s=" directives; the last one sets the tempo. Returns the updated directive end.
int ReadTempoDirectives(Phrase& phrase, const char* text, int count, int directiveEnd,
                        VoiceSplitTrace& trace) {
    for (int i = 0; i <= count - 3; ++i) {
        if (text[i] != 's' || text[i + 1] != '=') continue;
        trace.AppendToBoth("s=");
        // The three characters as typed. Near the end of the text fewer exist: copy only
        // those before the terminator.
        char typed[3];
        int typedCount = 0;
        bool hiding = true;
        for (int k = i + 2; k <= i + 4 && text[k] != '\0'; ++k) {
            char c = text[k];
            if (hiding && IsHiddenTempoChar(c)) {
                c = RestoreHiddenTempoChar(c);
            } else {
                // Hiding stopped at the first other character after "s=", so restoring stops there
                // too and the rest is copied as it stands.
                hiding = false;
            }
            typed[typedCount++] = c;
        }
        trace.AppendToBoth(typed, typedCount);
        trace.AppendToBoth(",");
        // An "s=" in front of a later "do=" leaves the end alone. In "do=C,s=100," the key gives 4
        // and the "s=" at 5 moves the end to 10, the comma after the digits.
        if (i >= directiveEnd) directiveEnd = i + 5;

        int value = 0;
        for (int j = 0; j < 3; ++j) {
            const int k = i + 2 + j;
            if (k > count) throw ScoreError("error!!!");
            // A hidden space ends the number as well: "s=96 " gives 9, then 9 * 10 + 6 = 96. With
            // no digit at all the tempo stays 0, which counts as having no "s=".
            if (!IsHiddenDigit(text[k])) break;
            value = value * 10 + HiddenDigitValue(text[k]);
        }
        phrase.tempo = value;
    }
    return directiveEnd;
}

// Working storage of one parse: the phrase's shape before anything is allocated.
struct PhraseShape {
    // The fields point into the phrase's text and own nothing.
    std::array<NumberField, MaxFieldsPerPhrase> fields;
    int fieldCount = 0;
    // Counted in notes, not fields. The extra entry holds the end of the last voice.
    std::array<int, MaxVoices + 1> voiceStarts{};
    int voiceCount = 1;
    int firstAmpersand = 0;
};

// The limit is checked before the write, so a full array is never overrun; 10000 fields make 5000
// notes.
void AddField(PhraseShape& shape, const char* data, int length) {
    if (shape.fieldCount == MaxFieldsPerPhrase) {
        throw ScoreError("一个乐句中的数太多：一个乐句最多只能有10000个数");
    }
    shape.fields[static_cast<size_t>(shape.fieldCount++)] = NumberField{data, length};
}

// Resets the reused shape, then finds all fields and voices in one pass. "1,5,&1,3" gives four
// fields; at the "&" two are closed, so voice 1 starts at note 1.
void ScanFieldsAndVoices(const char* text, int count, PhraseShape& shape) {
    shape.fieldCount = 0;
    shape.voiceStarts[0] = 0;
    shape.voiceCount = 1;
    shape.firstAmpersand = 0;
    int fieldStart = -1;  // position of the open field, -1 when none is open
    for (int j = 0; j < count; ++j) {
        const char c = text[j];
        if (c == '&') {
            // A field still open here (an "&" right after a digit) is not counted yet.
            const int m = shape.fieldCount;
            if (m == 0) throw ScoreError("error1");
            // An odd count means a beat field without its pitch; dividing by two would then shift
            // every later pair.
            if (m % 2 != 0) throw ScoreError("error2");
            shape.voiceStarts[static_cast<size_t>(shape.voiceCount)] = m / 2;
            ++shape.voiceCount;
            if (shape.voiceCount == 2) {
                shape.firstAmpersand = j;
            } else if (shape.voiceCount == MaxVoices + 1) {
                throw ScoreError("error3");
            }
        }
        const bool number = IsNumberChar(c);
        const bool last = j == count - 1;
        if (fieldStart < 0) {
            if (number) {
                fieldStart = j;
                // A field is normally closed by the character after it, so one that reaches the
                // end of the text has to be closed here or it would be lost.
                if (last) {
                    AddField(shape, text + j, 1);
                    fieldStart = -1;
                }
            }
        } else if (!number) {
            AddField(shape, text + fieldStart, j - fieldStart);
            fieldStart = -1;
        } else if (last) {
            AddField(shape, text + fieldStart, j - fieldStart + 1);
            fieldStart = -1;
        }
    }
}

void AppendVoiceTrace(const char* text, int count, int directiveEnd, const PhraseShape& shape,
                      VoiceSplitTrace& trace) {
    auto appendRange = [text](TraceText& to, int from, int until) {
        // The range can be empty or reversed, for example when a directive lies behind the first
        // "&" or its end passes the end of the text.
        if (until > from) to.Append(text + from, until - from);
    };
    if (shape.voiceCount >= 2) {
        appendRange(trace.firstVoices, directiveEnd, shape.firstAmpersand);
        // Only the first "&" is dropped; later ones stay in the text and keep the other voices
        // apart.
        appendRange(trace.otherVoices, shape.firstAmpersand + 1, count);
    } else {
        appendRange(trace.firstVoices, directiveEnd, count);
        appendRange(trace.otherVoices, directiveEnd, count);
    }
}

PhraseShape& WorkingShape() {
    // Fixed working storage (160 KB), reused by every parse; compiles run one at a time.
    static PhraseShape shape;
    return shape;
}

}  // namespace

PhraseOutcome ParsePhrase(Phrase& phrase, const char* text, int count) {
    VoiceSplitTrace& trace = TheVoiceSplitTrace();
    phrase.tempo = 0;
    phrase.accidental = 0;
    // The shortest note, such as "1,5", takes three characters: two fields and a separator.
    if (count < 3) return PhraseOutcome::EmptyPhrase;
    // '0' marks a phrase without "do=", so that ApplyKeys can tell it from an explicit C and let
    // it inherit a key.
    phrase.keyLetter = '0';

    int directiveEnd = ReadKeyDirectives(phrase, text, count, trace);
    directiveEnd = ReadTempoDirectives(phrase, text, count, directiveEnd, trace);

    phrase.text = text;
    phrase.textLength = count;

    PhraseShape& shape = WorkingShape();
    ScanFieldsAndVoices(text, count, shape);
    // Directives read above stay in the trace although the phrase is not counted.
    if (shape.fieldCount == 0) return PhraseOutcome::EmptyPhrase;
    if (shape.fieldCount % 2 != 0) throw ScoreError("error4");

    AppendVoiceTrace(text, count, directiveEnd, shape, trace);

    const int noteCount = shape.fieldCount / 2;
    // Closes the last voice, so the loop below can take every voice's end from the next voice's
    // start.
    shape.voiceStarts[static_cast<size_t>(shape.voiceCount)] = noteCount;

    phrase.fields.assign(shape.fields.begin(), shape.fields.begin() + shape.fieldCount);
    phrase.beats.assign(static_cast<size_t>(noteCount), 0.0);
    // One entry more than there are notes: each note writes the onset of its successor, and the
    // last such write is the phrase's length.
    phrase.onsets.assign(static_cast<size_t>(noteCount) + 1, 0.0);
    phrase.keys.assign(static_cast<size_t>(noteCount) + 1, 0);
    phrase.fieldCount = shape.fieldCount;
    phrase.noteCount = noteCount;

    double phraseLength = 0.0;
    for (int v = 0; v < shape.voiceCount; ++v) {
        const int first = shape.voiceStarts[static_cast<size_t>(v)];
        const int end = shape.voiceStarts[static_cast<size_t>(v) + 1];
        // The previous voice's last note has just stored its own end in this entry, so it must be
        // set back to 0 before this voice is timed.
        phrase.onsets[static_cast<size_t>(first)] = 0.0;
        double t = 0.0;
        for (int j = first; j < end; ++j) {
            const auto note = static_cast<size_t>(j);
            phrase.beats[note] = DecodeBeats(phrase.fields[2 * note]);
            t += phrase.beats[note];
            phrase.onsets[note + 1] = t;
            phrase.keys[note] = DecodePitch(phrase.fields[2 * note + 1]);
        }
        if (v == 0) {
            phraseLength = t;
        } else if (t < phraseLength - Tolerance || t > phraseLength + Tolerance) {
            throw ScoreError("234");
        }
    }
    phrase.keys[static_cast<size_t>(noteCount)] = PhraseEndKey;
    return PhraseOutcome::Compiled;
}
