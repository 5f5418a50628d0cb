// SPDX-License-Identifier: GPL-3.0-or-later
#include "tonelab/Synthesis.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <optional>
#include <string>

namespace tonelab {
namespace {

bool IsRunChar(wchar_t c) {
    return (c >= L'0' && c <= L'9') || c == L'.' || c == L'-' || c == L'+';
}

// The process locale may have been set from the environment (Qt does so), but
// the typed numbers always use '.' as the decimal point.
class CNumericLocale final {
  public:
    CNumericLocale() : previous_(uselocale(Locale())) {}
    ~CNumericLocale() { uselocale(previous_); }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

  private:
    static locale_t Locale() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return c ? c : LC_GLOBAL_LOCALE;
    }
    locale_t previous_;
};

// Converts the number at the start of rest as swscanf's "%f" does. The scan
// needs a terminated string and measures all of it, so it is given a copy of a
// window that grows until the outcome cannot depend on where the window ends:
// the scan looks at most one character past what it consumes.
std::optional<float> ScanFloat(std::wstring_view rest, std::wstring& window) {
    size_t size = std::min<size_t>(rest.size(), 64);
    for (;;) {
        window.assign(rest.substr(0, size));
        float value = 0.0f;
        int consumed = 0;
        int converted = std::swscanf(window.c_str(), L"%f%n", &value, &consumed);
        bool whole = size == rest.size();
        if (converted == 1 && (whole || static_cast<size_t>(consumed) < size)) return value;
        if (converted != 1 && whole) return std::nullopt;
        size = std::min(rest.size(), size * 2);
    }
}

int16_t Sample(double value) { return static_cast<int16_t>(std::trunc(value)); }

double Phase(double index, double frequency) {
    double p = index * frequency / kSampleRate;
    return p - std::trunc(p);
}

}  // namespace

int ParseWaveTable(std::wstring_view text, WaveTable& table) {
    std::array<float, kMaxWaveValues> read{};
    int n = 0;
    {
        CNumericLocale locale;
        std::wstring window;
        size_t pos = 0;
        while (pos < text.size() && n < kMaxWaveValues) {
            if (!IsRunChar(text[pos])) {
                ++pos;
                continue;
            }
            std::optional<float> value = ScanFloat(text.substr(pos), window);
            // A value that overflows or reads as infinity or NaN has no place
            // in a waveform: it ends the reading like text that is no number.
            if (!value || !std::isfinite(*value)) break;
            read[n++] = *value;
            while (pos < text.size() && IsRunChar(text[pos])) ++pos;
        }
    }

    float maximum = -1e10f;
    float minimum = 1e10f;
    for (int k = 0; k < n; ++k) {
        if (read[k] > maximum) maximum = read[k];
        if (read[k] < minimum) minimum = read[k];
    }
    // In double, so that the span of extreme values (±3e38) stays finite.
    const double span = static_cast<double>(maximum) - static_cast<double>(minimum);
    for (int k = 0; k < n; ++k) {
        table.values[k] = maximum == minimum
                              ? 0.0f
                              : static_cast<float>((static_cast<double>(read[k]) - minimum) / span);
    }
    table.count = n;
    table.values[table.count] = table.values[0];
    ++table.count;
    return table.count;
}

double WaveAt(const WaveTable& table, double x) {
    const int n = table.count;
    if (n <= 1) return 1.0;
    const double c = x * (n - 1);
    int i = static_cast<int>(std::ceil(c));
    i = std::clamp(i, 1, n - 1);
    const double left = table.values[i - 1];
    const double right = table.values[i];
    const double level = left + (right - left) * (c + 1 - i);
    return (level - 0.5) * 2;
}

std::vector<int16_t> MakeSingleWave(const WaveTable& table) {
    std::vector<int16_t> samples(kSingleWaveLength);
    for (int k = 0; k < kSingleWaveLength; ++k) {
        samples[k] = Sample(WaveAt(table, static_cast<double>(k) / kSingleWaveLength) * kAmplitude);
    }
    return samples;
}

std::vector<int16_t> MakePeriodicSound(const WaveTable& table) {
    std::vector<int16_t> samples(kSampleRate);
    for (int i = 0; i < kSampleRate; ++i) {
        samples[i] = Sample(WaveAt(table, Phase(i, kToneFrequency)) * kAmplitude);
    }
    return samples;
}

std::vector<int16_t> MakeDecayingSound(const WaveTable& table) {
    std::vector<int16_t> samples(kSampleRate);
    for (int i = 0; i < kSampleRate; ++i) {
        const double envelope = std::exp(-i / kDecaySamples);
        samples[i] = Sample(envelope * kAmplitude * WaveAt(table, Phase(i, kToneFrequency)));
    }
    return samples;
}

std::vector<int16_t> MakeEightTones(const WaveTable& table) {
    std::vector<int16_t> samples(kEightToneLength);
    for (int m = 0; m < 8; ++m) {
        const double frequency = ScaleFrequencies[m];
        int16_t* note = samples.data() + static_cast<size_t>(m) * kNoteLength;
        for (int j = 0; j < kNoteLength; ++j) {
            const double envelope = std::exp(-j / kDecaySamples);
            note[j] = Sample(envelope * kAmplitude * WaveAt(table, Phase(j, frequency)));
        }
    }
    return samples;
}

}  // namespace tonelab
