// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/listening/DelayCalibration.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "trainer/listening/Fft.h"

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
// The room's sweep: exponential (as much energy in each octave, where the piano's fundamentals
// lie as much as its overtones), faded in and out.
constexpr double kSweepMs = 500.0;
constexpr double kSweepLowHz = 40.0;
constexpr double kSweepHighHz = 16000.0;
constexpr double kSweepFadeMs = 10.0;
// Bins where the sweep has less than this share of its strongest bin's power are left out of
// the response (they would only bring noise up).
constexpr double kSweepFloor = 1e-4;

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
    // The sweep after the last tone's search (its delays all lie before it), then silence for
    // the room's tail to be recorded.
    s.sweepStart = static_cast<int64_t>(s.samples.size());
    s.sweepLength = static_cast<int>(std::lround(kSweepMs * sampleRate / 1000.0));
    const auto tail = static_cast<size_t>(std::lround(kRoomLengthMs * sampleRate / 1000.0));
    s.samples.resize(s.samples.size() + static_cast<size_t>(s.sweepLength) + tail, 0.0f);
    const double duration = kSweepMs / 1000.0;
    const double ratio = std::log(kSweepHighHz / kSweepLowHz);
    const int fade = static_cast<int>(std::lround(kSweepFadeMs * sampleRate / 1000.0));
    for (int k = 0; k < s.sweepLength; ++k) {
        const double time = static_cast<double>(k) / sampleRate;
        // Exponential sweep: f(t) = f0 e^{t ln(f1/f0) / T}.
        const double phase = 2.0 * std::numbers::pi * kSweepLowHz * duration / ratio *
                             (std::exp(time * ratio / duration) - 1.0);
        const int edge = std::min(k, s.sweepLength - 1 - k);
        const double window =
            edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fade);
        s.samples[static_cast<size_t>(s.sweepStart + k)] =
            static_cast<float>(amplitude * window * std::sin(phase));
    }
    return s;
}

EchoRoom MeasureRoom(const CalibrationSignal& signal, const float* captured, size_t count,
                     int64_t delaySamples) {
    EchoRoom room;
    room.sampleRate = signal.sampleRate;
    room.delaySamples = delaySamples;
    room.leadSamples = std::llround(kRoomLeadMs * signal.sampleRate / 1000.0);
    const auto taps = static_cast<size_t>(std::llround(kRoomLengthMs * signal.sampleRate / 1000.0));
    const auto sweep = static_cast<size_t>(signal.sweepLength);
    if (sweep == 0) return room;
    // The recording from where the sweep's earliest modelled arrival lies.
    const int64_t from = signal.sweepStart + delaySamples - room.leadSamples;
    if (from < 0 || from + static_cast<int64_t>(sweep + taps) > static_cast<int64_t>(count)) {
        return room;
    }
    // y = x * h over the sweep and the response's length: h = Y X* / |X|² where the sweep
    // has power.
    const Fft fft{sweep + taps};
    const size_t n = fft.Size();
    std::vector<std::complex<float>> x(n), y(n);
    for (size_t k = 0; k < sweep; ++k) x[k] = signal.samples[static_cast<size_t>(signal.sweepStart) + k];
    for (size_t k = 0; k < sweep + taps; ++k) y[k] = captured[static_cast<size_t>(from) + k];
    fft.Forward(x);
    fft.Forward(y);
    double strongest = 0.0;
    for (const std::complex<float>& v : x) strongest = std::max(strongest, double(std::norm(v)));
    const double floor = kSweepFloor * strongest;
    for (size_t k = 0; k < n; ++k) {
        const double power = std::norm(x[k]);
        if (power < floor) {
            y[k] = 0.0f;
            continue;
        }
        // Tapered in just above the floor, so that the band's edge does not ring.
        const double weight = std::min(1.0, (power - floor) / floor);
        const std::complex<double> h = std::complex<double>(y[k]) * std::conj(std::complex<double>(x[k])) / power;
        y[k] = std::complex<float>(h * weight);
    }
    fft.Inverse(y);
    room.response.resize(taps);
    for (size_t k = 0; k < taps; ++k) room.response[k] = y[k].real();
    return room;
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
    result.room = MeasureRoom(signal, captured, count,
                              std::llround(result.delayMs * signal.sampleRate / 1000.0));
    result.room.levelDb = result.levelDb;
    return result;
}
