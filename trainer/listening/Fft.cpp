// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/listening/Fft.h"

#include <cmath>
#include <numbers>
#include <utility>

// Computes the transform in place from two tables that the constructor builds once: the
// bit-reversed index order and the twiddle factors. Transform reorders the input, then merges
// blocks of doubling length. The tables do not change afterwards, so one object serves any number
// of calls.
Fft::Fft(size_t size) : size_{2} {
    while (size_ < size) size_ *= 2;
    size_t bits = 0;
    while ((size_t{1} << bits) < size_) ++bits;
    reversed_.resize(size_);
    for (size_t i = 0; i < size_; ++i) {
        size_t r = 0;
        // With size 8, index 1 (001) maps to 4 (100).
        for (size_t b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
        reversed_[i] = r;
    }
    twiddles_.resize(size_ / 2);
    for (size_t k = 0; k < size_ / 2; ++k) {
        const double a = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size_);
        twiddles_[k] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
    }
}

void Fft::Inverse(std::vector<std::complex<float>>& x) const {
    Transform(x, true);
    const float scale = 1.0f / static_cast<float>(size_);
    for (std::complex<float>& v : x) v *= scale;
}

void Fft::Transform(std::vector<std::complex<float>>& x, bool inverse) const {
    for (size_t i = 0; i < size_; ++i) {
        // Swapping only when i is the smaller index handles each pair once; a second swap would
        // undo it.
        if (i < reversed_[i]) std::swap(x[i], x[reversed_[i]]);
    }
    for (size_t half = 1; half < size_; half *= 2) {
        // One table serves all block lengths: at size 8 and half 2 the step is 2, so k = 1 takes
        // twiddles_[2], which is -i.
        const size_t step = size_ / (2 * half);
        for (size_t start = 0; start < size_; start += 2 * half) {
            for (size_t k = 0; k < half; ++k) {
                std::complex<float> w = twiddles_[k * step];
                if (inverse) w = std::conj(w);
                const std::complex<float> a = x[start + k];
                const std::complex<float> b = w * x[start + k + half];
                x[start + k] = a + b;
                x[start + k + half] = a - b;
            }
        }
    }
}
