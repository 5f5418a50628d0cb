// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/listening/PitchTracker.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr int kHalf = PitchTracker::Window / 2;  // the detector's integration span
// Below this level (RMS of the newest half window, about -60 dBFS) nothing counts as sung.
constexpr double kSilenceRms = 0.001;
// The detector's periodicity (1 - cumulative mean normalised difference at the chosen lag)
// that counts as a pitch: breath noise and clicks stay well below it, a voice under noise well
// above.
constexpr float kVoicedConfidence = 0.80f;
constexpr float kDetectorTolerance = 0.20f;
// An estimate within this many semitones of an octave away from the last one is checked for
// an octave error.
constexpr double kOctaveWindow = 1.0;
constexpr int kOctaveMemoryFrames = 3;

// Normalised squared difference of the buffer with itself `lag` samples on: 0 for a signal
// periodic at that lag, about 1 for noise, up to 2 for a signal in opposite phase.
double NormalisedDifference(const float* x, int lag) {
    // Four running sums, so that the additions do not wait for each other.
    double diff[4] = {};
    double energy[4] = {};
    static_assert(kHalf % 4 == 0);
    for (int j = 0; j < kHalf; j += 4) {
        for (int k = 0; k < 4; ++k) {
            const double a = x[j + k];
            const double b = x[j + k + lag];
            diff[k] += (a - b) * (a - b);
            energy[k] += a * a + b * b;
        }
    }
    const double d = diff[0] + diff[1] + diff[2] + diff[3];
    const double e = energy[0] + energy[1] + energy[2] + energy[3];
    return e > 0.0 ? d / e : 1.0;
}

// The longest lag the window can compare, and the lags of the highest and lowest pitch.
constexpr int kMaxLag = PitchTracker::Window - kHalf;
constexpr int kShortestLag = static_cast<int>(PitchTracker::SampleRate / PitchTracker::HighestHz);
constexpr int kLongestLag = std::min(
    kMaxLag - 1, static_cast<int>(PitchTracker::SampleRate / PitchTracker::LowestHz) + 1);
// The detector's lag stands unless the lowest difference at a longer lag is lower by this...
constexpr double kBetterBy = 0.04;
// ...and then the shortest dip after it that comes this close to the lowest wins, since every
// multiple of the period is a period too.
constexpr double kNearlyAsGood = 0.03;
constexpr double kFurthestRatio = 2.2;

double Semitones(double ratio) { return 12.0 * std::log2(ratio); }

}  // namespace

// The difference function of the window, computed through one correlation in the frequency
// domain (aubio's FFT), and the two readings of it: the YIN estimate and the check of it.
struct PitchTracker::Detector {
    Detector()
        : fft{new_aubio_fft(Window)},
          signal{new_fvec(Window)},
          kernel{new_fvec(Window)},
          spectrum{new_fvec(Window)},
          kernelSpectrum{new_fvec(Window)},
          difference(kHalf, 0.0),
          normalised(kHalf, 1.0),
          cumulative(kHalf, 1.0) {
        if (!fft || !signal || !kernel || !spectrum || !kernelSpectrum) {
            Release();
            throw std::runtime_error("the pitch detector cannot be created");
        }
    }
    ~Detector() { Release(); }
    Detector(const Detector&) = delete;
    Detector& operator=(const Detector&) = delete;

    void Release() {
        for (fvec_t* v : {signal, kernel, spectrum, kernelSpectrum}) {
            if (v) del_fvec(v);
        }
        if (fft) del_aubio_fft(fft);
        signal = kernel = spectrum = kernelSpectrum = nullptr;
        fft = nullptr;
    }

    // The squared difference of the newest half of `x` (newest sample first) with the window
    // `lag` samples on, for every lag below kHalf; normalised by the energy of both spans
    // (as NormalisedDifference) and by the mean of the lags before (YIN's cumulative mean).
    void Compute(const float* x) {
        constexpr int n = Window;
        // The correlation of the newest half with the whole window: the half reversed is the
        // kernel of a convolution.
        std::fill(kernel->data, kernel->data + n, 0.0f);
        for (int j = 0; j < kHalf; ++j) kernel->data[kHalf - j] = x[j];
        std::copy(x, x + n, signal->data);
        aubio_fft_do_complex(fft, signal, spectrum);
        aubio_fft_do_complex(fft, kernel, kernelSpectrum);
        const float* a = spectrum->data;
        const float* b = kernelSpectrum->data;
        float* c = signal->data;
        c[0] = a[0] * b[0];
        c[n / 2] = a[n / 2] * b[n / 2];
        for (int k = 1; k < n / 2; ++k) {
            c[k] = a[k] * b[k] - a[n - k] * b[n - k];
            c[n - k] = a[k] * b[n - k] + a[n - k] * b[k];
        }
        aubio_fft_rdo_complex(fft, signal, spectrum);
        double reference = 0.0;
        for (int j = 0; j < kHalf; ++j) reference += static_cast<double>(x[j]) * x[j];
        double shifted = reference;  // the energy of x[lag .. lag + kHalf)
        double sum = 0.0;
        for (int lag = 0; lag < kHalf; ++lag) {
            const auto at = static_cast<size_t>(lag);
            if (lag > 0) {
                shifted += static_cast<double>(x[lag + kHalf - 1]) * x[lag + kHalf - 1] -
                           static_cast<double>(x[lag - 1]) * x[lag - 1];
            }
            const double energy = reference + std::max(0.0, shifted);
            difference[at] = std::max(0.0, energy - 2.0 * spectrum->data[lag + kHalf]);
            normalised[at] = energy > 0.0 ? difference[at] / energy : 1.0;
            sum += difference[at];
            cumulative[at] = lag == 0 ? 1.0 : (sum > 0.0 ? difference[at] * lag / sum : 1.0);
        }
    }

