// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/lirvane-window/NoteAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace lirvane_test {
namespace {

// Onsets are found first, and each is then given a key. FindNotes turns the recording into one
// flux value per hop, keeps the frames that stand out as local peaks, and hands each accepted
// onset to KeyAdded. That compares the sound shortly after the onset with the sound just before
// it, partial by partial, so notes still ringing largely cancel out. Positions are counted in
// frames while peaks are picked, in samples for KeyAdded, and in milliseconds in the result.
constexpr double kPi = 3.14159265358979323846;
constexpr int kFftSize = 1024;  // samples per onset frame
constexpr int kHop = 128;

std::vector<double> Hann(size_t n) {
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i) w[i] = 0.5 - 0.5 * std::cos(2 * kPi * i / (n - 1));
    return w;
}

// In-place radix-2 transform; the size is a power of two.
void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    // Puts the input in bit-reversed order: for n = 8, i = 1, 2, 3 gives j = 4, 2, 6. The test i <
    // j swaps each pair once; without it the second visit would undo the first.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * kPi / len);
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// Spectral flux per frame: how much the (log-compressed) spectrum grew since the frame before.
std::vector<double> SpectralFlux(const std::vector<float>& mono) {
    const std::vector<double> window = Hann(kFftSize);
    std::vector<double> previous(kFftSize / 2, 0.0), flux;
    std::vector<std::complex<double>> frame(kFftSize);
    for (size_t start = 0; start + kFftSize <= mono.size(); start += kHop) {
        for (int i = 0; i < kFftSize; ++i) frame[i] = mono[start + i] * window[i];
        Fft(frame);
        double rise = 0;
        for (int b = 1; b < kFftSize / 2; ++b) {
            const double level = std::log1p(100.0 * std::abs(frame[b]));
            rise += std::max(0.0, level - previous[b]);
            previous[b] = level;
        }
        // The first frame is compared with zeros, so its rise would be its whole spectrum and look
        // like an onset; it is set to 0.
        flux.push_back(start == 0 ? 0.0 : rise);
    }
    return flux;
}

// Magnitudes at the given frequencies of an already windowed stretch (Goertzel).
double Magnitude(const std::vector<double>& windowed, double frequency, int rate) {
    const double c = 2 * std::cos(2 * kPi * frequency / rate);
    double s1 = 0, s2 = 0;
    for (double x : windowed) {
        const double s = x + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // Rounding can leave a tiny negative value under the root, which would give NaN.
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2));
}

// Samples outside the recording count as silence, so a stretch may begin before 0 or run past the
// end.
std::vector<double> Windowed(const std::vector<float>& mono, long begin, long length) {
    const std::vector<double> window = Hann(static_cast<size_t>(length));
    std::vector<double> out(static_cast<size_t>(length), 0.0);
    for (long i = 0; i < length; ++i) {
        const long at = begin + i;
        if (at >= 0 && at < static_cast<long>(mono.size())) out[i] = mono[at] * window[i];
    }
    return out;
}

// The key whose partials grew most from the stretch before the onset to the one after it.
int KeyAdded(const std::vector<float>& mono, int rate, long onset, const NoteSearch& search) {
    const long length = rate / 5;  // 200 ms: partials of neighbouring keys come apart
    const std::vector<double> after = Windowed(mono, onset + rate * 3 / 100, length);
    const std::vector<double> before = Windowed(mono, onset - length, length);
    int bestKey = 0;
    // Scores are never negative, so starting at -1 lets the lowest key win when nothing grew; on a
    // tie the lower key stays.
    double bestScore = -1;
    for (int key = search.lowKey; key <= search.highKey; ++key) {
        double score = 0;
        for (int h = 1; h <= 6; ++h) {
            const double f = KeyFrequency(key) * h;
            if (f > rate / 2.0 - 100) break;
            // A partial that faded counts as 0, not as a penalty. Dividing by h keeps the octave
            // below from winning: when key 60 sounds, key 48 meets its first three partials at h =
            // 2, 4 and 6, for half the weight.
            score += std::max(0.0, Magnitude(after, f, rate) - Magnitude(before, f, rate)) / h;
        }
        if (score > bestScore) {
            bestScore = score;
            bestKey = key;
        }
    }
    return bestKey;
}

}  // namespace

double KeyFrequency(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

std::vector<HeardNote> FindNotes(const std::vector<float>& mono, int rate,
                                 const NoteSearch& search) {
    const std::vector<double> flux = SpectralFlux(mono);
    std::vector<HeardNote> notes;
    if (flux.empty()) return notes;
    const int frames = static_cast<int>(flux.size());
    const int gap = static_cast<int>(search.minGapMs / 1000.0 * rate / kHop);
    const int peakReach = static_cast<int>(0.02 * rate / kHop);  // a peak within 20 ms each side
    const int history = static_cast<int>(0.2 * rate / kHop);     // against the last 200 ms
    // In silence this is 0, and the <= test below then drops each frame.
    const double floor = 0.01 * *std::max_element(flux.begin(), flux.end());
    int lastOnset = -gap;
    for (int f = 1; f < frames; ++f) {
        if (f - lastOnset < gap || flux[f] <= floor) continue;
        bool peak = true;
        for (int g = std::max(0, f - peakReach); g <= std::min(frames - 1, f + peakReach); ++g) {
            if (flux[g] > flux[f]) peak = false;
        }
        if (!peak) continue;
        double recent = 0;
        // The last peakReach frames are left out because the attack's own rise begins there. At
        // 44100 Hz history is 68 and peakReach 6, so f = 100 averages frames 32 to 93.
        const int from = std::max(0, f - history), to = std::max(0, f - peakReach);
        for (int g = from; g < to; ++g) recent += flux[g];
        if (to > from) recent /= to - from;
        if (flux[f] < search.minRise * recent) continue;
        lastOnset = f;
        // A frame's spectrum jumps most when the attack reaches the middle of its window.
        const long onset = static_cast<long>(f) * kHop + kFftSize / 2;
        notes.push_back({onset * 1000.0 / rate, KeyAdded(mono, rate, onset, search)});
    }
    return notes;
}

}  // namespace lirvane_test
