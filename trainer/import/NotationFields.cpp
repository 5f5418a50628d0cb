// SPDX-License-Identifier: GPL-3.0-or-later
// Lengths and pitches as the notation's number fields can write them.
#include <algorithm>
#include <cmath>
#include <string>

#include "trainer/import/SongImport.h"

namespace {

constexpr double kSame = 1e-9;
// The triplet values a beat field can hold, with their texts.
constexpr double kTriplets[] = {2.0 / 3, 1.0 / 3, 1.0 / 6, 1.0 / 12};
constexpr const char* kTripletTexts[] = {"3", "0.3", "0.03", "0.003"};
// A field of seven or more whole beats has no room left in a double for its sixth binary
// place: its value is near 10^6 and the decoder's tolerance is 1e-10.
constexpr int kFirstWholeOnly = 7;
// The longest note one field writes here; longer notes go on as rests.
constexpr int kLongestNote = 64;

}  // namespace

double NearestNoteLength(double beats) {
    double best;
    if (beats < kFirstWholeOnly) {
        best = std::max(1.0, std::round(beats * 64)) / 64;
        if (best > kFirstWholeOnly) best = kFirstWholeOnly;
    } else {
        best = std::clamp(std::round(beats), double{kFirstWholeOnly}, double{kLongestNote});
    }
    for (double t : kTriplets)
        if (std::fabs(t - beats) < std::fabs(best - beats) - kSame) best = t;
    return best;
}

bool IsWritableLength(double beats) {
    return beats > 0 && std::fabs(NearestNoteLength(beats) - beats) < kSame;
}

std::string BeatFieldText(double beats) {
    for (size_t i = 0; i < std::size(kTriplets); ++i)
        if (std::fabs(beats - kTriplets[i]) < kSame) return kTripletTexts[i];
    const long k = std::lround(beats * 64);
    const long whole = k / 64;
    const long fraction = k % 64;
    std::string text = whole > 0 ? "1" + std::string(static_cast<size_t>(whole - 1), '0') : "0";
    if (fraction != 0) {
        text += '.';
        for (int bit = 5; bit >= 0; --bit) text += (fraction >> bit) & 1 ? '1' : '0';
        while (text.back() == '0') text.pop_back();
    }
    return text;
}

std::string PitchFieldText(int key, int doOffset) {
    // Semitone above do -> scale degree and raise mark (mi and si are never raised).
    static const int degree[12] = {1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6, 7};
    static const bool raised[12] = {false, true, false, true, false, false,
                                    true,  false, true, false, true, false};
    const int fromDo = key - 60 - doOffset;
    const int octave = static_cast<int>(std::floor(fromDo / 12.0));
    const int step = fromDo - 12 * octave;
    const char digit = static_cast<char>('0' + degree[step]);
    std::string text;
    if (octave >= 0) {
        text += digit;
        if (raised[step]) text += '5';
        // The raise mark takes the place of the first octave zero ("45" is raised fa above).
        int zeros = octave - (raised[step] ? 1 : 0);
        if (zeros < 0) {
            text.insert(1, ".");
            zeros = 0;
        }
        text += std::string(static_cast<size_t>(zeros), '0');
    } else {
        text = "0." + std::string(static_cast<size_t>(-octave - 1), '0') + digit;
        if (raised[step]) text += '5';
    }
    return text;
}