    // YIN's choice: the first dip of the cumulative mean normalised difference under
    // `tolerance`, else its lowest point; the lag between samples and 1 - the value there.
    std::pair<double, double> FirstDip(double tolerance) const {
        const auto& d = cumulative;
        size_t at = 0;
        for (size_t lag = 2; lag + 1 < d.size(); ++lag) {
            if (d[lag] < tolerance && d[lag] < d[lag + 1]) {
                at = lag;
                break;
            }
        }
        if (at == 0) at = static_cast<size_t>(std::min_element(d.begin() + 1, d.end()) - d.begin());
        return {Vertex(d, at), 1.0 - d[at]};
    }

    // The lag of the parabola's vertex through d[at - 1], d[at], d[at + 1].
    static double Vertex(const std::vector<double>& d, size_t at) {
        if (at == 0 || at + 1 >= d.size()) return static_cast<double>(at);
        const double curve = d[at - 1] - 2.0 * d[at] + d[at + 1];
        if (curve <= 0.0) return static_cast<double>(at);
        return static_cast<double>(at) + std::clamp(0.5 * (d[at - 1] - d[at + 1]) / curve, -0.5, 0.5);
    }

    aubio_fft_t* fft;
    fvec_t* signal;
    fvec_t* kernel;
    fvec_t* spectrum;
    fvec_t* kernelSpectrum;
    std::vector<double> difference;
    std::vector<double> normalised;
    std::vector<double> cumulative;
};

bool SingingLevel::Admit(bool pitched, double levelDb) {
    constexpr double kFrameMs = PitchTracker::HopMs();
    if (pitched && (!heard_ || levelDb >= levelDb_ - BelowSingingDb)) {
        if (!heard_ || levelDb > levelDb_) {
            levelDb_ = levelDb;
        } else if (levelDb > levelDb_ - SofterSingingDb) {
            levelDb_ += (levelDb - levelDb_) * kFrameMs / SofterSingingMs;
        }
        heard_ = true;
        sinceSungMs_ = 0.0;
        return true;
    }
    sinceSungMs_ += kFrameMs;
    if (heard_ && sinceSungMs_ > HoldMs) levelDb_ -= FallDbPerSecond * kFrameMs / 1000.0;
    return false;
}

PitchTracker::PitchTracker()
    : detector_{std::make_unique<Detector>()}, history_(Window, 0.0f) {
    fresh_.reserve(Hop);
}

PitchTracker::~PitchTracker() = default;

double PitchTracker::AnalysisDelayMs() {
    // The detector compares the newest half window with the samples a period further back,
    // and the smoothing adds one frame: a frame describes the sound about this long before it.
    return 1000.0 * (kHalf / 2 + 200 + Hop) / SampleRate;
}

void PitchTracker::Push(const float* samples, size_t count, std::vector<PitchFrame>& frames) {
    while (count > 0) {
        const size_t take = std::min(count, static_cast<size_t>(Hop) - fresh_.size());
        fresh_.insert(fresh_.end(), samples, samples + take);
        samples += take;
        count -= take;
        if (fresh_.size() < static_cast<size_t>(Hop)) break;
        std::copy(history_.begin() + Hop, history_.end(), history_.begin());
        std::copy(fresh_.begin(), fresh_.end(), history_.end() - Hop);
        fresh_.clear();
        samplesSeen_ += Hop;
        frames.push_back(Analyse());
    }
}

