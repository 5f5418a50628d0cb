// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding of number fields: values, beat lengths, pitches and key offsets.
#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "trainer/notation/Score.h"

namespace {

bool Contains(NumberField field, char c) {
    return field.length > 0 && std::memchr(field.data, c, static_cast<size_t>(field.length));
}

// The decimal point of the text is always '.', whatever locale the program runs in (a GUI
// toolkit may switch LC_NUMERIC to the user's locale).
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

struct TripletRow {
    double value;
    double beats;
};
constexpr TripletRow kTriplets[] = {
    {3.0, 2.0 / 3.0}, {0.3, 1.0 / 3.0}, {0.03, 1.0 / 6.0}, {0.003, 1.0 / 12.0}};

struct FractionStep {
    double threshold;
    double power;
    double beats;
};
constexpr FractionStep kFractionSteps[] = {
    {0.0999999999, 0.1, 0.5},         {0.0099999999, 0.01, 0.25},
    {0.0009999999, 0.001, 0.125},     {0.0000999999, 0.0001, 0.0625},
    {0.0000099999, 0.00001, 0.03125}, {0.0000009999, 0.000001, 0.015625}};

// Keys of the scale degrees 1..7 in C, plain and raised (mi and si are never raised).
constexpr int kScaleKeys[8] = {0, 60, 62, 64, 65, 67, 69, 71};
constexpr int kRaisedKeys[8] = {0, 61, 63, 64, 66, 68, 70, 71};

bool WithinTolerance(double v) { return -Tolerance < v && v < Tolerance; }

}  // namespace

double ReadNumber(NumberField field) {
    if (field.length > MaxFieldLength || field.length <= 0 || field.data == nullptr) {
        return 0.0;
    }
    char buffer[MaxFieldLength + 1];
    std::memcpy(buffer, field.data, static_cast<size_t>(field.length));
    buffer[field.length] = '\0';
    return strtod_l(buffer, nullptr, CLocale());
}

int IntegerDigitCount(NumberField field) {
    const char* begin = field.data;
    const char* end = field.data + field.length;
    const char* first = begin;
    while (first < end && !(*first >= '1' && *first <= '9')) ++first;
    if (first == end) return 0;
    if (const void* point = std::memchr(begin, '.', static_cast<size_t>(field.length))) {
        return static_cast<int>(static_cast<const char*>(point) - first);
    }
    int count = 0;
    for (const char* p = first; p < end && *p >= '0' && *p <= '9'; ++p) ++count;
    return count;
}

double DecodeBeats(NumberField field) {
    const double v = ReadNumber(field);
    if (WithinTolerance(v)) return 0.0;

    if (Contains(field, '3')) {
        for (const TripletRow& row : kTriplets) {
            if (WithinTolerance(v - row.value)) return row.beats;
        }
        throw ScoreError("error timing003!");
    }
    if (!Contains(field, '1')) throw ScoreError("error timeing001!");
    for (int i = 0; i < field.length; ++i) {
        const char c = field.data[i];
        if (c != '0' && c != '1' && c != '.') throw ScoreError("error timeing002!");
    }

    const int wholeBeats = IntegerDigitCount(field);
    // The integer part by truncation of the double: typed fields can exceed any int type.
    double fraction = v - std::trunc(v);
    double beats = 0.0;
    for (const FractionStep& step : kFractionSteps) {
        if (fraction >= step.threshold) {
            beats += step.beats;
            fraction -= step.power;
        }
    }
    if (!WithinTolerance(fraction)) throw ScoreError("error timing 004");
    return wholeBeats >= 1 ? beats + wholeBeats : beats;
}

int DecodePitch(NumberField field) {
    double v = ReadNumber(field);
    if (WithinTolerance(v)) return RestKey;
    // A field of hundreds of digits reads as infinity, whose octave would never be found.
    if (!std::isfinite(v)) throw ScoreError("音高的数太大：无法确定是哪个八度");

    int octave = 0;
    if (v >= 0.9999999999) {
        while (v > 9.9999999999) {
            v /= 10.0;
            ++octave;
        }
    } else {
        while (v < 0.9999999999) {
            v *= 10.0;
            --octave;
        }
    }
    const double degree = std::trunc(v + Tolerance);
    if (degree < 1.0 || degree > 7.0) throw ScoreError("error tune 1111!");
    const int n = static_cast<int>(degree);
    const bool raised = degree - v < -Tolerance;
    return (raised ? kRaisedKeys[n] : kScaleKeys[n]) + 12 * octave;
}

int KeyOffset(int letter, int accidental) {
    // Keys of do for the letters A..G; any other letter counts as C.
    constexpr int kLetterKeys[] = {69, 71, 60, 62, 64, 65, 67};
    const int base = letter >= 'A' && letter <= 'G' ? kLetterKeys[letter - 'A'] : 60;
    return base - 60 + accidental;
}
