// SPDX-License-Identifier: GPL-3.0-or-later
// A plain radix-2 complex FFT of one fixed size, for the echo canceller's block convolution
// and the calibration's room measurement (sizes are powers of two there).
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

class Fft final {
  public:
    // `size` is rounded up to a power of two (at least 2).
    explicit Fft(size_t size);
    size_t Size() const { return size_; }
    // In place, x.size() == Size(). Inverse includes the 1/N scaling.
    void Forward(std::vector<std::complex<float>>& x) const { Transform(x, false); }
    void Inverse(std::vector<std::complex<float>>& x) const;

  private:
    void Transform(std::vector<std::complex<float>>& x, bool inverse) const;
    size_t size_;
    std::vector<size_t> reversed_;
    std::vector<std::complex<float>> twiddles_;  // e^{-2πik/N}, k < N/2
};
