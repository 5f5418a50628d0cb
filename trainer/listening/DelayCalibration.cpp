// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/listening/DelayCalibration.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int kTones = 5;
constexpr double kToneMs = 40.0;
constexpr double kSpacingMs = 600.0;
constexpr double kLeadMs = 200.0;
constexpr double kLowHz = 700.0;
constexpr double kHighHz = 2800.0;
// Found tones must agree within this much of their median to count.
constexpr double kAgreementMs = 3.0;
constexpr int64_t kCoarseStep = 3;
// Below this level (RMS) a recording is taken as silent, whatever it correlates with.
constexpr double kSilentRms = 1e-5;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

CalibrationSignal MakeCalibrationSignal(int sampleRate, double amplitude) {
    CalibrationSignal s;
    s.sampleRate = sampleRate;
    s.toneLength = static_cast<int>(std::lround(kToneMs * sampleRate / 1000.0));
    const auto spacing = static_cast<int64_t>(std::lround(kSpacingMs * sampleRate / 1000.0));
    const auto lead = static_cast<int64_t>(std::lround(kLeadMs * sampleRate / 1000.0));
    s.samples.assign(static_cast<size_t>(lead + kTones * spacing), 0.0f);
    const double seconds = static_cast<double>(s.toneLength) / sampleRate;
    for (int t = 0; t < kTones; ++t) {
        const int64_t start = lead + t * spacing;
        s.toneStarts.push_back(start);
        for (int k = 0; k < s.toneLength; ++k) {
            const double time = static_cast<double>(k) / sampleRate;
            // Linear sweep: phase = 2π (f0 t + (f1 - f0) t² / 2T), under a Hann window.
            const double phase = 2.0 * std::numbers::pi *
                                 (kLowHz * time + (kHighHz - kLowHz) * time * time / (2 * seconds));
            const double window =
                0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * k / (s.toneLength - 1));
            s.samples[static_cast<size_t>(start + k)] =
                static_cast<float>(amplitude * window * std::sin(phase));
        }
    }
    return s;
}

CalibrationResult MeasureDelay(const CalibrationSignal& signal, const float* captured,
                               size_t count) {
    CalibrationResult result;
    result.tonesPlayed = static_cast<int>(signal.toneStarts.size());
    const int length = signal.toneLength;
    const auto maxLag =
        static_cast<int64_t>(std::lround(kCalibrationMaxDelayMs * signal.sampleRate / 1000.0));
    const auto total = static_cast<int64_t>(count);

    std::vector<double> delays, levels;
    for (const int64_t start : signal.toneStarts) {
        const float* tone = signal.samples.data() + start;
        double toneEnergy = 0.0;
        for (int k = 0; k < length; ++k) toneEnergy += static_cast<double>(tone[k]) * tone[k];
        if (toneEnergy <= 0.0) continue;

        const int64_t last = std::min(maxLag, total - start - length);
        if (last < 0) continue;
        const float* rec = captured + start;
        // Energy of the recording under the tone at each lag, from running sums.
        std::vector<double> sums(static_cast<size_t>(last + length + 1), 0.0);
        for (int64_t i = 0; i < last + length; ++i) {
            sums[static_cast<size_t>(i + 1)] =
                sums[static_cast<size_t>(i)] + static_cast<double>(rec[i]) * rec[i];
        }
        double bestEnergy = 0.0;
        auto match = [&](int64_t lag, double& energy) {
            energy = sums[static_cast<size_t>(lag + length)] - sums[static_cast<size_t>(lag)];
            if (energy / length <= kSilentRms * kSilentRms) return 0.0;
            const float* r = rec + lag;
            float dot = 0.0f;
            for (int k = 0; k < length; ++k) dot += r[k] * tone[k];
            return dot / std::sqrt(energy * toneEnergy);
        };
        // Normalised correlation every kCoarseStep lags (less than a fifth of the highest
        // sweep frequency's period, so the peak's lobe is never stepped over), then every lag
        // around the best.
        double best = 0.0;
        int64_t bestLag = -1;
        auto consider = [&](int64_t lag) {
            double energy = 0.0;
            const double m = match(lag, energy);
            if (m > best) {
                best = m;
                bestLag = lag;
                bestEnergy = energy;
            }
        };
        for (int64_t lag = 0; lag <= last; lag += kCoarseStep) consider(lag);
        if (bestLag >= 0) {
            const int64_t around = bestLag;
            for (int64_t lag = std::max<int64_t>(0, around - kCoarseStep);
                 lag <= std::min(last, around + kCoarseStep); ++lag) {
                consider(lag);
            }
        }
        if (bestLag < 0 || best < kCalibrationMatch) continue;
        delays.push_back(1000.0 * static_cast<double>(bestLag) / signal.sampleRate);
        levels.push_back(10.0 * std::log10(bestEnergy / toneEnergy));
    }
    if (delays.empty()) return result;

    // Tones found at a delay far from the others (a knock, a voice) are left out.
    const double median = Median(delays);
    std::vector<double> agreeing, agreeingLevels;
    for (size_t i = 0; i < delays.size(); ++i) {
        if (std::abs(delays[i] - median) <= kAgreementMs) {
            agreeing.push_back(delays[i]);
            agreeingLevels.push_back(levels[i]);
        }
    }
    result.tonesHeard = static_cast<int>(agreeing.size());
    // Most of the tones must be found, so that one lucky match in noise is never an answer.
    if (2 * result.tonesHeard <= result.tonesPlayed) return result;
    result.heard = true;
    result.delayMs = Median(agreeing);
    result.levelDb = Median(agreeingLevels);
    result.headphonesAdvised = result.levelDb > kHeadphonesAdviceDb;
    return result;
}