// YIN takes the first dip under its tolerance. A close vowel sung low puts most of its energy
// in the fundamental (a narrow first formant just above it) and a strong cluster of upper
// formants around harmonic k: the difference then dips at (k-1)/k of the period, under the
// tolerance, before it reaches the period (a note 14/13 = 1.077 times too high near 200 Hz);
// a strong second harmonic dips it at half the period. The period is the deepest dip, so a
// clearly deeper one further on (up to twice the lag) wins.
double PitchTracker::CheckPeriod(double& hz) const {
    const std::vector<double>& d = detector_->normalised;
    const double tau = SampleRate / hz;
    const int near = std::clamp(static_cast<int>(std::lround(tau)), kShortestLag, kLongestLag);
    const double here = std::min({d[static_cast<size_t>(near - 1)], d[static_cast<size_t>(near)],
                                  d[static_cast<size_t>(near + 1)]});
    // Up to just past twice the lag: further on, two sounds at once (a voice over what is left
    // of the piano) are more periodic together, at a common multiple of their periods, than
    // either is alone.
    const int longest = std::min(kLongestLag, static_cast<int>(kFurthestRatio * tau));
    double lowest = 2.0;
    for (int lag = near + 1; lag <= longest; ++lag) {
        lowest = std::min(lowest, d[static_cast<size_t>(lag)]);
    }
    if (lowest > here - kBetterBy) return -1.0;
    // The first dip past the detector's lag that is nearly as deep as the deepest.
    int lag = near + 1;
    while (lag < longest) {
        const auto at = static_cast<size_t>(lag);
        if (d[at] <= lowest + kNearlyAsGood && d[at] <= d[at - 1] && d[at] <= d[at + 1]) break;
        ++lag;
    }
    const auto at = static_cast<size_t>(lag);
    hz = SampleRate / Detector::Vertex(d, at);
    return d[at];
}

PitchFrame PitchTracker::Analyse() {
    PitchFrame frame;
    frame.timeMs = 1000.0 * static_cast<double>(samplesSeen_) / SampleRate;

    // Newest sample first: the detector's reference span is then the newest half window, so a
    // new note is recognised as soon as it fills that span rather than the whole window.
    std::array<float, Window> window;
    float* x = window.data();
    for (int i = 0; i < Window; ++i) x[i] = history_[static_cast<size_t>(Window - 1 - i)];

    double energy = 0.0;
    for (int i = 0; i < kHalf; ++i) energy += static_cast<double>(x[i]) * x[i];
    const double rms = std::sqrt(energy / kHalf);

    detector_->Compute(x);
    const auto [lag, periodicity] = detector_->FirstDip(kDetectorTolerance);
    frame.confidence = std::clamp(static_cast<float>(periodicity), 0.0f, 1.0f);
    double hz = lag > 0.0 ? SampleRate / lag : 0.0;
    if (rms >= kSilenceRms && hz >= LowestHz && hz <= HighestHz) {
        // A period found longer than the first dip's is judged by its own periodicity.
        if (const double d = CheckPeriod(hz); d >= 0.0) {
            frame.confidence = std::clamp(static_cast<float>(1.0 - d), 0.0f, 1.0f);
        }
    }
    bool voiced = rms >= kSilenceRms && frame.confidence >= kVoicedConfidence &&
                  hz >= LowestHz && hz <= HighestHz;
    frame.levelDb = static_cast<float>(20.0 * std::log10(std::max(rms, 1e-9)));
    voiced = singingLevel_.Admit(voiced, frame.levelDb);
    if (!voiced) hz = 0.0;

    // Octave jumps: the detector may take twice the period (or half of it) for a frame.
    // Against the pitch just heard, the other octave wins when the signal is about as
    // periodic there; a real leap is not, since one octave's lag does not fit the other.
    if (hz > 0.0 && lastOutput_ > 0.0f && framesSinceOutput_ <= kOctaveMemoryFrames) {
        const double step = Semitones(hz / lastOutput_);
        const double tau = SampleRate / hz;
        if (std::abs(step + 12.0) < kOctaveWindow) {
            const int half = static_cast<int>(std::lround(tau / 2.0));
            if (half >= 2 && NormalisedDifference(x, half) <=
                                 NormalisedDifference(x, static_cast<int>(std::lround(tau))) + 0.1) {
                hz *= 2.0;
            }
        } else if (std::abs(step - 12.0) < kOctaveWindow) {
            const int twice = static_cast<int>(std::lround(tau * 2.0));
            const double here = NormalisedDifference(x, static_cast<int>(std::lround(tau)));
            if (twice <= Window - kHalf && here > 0.1 &&
                NormalisedDifference(x, twice) < 0.5 * here) {
                hz /= 2.0;
            }
        }
    }

    // Smoothing: the median of the last three estimates once all three hear a pitch; a frame
    // without pitch stays without.
    recent_[0] = recent_[1];
    recent_[1] = recent_[2];
    recent_[2] = static_cast<float>(hz);
    float out = recent_[2];
    if (out > 0.0f && recent_[0] > 0.0f && recent_[1] > 0.0f) {
        std::array<float, 3> sorted = recent_;
        std::sort(sorted.begin(), sorted.end());
        out = sorted[1];
    }
    frame.hz = out;
    if (out > 0.0f) {
        lastOutput_ = out;
        framesSinceOutput_ = 0;
    } else {
        ++framesSinceOutput_;
    }
    return frame;
}
