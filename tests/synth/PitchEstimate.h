// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fundamental frequency by the YIN method (cumulative mean normalised
// difference), which finds the period even when a harmonic is stronger than
// the fundamental, where the largest spectrum bin would not.
#include <cmath>
#include <cstddef>
#include <vector>

// The fundamental of x[begin, begin + window + rate/minHz) in Hz, or 0 when the
// signal is too short or has no clear period.
inline double EstimatePitch(const std::vector<float>& x, size_t begin, int rate,
                            double minHz = 50.0, double maxHz = 2000.0, size_t window = 2048) {
    const size_t tauMax = static_cast<size_t>(rate / minHz);
    const size_t tauMin = static_cast<size_t>(rate / maxHz);
    if (tauMin < 2 || begin + window + tauMax + 1 > x.size()) return 0.0;

    std::vector<double> d(tauMax + 2, 0.0);
    for (size_t tau = 1; tau <= tauMax + 1; ++tau) {
        double sum = 0.0;
        for (size_t j = 0; j < window; ++j) {
            const double diff = x[begin + j] - x[begin + j + tau];
            sum += diff * diff;
        }
        d[tau] = sum;
    }
    std::vector<double> cmnd(tauMax + 2, 1.0);
    double running = 0.0;
    for (size_t tau = 1; tau <= tauMax + 1; ++tau) {
        running += d[tau];
        cmnd[tau] = running > 0.0 ? d[tau] * static_cast<double>(tau) / running : 1.0;
    }

    size_t best = 0;
    for (size_t tau = tauMin; tau <= tauMax; ++tau) {
        if (cmnd[tau] < 0.1) {
            while (tau + 1 <= tauMax && cmnd[tau + 1] < cmnd[tau]) ++tau;
            best = tau;
            break;
        }
    }
    if (best == 0) return 0.0;

    // Parabolic interpolation around the minimum for a fractional period.
    const double a = cmnd[best - 1], b = cmnd[best], c = cmnd[best + 1];
    const double denominator = a - 2.0 * b + c;
    const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return rate / (static_cast<double>(best) + shift);
}
