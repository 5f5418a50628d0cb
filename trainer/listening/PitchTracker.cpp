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
// The detector's periodicity (1 - normalised difference at the chosen lag) that counts as a
// pitch: breath noise and clicks stay well below it, a voice under noise well above.
constexpr float kVoicedConfidence = 0.80f;
constexpr float kDetectorTolerance = 0.20f;
// An estimate within this many semitones of an octave away from the last one is checked for
// an octave error.
constexpr double kOctaveWindow = 1.0;
constexpr int kOctaveMemoryFrames = 3;

// Normalised squared difference of the buffer with itself `lag` samples on: 0 for a signal
// periodic at that lag, about 1 for noise, up to 2 for a signal in opposite phase.
double NormalisedDifference(const float* x, int lag) {
    double diff = 0.0;
    double energy = 0.0;
    for (int j = 0; j < kHalf; ++j) {
        const double a = x[j];
        const double b = x[j + lag];
        diff += (a - b) * (a - b);
        energy += a * a + b * b;
    }
    return energy > 0.0 ? diff / energy : 1.0;
}

double Semitones(double ratio) { return 12.0 * std::log2(ratio); }

}  // namespace

// aubio's YIN in its FFT form, handed the whole window at each call (hop = window), so that
// the order of the samples in it is ours to choose.
struct PitchTracker::Detector {
    Detector()
        : yin{new_aubio_pitch("yinfast", Window, Window, SampleRate)},
          input{new_fvec(Window)},
          output{new_fvec(1)} {
        if (!yin || !input || !output) {
            Release();
            throw std::runtime_error("the pitch detector cannot be created");
        }
        aubio_pitch_set_unit(yin, "Hz");
        aubio_pitch_set_tolerance(yin, kDetectorTolerance);
        aubio_pitch_set_silence(yin, -120.0f);  // the level gate is ours
    }
    ~Detector() { Release(); }
    Detector(const Detector&) = delete;
    Detector& operator=(const Detector&) = delete;

    void Release() {
        if (yin) del_aubio_pitch(yin);
        if (input) del_fvec(input);
        if (output) del_fvec(output);
        yin = nullptr;
        input = nullptr;
        output = nullptr;
    }

    aubio_pitch_t* yin;
    fvec_t* input;
    fvec_t* output;
};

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

PitchFrame PitchTracker::Analyse() {
    PitchFrame frame;
    frame.timeMs = 1000.0 * static_cast<double>(samplesSeen_) / SampleRate;

    // Newest sample first: the detector's reference span is then the newest half window, so a
    // new note is recognised as soon as it fills that span rather than the whole window.
    float* x = detector_->input->data;
    for (int i = 0; i < Window; ++i) x[i] = history_[static_cast<size_t>(Window - 1 - i)];

    double energy = 0.0;
    for (int i = 0; i < kHalf; ++i) energy += static_cast<double>(x[i]) * x[i];
    const double rms = std::sqrt(energy / kHalf);

    aubio_pitch_do(detector_->yin, detector_->input, detector_->output);
    const float confidence = std::clamp(
        static_cast<float>(aubio_pitch_get_confidence(detector_->yin)), 0.0f, 1.0f);
    frame.confidence = confidence;

    double hz = std::max(0.0, static_cast<double>(detector_->output->data[0]));
    const bool voiced = rms >= kSilenceRms && confidence >= kVoicedConfidence &&
                        hz >= LowestHz && hz <= HighestHz;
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
