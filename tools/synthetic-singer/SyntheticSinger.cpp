// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/synthetic-singer/SyntheticSinger.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "trainer/listening/SingingEvaluation.h"

namespace {

// Builds test recordings of a singing voice whose true pitch is known. SingTargets sings given
// notes with chosen imperfections, and SingSteps sings random steps as one unbroken voice. In
// both, VoiceRenderer adds the voice to a mono buffer and writes its frequency into `f0`, a
// parallel buffer where zero means no voice. Each sung note's truth is measured from `f0`, noise
// is added to the mono buffer, and Finish makes the recording from the two. Voice and noise share
// one seeded generator, so adding or moving a draw changes what follows for the same seed.
constexpr double kPi = 3.14159265358979323846;

// One resonance peak, as Envelope adds it up: `bandwidth` Hz to either side of `hz`, its
// contribution has dropped to half of `gain`.
struct Formant {
    double hz;
    double bandwidth;
    double gain;
};
// `floor` is the gain left far from the formants. The first table keeps the default, while the
// close vowels set 0.06 so that harmonics between their formants stay weak.
struct Vowel {
    std::array<Formant, 3> formants;
    double floor = 0.25;  // the voice's own slope keeps every harmonic audible
};

// Vowels a, o, i, u: three formants each.
const std::array<Vowel, 4> kVowels = {{
    {{{{800, 90, 1.0}, {1150, 110, 0.6}, {2900, 160, 0.25}}}},
    {{{{450, 80, 1.0}, {800, 90, 0.7}, {2830, 160, 0.2}}}},
    {{{{300, 60, 1.0}, {2300, 130, 0.5}, {3000, 180, 0.35}}}},
    {{{{325, 60, 1.0}, {700, 90, 0.5}, {2530, 160, 0.15}}}},
}};

// Close vowels i, y, u as a trained voice sings them: a narrow first formant low in the range
// of the sung pitch, little between the formants, and a strong cluster of upper formants (for
// i and y about 14 to 18 dB under the first harmonic near 200 Hz).
const std::array<Vowel, 3> kCloseVowels = {{
    {{{{270, 30, 1.0}, {2290, 90, 1.4}, {3010, 120, 1.1}}}, 0.06},
    {{{{250, 30, 1.0}, {1800, 80, 1.2}, {2350, 110, 1.2}}}, 0.06},
    {{{{300, 35, 1.0}, {870, 60, 0.8}, {2240, 120, 0.6}}}, 0.06},
}};

// Key 69 is 440 Hz and 12 keys make an octave, so 57 gives 220 Hz. Fractions are allowed: 0.01 is
// one cent.
double HzOfKey(double key) { return 440.0 * std::pow(2.0, (key - 69.0) / 12.0); }

// Sums the floor and the three peaks. For the first vowel at 800 Hz that is 0.25 + 1.0 + 0.054 +
// 0.001, about 1.31.
double Envelope(const Vowel& vowel, double hz) {
    double gain = vowel.floor;
    for (const Formant& f : vowel.formants) {
        const double x = (hz - f.hz) / f.bandwidth;
        gain += f.gain / (1.0 + x * x);
    }
    return gain;
}

// A slowly wandering random value (jitter, shimmer): a new target every `periodSamples`,
// approached smoothly.
class Wander final {
  public:
    // The generator is held by reference and must outlive this object. A period of at least 1
    // keeps the modulo and the division in Next from dividing by zero.
    Wander(std::mt19937& rng, double spread, int periodSamples)
        : rng_{rng}, dist_{0.0, spread}, period_{std::max(1, periodSamples)} {}
    double Next() {
        if (count_++ % period_ == 0) target_ = dist_(rng_);
        // Each call covers 1/period of the remaining distance, so over a period of some hundred
        // samples the value gets about 63 % of the way to its target and does not jump.
        value_ += (target_ - value_) / period_;
        return value_;
    }

  private:
    std::mt19937& rng_;
    std::normal_distribution<double> dist_;
    int period_;
    int count_ = 0;
    double target_ = 0.0;
    double value_ = 0.0;
};

// One stretch of voice: its pitch (in fractional keys) as a function of the time since its
// start, rendered into the mono buffer with the pitch written into `f0`.
struct VoiceSegment {
    int64_t first = 0;  // sample
    int64_t last = 0;   // one past
    double level = 0.3;
    // Must be set before rendering, because Render dereferences it without a check.
    const Vowel* vowel = nullptr;
};

// Keeps only the rate and a reference to the shared generator; phase and amplitudes start afresh
// with each Render, so separate segments do not depend on each other's waveform.
class VoiceRenderer final {
  public:
    VoiceRenderer(int rate, std::mt19937& rng) : rate_{rate}, rng_{rng} {}

    // Asks `keyAt` for the pitch at each sample's time in seconds from the segment's start. The
    // voice is added to `mono` but overwrites `f0`, and both buffers must reach at least to
    // `seg.last`.
    template <typename KeyAt>
    void Render(const VoiceSegment& seg, KeyAt keyAt, std::vector<float>& mono,
                std::vector<float>& f0) {
        Wander jitter{rng_, 0.06, rate_ / 100};   // semitones
        Wander shimmer{rng_, 0.06, rate_ / 100};  // relative amplitude
        const int64_t length = seg.last - seg.first;
        const int64_t attack = rate_ * 15 / 1000;
        const int64_t release = rate_ * 25 / 1000;
        double phase = 0.0;
        std::array<double, 96> amp{};
        int harmonics = 0;
        for (int64_t n = 0; n < length; ++n) {
            const double seconds = static_cast<double>(n) / rate_;
            const double key = keyAt(seconds) + jitter.Next();
            const double hz = HzOfKey(key);
            // The envelope changes slowly compared with the waveform, so the amplitudes are worked
            // out every 32 samples, while pitch and phase move on at each one.
            if (n % 32 == 0) {
                // Keeps all harmonics below half the sample rate, where they would fold back as
                // false tones. At 200 Hz and a rate of 44100 this gives 4500 / 200, so 22
                // harmonics. With none left, the loops below do nothing and the voice is silent.
                const double top = std::min(4500.0, 0.45 * rate_);
                harmonics = std::min(static_cast<int>(amp.size()), static_cast<int>(top / hz));
                double norm = 0.0;
                for (int h = 1; h <= harmonics; ++h) {
                    amp[static_cast<size_t>(h - 1)] = Envelope(*seg.vowel, h * hz) / h;
                    norm += amp[static_cast<size_t>(h - 1)] * amp[static_cast<size_t>(h - 1)];
                }
                norm = std::sqrt(2.0 * norm);  // unit RMS
                for (int h = 0; h < harmonics; ++h) amp[static_cast<size_t>(h)] /= norm;
            }
            // The phase is summed up step by step and not computed as frequency times time, so a
            // change of pitch bends the wave without a jump.
            phase += 2.0 * kPi * hz / rate_;
            if (phase > 2.0 * kPi) phase -= 2.0 * kPi;
            // sin(h x) by the Chebyshev recurrence.
            const double s1 = std::sin(phase);
            // Uses sin((h+1)x) = 2 cos(x) sin(hx) - sin((h-1)x), so a sample costs one sine and
            // one cosine however many harmonics there are.
            const double c2 = 2.0 * std::cos(phase);
            double prev = 0.0;
            double cur = s1;
            double value = 0.0;
            for (int h = 0; h < harmonics; ++h) {
                value += amp[static_cast<size_t>(h)] * cur;
                const double next = c2 * cur - prev;
                prev = cur;
                cur = next;
            }
            double gain = seg.level * (1.0 + shimmer.Next());
            // Raised-cosine fades over the first 15 ms and the last 25 ms keep the segment's edges
            // from clicking. At 44100 Hz they last 661 and 1102 samples.
            if (n < attack) gain *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(n) / attack);
            if (length - n < release) {
                gain *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(length - n) / release);
            }
            const auto at = static_cast<size_t>(seg.first + n);
            mono[at] += static_cast<float>(gain * value);
            // Stores the frequency with jitter and anything `keyAt` added, so the truth is what
            // was really sung and not what was planned.
            f0[at] = static_cast<float>(hz);
        }
    }

  private:
    int rate_;
    std::mt19937& rng_;
};

// Breath noise: white noise through a gentle band-pass, at `rms`.
void AddBreath(std::vector<float>& mono, int64_t first, int64_t last, double rms,
               std::mt19937& rng) {
    std::normal_distribution<double> white{0.0, 1.0};
    double low = 0.0;
    double prev = 0.0;
    for (int64_t n = first; n < last; ++n) {
        const double w = white(rng);
        const double high = w - prev;  // first difference: tilts the noise upward
        prev = w;
        // Moves half way to the new value at each sample, which holds back the highest frequencies
        // that the difference has raised.
        low += 0.5 * (high - low);
        mono[static_cast<size_t>(n)] += static_cast<float>(rms * low * 1.4);
    }
}

// Takes the median key over a stretch of `f0`, reading about 2000 samples a second (every 22nd at
// 44100 Hz). Samples without voice are skipped, an even count averages the middle two, and a
// stretch with no voice at all gives 0.
double MedianKeyOver(const std::vector<float>& f0, int64_t first, int64_t last, int rate) {
    std::vector<double> keys;
    const int64_t step = std::max<int64_t>(1, rate / 2000);
    for (int64_t n = first; n < last; n += step) {
        const float hz = f0[static_cast<size_t>(n)];
        if (hz > 0.0f) keys.push_back(KeyOfHz(hz));
    }
    if (keys.empty()) return 0.0;
    std::sort(keys.begin(), keys.end());
    const size_t m = keys.size();
    return m % 2 == 1 ? keys[m / 2] : (keys[m / 2 - 1] + keys[m / 2]) / 2.0;
}

// Expects `sampleRate` and `channels` to be set in `rec` already, and fills in the pitch per
// millisecond and the interleaved samples. `mono` and `f0` must have the same length.
SungRecording Finish(SungRecording rec, std::vector<float>& mono, const std::vector<float>& f0,
                     std::mt19937& rng) {
    const int64_t total = static_cast<int64_t>(mono.size());
    const int rate = rec.sampleRate;
    rec.f0PerMs.resize(static_cast<size_t>(total * 1000 / rate));
    for (size_t ms = 0; ms < rec.f0PerMs.size(); ++ms) {
        // Entry `ms` is the pitch at the start of that millisecond: at 44100 Hz, entry 10 reads
        // sample 441. A last, incomplete millisecond gets no entry.
        rec.f0PerMs[ms] = f0[static_cast<size_t>(static_cast<int64_t>(ms) * rate / 1000)];
    }
    // Channels differ a little in level, as two microphones would.
    std::uniform_real_distribution<double> tilt{0.8, 1.0};
    rec.samples.resize(mono.size() * static_cast<size_t>(rec.channels));
    std::vector<double> gains(static_cast<size_t>(rec.channels));
    for (double& g : gains) g = tilt(rng);
    for (size_t n = 0; n < mono.size(); ++n) {
        for (int c = 0; c < rec.channels; ++c) {
            // Samples are interleaved: with two channels, moment n lies at 2n and 2n + 1. Clamping
            // holds the sum of voice and added sounds within full scale.
            rec.samples[n * static_cast<size_t>(rec.channels) + static_cast<size_t>(c)] =
                std::clamp(static_cast<float>(mono[n] * gains[static_cast<size_t>(c)]), -1.0f,
                           1.0f);
        }
    }
    return rec;
}

// A plucked instrument playing each target at its key on the targets' time, its notes decaying
// as a piano's do: the first 20 ms of each note (its loudest) at `rms`.
void AddAccompaniment(std::vector<float>& mono, const std::vector<TargetNote>& targets, int rate,
                      double rms) {
    // The part is built in its own buffer, because its scale is known only once the energy of all
    // the note beginnings has been summed.
    std::vector<float> part(mono.size(), 0.0f);
    double energy = 0.0;
    int64_t sounding = 0;
    const int64_t attack = rate / 50;
    for (const TargetNote& t : targets) {
        // These are the targets' own times, without the singer's offset or jitter, so a late voice
        // is late against this instrument too.
        const auto first = static_cast<int64_t>(t.startMs) * rate / 1000;
        const auto last = std::min<int64_t>(static_cast<int64_t>(t.endMs) * rate / 1000,
                                            static_cast<int64_t>(part.size()));
        const double hz = HzOfKey(t.key);
        for (int64_t n = first; n < last; ++n) {
            const double s = static_cast<double>(n - first) / rate;
            double value = 0.0;
            for (int h = 1; h <= 8 && h * hz < 0.45 * rate; ++h) {
                value += std::sin(2 * kPi * h * hz * s) / h;
            }
            // The sound rises over 5 ms and then decays, falling to about 37 % after 0.6 s.
            const double gain = std::exp(-s / 0.6) * std::min(1.0, s / 0.005);
            // This assigns and does not add, so a note that overlaps an earlier one replaces it
            // from its own start.
            part[static_cast<size_t>(n)] = static_cast<float>(gain * value);
            if (n - first < attack) energy += gain * value * gain * value;
        }
        // A note shorter than 20 ms counts with its real length, and one that starts past the end
        // of the buffer counts as 0 and not as a negative length.
        sounding += std::clamp<int64_t>(last - first, 0, attack);
    }
    // With no targets, or none inside the buffer, there is no level to scale from and the division
    // below would be by zero.
    if (sounding == 0 || energy <= 0.0) return;
    const double scale = rms / std::sqrt(energy / static_cast<double>(sounding));
    for (size_t n = 0; n < mono.size(); ++n) mono[n] += static_cast<float>(scale * part[n]);
}

// A buzz (a rich, steady tone of 100 to 200 Hz, as a badly earthed amplifier gives) through
// each stretch without voice longer than 300 ms, at `rms`.
void AddBuzz(std::vector<float>& mono, const std::vector<std::pair<double, double>>& quiet,
             int rate, double rms, std::mt19937& rng) {
    std::uniform_real_distribution<double> pitch{100.0, 200.0};
    for (const auto& [fromMs, toMs] : quiet) {
        if (toMs - fromMs < 300.0) continue;
        // Leaves 50 ms free at both ends, so the buzz does not touch the voice: a stretch of 300
        // ms gets 200 ms of buzz.
        const auto first = static_cast<int64_t>((fromMs + 50.0) * rate / 1000.0);
        const auto last = std::min<int64_t>(static_cast<int64_t>((toMs - 50.0) * rate / 1000.0),
                                            static_cast<int64_t>(mono.size()));
        const double hz = pitch(rng);
        double norm = 0.0;
        for (int h = 1; h <= 20; ++h) norm += 1.0 / (h * h);
        // A sine of amplitude 1/h has the mean square 1/(2h²), so half the sum is the tone's own
        // mean square, and dividing by its root brings the tone to `rms`.
        const double scale = rms / std::sqrt(norm / 2.0);
        for (int64_t n = first; n < last; ++n) {
            const double s = static_cast<double>(n - first) / rate;
            double value = 0.0;
            for (int h = 1; h <= 20 && h * hz < 0.45 * rate; ++h) {
                value += std::sin(2 * kPi * h * hz * s) / h;
            }
            // Fades in and out over 20 ms; the smallest of the three values wins, so the middle
            // stays at full level.
            const double fade = std::min({1.0, s / 0.02, static_cast<double>(last - n) / rate / 0.02});
            mono[static_cast<size_t>(n)] += static_cast<float>(scale * fade * value);
        }
    }
}

// Adds the stretches of silence, noise, hum and clicks after `from`, and returns the new end.
int64_t AddQuietTail(std::vector<float>& mono, std::vector<float>& f0, int64_t from, int rate,
                     double noiseRms, std::mt19937& rng,
                     std::vector<std::pair<double, double>>& quiet) {
    const int64_t part = rate * 6 / 10;
    const int64_t end = from + 4 * part;
    mono.resize(static_cast<size_t>(end), 0.0f);
    // Growing `f0` together with `mono` keeps the two equally long, as Finish needs, and the zeros
    // mark the tail as having no voice.
    f0.resize(static_cast<size_t>(end), 0.0f);
    // 1: digital silence. 2: breath noise, louder than under the voice.
    AddBreath(mono, from + part, end, 3.0 * noiseRms, rng);
    // 3: mains hum with its harmonics.
    for (int64_t n = from + 2 * part; n < from + 3 * part; ++n) {
        const double t = static_cast<double>(n) / rate;
        mono[static_cast<size_t>(n)] +=
            static_cast<float>(0.02 * std::sin(2 * kPi * 50 * t) + 0.01 * std::sin(2 * kPi * 100 * t) +
                               0.005 * std::sin(2 * kPi * 150 * t));
    }
    // 4: clicks, seven a second.
    for (int64_t n = from + 3 * part; n < end; n += rate / 7) {
        mono[static_cast<size_t>(n)] += 0.5f;
        if (n + 1 < end) mono[static_cast<size_t>(n + 1)] -= 0.3f;
    }
    const double msPerSample = 1000.0 / rate;
    // The whole tail is listed as a single stretch, in milliseconds.
    quiet.emplace_back(from * msPerSample, end * msPerSample);
    return end;
}

}  // namespace

// Writes a key as a pitch field, built from the degree, a "5" if the degree is raised, and the
// octave as a place value. Key 60 gives "1", 61 "1.5", 73 "15", 85 "150", and 48 gives "0.1".
std::string PitchField(int key) {
    // Scale degree and raise of each semitone in C.
    static const int kDegree[12] = {1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6, 7};
    static const bool kRaised[12] = {false, true, false, true, false, false,
                                     true,  false, true, false, true, false};
    // Rounding down, not toward zero, keeps `pc` between 0 and 11 for negative keys too, so the
    // table lookups stay in bounds.
    const int octave = static_cast<int>(std::floor(key / 12.0)) - 5;
    const int pc = key - 12 * (octave + 5);
    std::string digits = std::to_string(kDegree[pc]) + (kRaised[pc] ? "5" : "");
    if (octave >= 0) {
        // The leading digit stays in front of the point: "1.5", "15", "150".
        const size_t whole = 1 + static_cast<size_t>(octave);
        while (digits.size() < whole) digits += "0";
        if (digits.size() > whole) digits.insert(whole, ".");
        return digits;
    }
    // Each further octave down puts one more zero behind the point: key 48 is "0.1" and key 36 is
    // "0.01".
    return "0." + std::string(static_cast<size_t>(-octave - 1), '0') + digits;
}

// Writes lines of 4 to 8 notes, each line with its own tempo and letter, until their lengths add
// up to at least `seconds`. The last line is not cut, so the score is usually somewhat longer.
std::string RandomMelodyScore(uint32_t seed, double seconds, int lowestCentre,
                              int highestCentre) {
    std::mt19937 rng{seed};
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>{lo, hi}(rng); };
    auto chance = [&](double p) { return std::uniform_real_distribution<double>{0, 1}(rng) < p; };
    struct Beat {
        const char* field;
        double beats;
    };
    // Pairs each length field with its beats, which must agree or the total time goes wrong. "1"
    // stands in three of the seven entries, so it is drawn more often.
    static const Beat kBeats[] = {{"1", 1}, {"1", 1}, {"0.1", 0.5}, {"1.1", 1.5}, {"10", 2},
                                  {"0.11", 0.75}, {"1", 1}};
    static const char kLetters[] = {'C', 'D', 'E', 'F'};
    static const int kOffsets[] = {0, 2, 4, 5};
    std::string text;
    double total = 0.0;
    while (total < seconds) {
        const int tempo = pick(60, 140);
        const int letter = pick(0, 3);
        // Takes off the letter's distance from C in semitones, so that the range given by the
        // caller refers to the key after the shift by "do=": a centre of 60 under D is written as
        // 58.
        const int centre = pick(lowestCentre, highestCentre) - kOffsets[letter];
        std::string voice;
        std::string low;  // a second voice, an octave below, when there is one
        double length = 0.0;
        int key = centre;
        const int notes = pick(4, 8);
        for (int i = 0; i < notes; ++i) {
            const Beat& beat = kBeats[pick(0, static_cast<int>(std::size(kBeats)) - 1)];
            // Beats shorter than 150 ms would be shorter than a sung note can be told.
            if (beat.beats * 60000.0 / tempo < 150.0) continue;
            std::string field = beat.field;
            // About one entry in ten is a rest. It goes into both voices so that they stay aligned
            // in time.
            if (chance(0.1)) {
                voice += std::string(field) + ",0,";
                low += std::string(field) + ",0,";
            } else {
                // The melody walks at most 4 semitones at a time and stays within 7 of the centre,
                // which bounds the keys a singer has to reach.
                key = std::clamp(key + pick(-4, 4), centre - 7, centre + 7);
                // Sometimes puts an entry of length 0, 3 to 7 semitones lower, in front of the
                // note. It adds nothing to `length`, and the second voice does not get it.
                if (chance(0.1)) voice += "0," + PitchField(key - pick(3, 7)) + ",";
                voice += field + "," + PitchField(key) + ",";
                low += field + "," + PitchField(key - 12) + ",";
            }
            length += beat.beats;
        }
        if (length == 0.0) continue;
        text += "do=" + std::string(1, kLetters[letter]) + ",s=" + std::to_string(tempo) + "," +
                voice;
        // The second voice is built for every line but used in about one of five, so whether it
        // appears does not affect the notes drawn for that line.
        if (chance(0.2)) text += "&" + low;
        text += "|\n";
        total += length * 60.0 / tempo;
    }
    return text;
}

// Takes away skipped notes, octave drops and detuning. Everything else, vibrato and noise
// included, keeps the defaults of SingerOptions.
SingerOptions SteadySinger(uint32_t seed) {
    SingerOptions options;
    options.seed = seed;
    options.skipChance = 0.0;
    options.octaveLowChance = 0.0;
    options.maxDeviationCents = 0.0;
    return options;
}

// Lays out the range test: the low note at 300 ms, the high one `stepMs` later, and after another
// `stepMs` a climb of 120 ms per semitone. `stepMs` must be at least `holdMs`, or the notes
// overlap. From key 48 to 72 the climb has 25 notes and lasts 3 s.
std::vector<TargetNote> RangeTestNotes(int low, int high, int32_t holdMs, int32_t stepMs) {
    const int32_t start = 300;
    std::vector<TargetNote> notes{{0, low, start, start + holdMs},
                                  {0, high, start + stepMs, start + stepMs + holdMs}};
    for (int32_t key = low, t = start + 2 * stepMs; key <= high; ++key, t += 120) {
        notes.push_back({0, key, t, t + 120});
    }
    return notes;
}

// Returns one entry in `notes` for each target, in the same order, also for those not sung. The
// targets must be in time order, because the last one decides the length of the buffer and
// neighbours are compared.
SungRecording SingTargets(const std::vector<TargetNote>& targets, const SingerOptions& options) {
    std::mt19937 rng{options.seed};
    std::uniform_real_distribution<double> unit{0.0, 1.0};
    auto between = [&](double a, double b) { return a + (b - a) * unit(rng); };
    const int rate = options.sampleRate;
    SungRecording rec;
    rec.sampleRate = rate;
    rec.channels = options.channels;
    const double lastMs =
        targets.empty() ? 0.0 : targets.back().endMs + options.offsetMs + options.timingJitterMs;
    const auto toSample = [&](double ms) {
        // Times before the start are moved to sample 0, so a negative offset cannot give a
        // negative index.
        return std::max<int64_t>(0, static_cast<int64_t>(std::llround(ms * rate / 1000.0)));
    };
    int64_t total = toSample(std::max(0.0, lastMs) + 300.0);
    std::vector<float> mono(static_cast<size_t>(total), 0.0f);
    std::vector<float> f0(static_cast<size_t>(total), 0.0f);
    VoiceRenderer renderer{rate, rng};

    double voiceEnergy = 0.0;
    int64_t voiceSamples = 0;
    // Each note started early or late by up to the jitter (a note that follows another at once
    // ends where that one starts); on short notes by at most 40 % of their length, so that
    // every note keeps a sung part.
    std::vector<double> jitter(targets.size() + 1, 0.0);
    if (options.timingJitterMs > 0.0) {
        // The timing has its own generator, so switching jitter on takes no draws from the one
        // that shapes voice and noise.
        std::mt19937 timing{options.seed + 104729u};
        std::uniform_real_distribution<double> spread{-options.timingJitterMs, options.timingJitterMs};
        for (size_t i = 0; i < targets.size(); ++i) {
            double room = targets[i].endMs - targets[i].startMs;
            if (i > 0 && targets[i - 1].endMs == targets[i].startMs) {
                // When two notes touch, moving their boundary shortens one of them, so the shorter
                // sets the limit. A 200 ms note right after one of 500 ms moves by at most 80 ms.
                room = std::min<double>(room, targets[i - 1].endMs - targets[i - 1].startMs);
            }
            jitter[i] = std::clamp(spread(timing), -0.4 * room, 0.4 * room);
        }
    }
    size_t index = 0;
    for (const TargetNote& target : targets) {
        const double startJitter = jitter[index];
        // If the next note follows at once, this one ends with that note's shift, so the boundary
        // moves as a whole and opens no extra gap.
        const double endJitter = index + 1 < targets.size() && targets[index + 1].startMs == target.endMs
                                     ? jitter[index + 1]
                                     : startJitter;
        ++index;
        SungNote note;
        const double duration = target.endMs - target.startMs;
        if (unit(rng) < options.skipChance || duration < 100.0) {
            // The untouched entry keeps `notes` in step with the targets.
            rec.notes.push_back(note);
            continue;
        }
        // An octave drop is allowed only if the result is not below key 42: 54 may drop to 42,
        // while 53 stays where it is.
        const bool low = unit(rng) < options.octaveLowChance && target.key - 12 >= 42;
        const double deviation = between(-options.maxDeviationCents, options.maxDeviationCents);
        const double key = target.key - (low ? 12 : 0) + deviation / 100.0;
        note.startMs = target.startMs + options.offsetMs + startJitter + between(0.0, 15.0);
        // Ends the voice a little early, leaving a short gap as between syllables. For a note of
        // 200 ms the upper limit is 15 %, so 20 to 30 ms are cut.
        note.endMs = target.endMs + options.offsetMs + endJitter -
                     between(20.0, std::min(60.0, 0.15 * duration));
        VoiceSegment seg;
        seg.first = toSample(note.startMs);
        seg.last = std::min(toSample(note.endMs), total);
        // Less than 50 ms of voice counts as not sung. A new SungNote is stored because `note`
        // already holds times.
        if (seg.last - seg.first < rate / 20) {
            rec.notes.push_back(SungNote{});
            continue;
        }
        seg.level = between(0.12, 0.35);
        // The modulo keeps the index inside the table even if rounding brought the product up to
        // its size.
        seg.vowel = options.closeVowels
                        ? &kCloseVowels[static_cast<size_t>(unit(rng) * 3) % 3]
                        : &kVowels[static_cast<size_t>(unit(rng) * 4) % 4];
        const double scoopDepth = options.scoop ? between(0.3, 1.5) : 0.0;  // semitones
        const double scoopTime = between(0.015, 0.035);
        const double vibratoRate = between(5.0, 6.0);
        const double vibratoDepth = between(0.0, options.vibratoCents) / 100.0;
        const double vibratoPhase = between(0.0, 2 * kPi);
        renderer.Render(
            seg,
            [&](double s) {
                // Vibrato is absent for the first 120 ms and reaches full depth at 270 ms. The
                // scoop starts below the key and closes exponentially, with about 37 % of its
                // depth left after `scoopTime`.
                const double ramp = std::clamp((s - 0.12) / 0.15, 0.0, 1.0);
                return key - scoopDepth * std::exp(-s / scoopTime) +
                       ramp * vibratoDepth * std::sin(2 * kPi * vibratoRate * s + vibratoPhase);
            },
            mono, f0);
        // Measured before any noise is added, so the levels further down relate to the voice
        // alone.
        for (int64_t n = seg.first; n < seg.last; ++n) {
            voiceEnergy += static_cast<double>(mono[static_cast<size_t>(n)]) * mono[static_cast<size_t>(n)];
        }
        voiceSamples += seg.last - seg.first;
        // Truth: the median pitch over the middle 60 % of the sung part.
        const int64_t span = seg.last - seg.first;
        // Leaving out a fifth at each end keeps the scoop and the edges of the note from pulling
        // the median.
        const double median =
            MedianKeyOver(f0, seg.first + span / 5, seg.last - span / 5, rate);
        const FoldedPitch folded = FoldToOctave(median - target.key);
        note.sung = true;
        note.cents = folded.cents;
        note.octave = folded.octave;
        rec.notes.push_back(note);
    }
    // Stretches without voice, for checking that nothing is heard there.
    double previousEnd = 0.0;
    for (const SungNote& note : rec.notes) {
        if (!note.sung) continue;
        // Gaps of 100 ms or less are not listed. The time before the first note counts, since
        // `previousEnd` starts at 0, but the stretch after the last note is not added here.
        if (note.startMs - previousEnd > 100.0) rec.quiet.emplace_back(previousEnd, note.startMs);
        previousEnd = note.endMs;
    }

    // Without any sung note the level is taken as 0.1, which keeps the noise and other sounds at a
    // usable level and avoids dividing by zero.
    const double voiceRms = voiceSamples > 0 ? std::sqrt(voiceEnergy / voiceSamples) : 0.1;
    const double snr = between(options.snrDbLow, options.snrDbHigh);
    const double noiseRms = voiceRms / std::pow(10.0, snr / 20.0);
    AddBreath(mono, 0, total, noiseRms, rng);
    // The level is given in decibels below the voice, so 20 means a tenth of its RMS. Zero or less
    // turns the instrument off, and the same goes for the buzz.
    if (options.accompanimentDb > 0.0) {
        AddAccompaniment(mono, targets, rate, voiceRms / std::pow(10.0, options.accompanimentDb / 20.0));
    }
    if (options.buzzDb > 0.0) {
        std::mt19937 buzzRng{options.seed + 7919u};
        AddBuzz(mono, rec.quiet, rate, voiceRms / std::pow(10.0, options.buzzDb / 20.0), buzzRng);
    }
    // Comes after the buzz, which works through `rec.quiet`: once the tail is listed there, it
    // would be filled with buzz too.
    if (options.quietTail) total = AddQuietTail(mono, f0, total, rate, noiseRms, rng, rec.quiet);
    return Finish(std::move(rec), mono, f0, rng);
}

SungRecording SingSteps(double seconds, double stepMs, const SingerOptions& options,
                        std::string& scoreText) {
    std::mt19937 rng{options.seed};
    std::uniform_real_distribution<double> unit{0.0, 1.0};
    const int tempo = static_cast<int>(std::lround(60000.0 / stepMs));
    // Step length is worked out again from the whole-number tempo, so that score and voice agree:
    // 350 ms gives tempo 171 and then steps of 350 ms, while 700 ms gives tempo 86 and steps of
    // 697 ms.
    const int msPerStep = 60000 / tempo;
    const int count = std::max(1, static_cast<int>(seconds * 1000.0 / msPerStep));
    std::vector<int> keys;
    int key = 45 + static_cast<int>(unit(rng) * 28);
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            int next = key;
            // Draws again until the key differs from the last and lies from 43 to 79. A repeated
            // key would leave no step to hear.
            while (next == key || next < 43 || next > 79) {
                const int size = 1 + static_cast<int>(unit(rng) * 12);
                next = key + (unit(rng) < 0.5 ? -size : size);
            }
            key = next;
        }
        keys.push_back(key);
    }
    scoreText = "s=" + std::to_string(tempo) + ",";
    for (int k : keys) scoreText += "1," + PitchField(k) + ",";
    scoreText += "\n";

    const int rate = options.sampleRate;
    SungRecording rec;
    rec.sampleRate = rate;
    rec.channels = options.channels;
    const int64_t voiceEnd = static_cast<int64_t>(count) * msPerStep * rate / 1000;
    std::vector<float> mono(static_cast<size_t>(voiceEnd), 0.0f);
    std::vector<float> f0(static_cast<size_t>(voiceEnd), 0.0f);
    for (int i = 0; i < count; ++i) rec.steps.emplace_back(i * msPerStep, keys[static_cast<size_t>(i)]);
    VoiceSegment seg;
    seg.first = 0;
    seg.last = voiceEnd;
    seg.level = 0.25;
    seg.vowel = &kVowels[static_cast<size_t>(unit(rng) * 4) % 4];
    const double vibratoDepth = options.vibratoCents / 100.0 * unit(rng);
    VoiceRenderer renderer{rate, rng};
    // All steps are rendered as one segment, so the phase runs on across each change and only the
    // first and last moments fade.
    renderer.Render(
        seg,
        [&](double s) {
            // The limit keeps the index valid if rounding puts the last sample's time at the very
            // end.
            const auto i = std::min(static_cast<size_t>(s * 1000.0 / msPerStep), keys.size() - 1);
            return keys[i] + vibratoDepth * std::sin(2 * kPi * 5.5 * s);
        },
        mono, f0);
    for (int i = 0; i < count; ++i) {
        SungNote note;
        note.sung = true;
        note.startMs = i * msPerStep;
        note.endMs = (i + 1) * msPerStep;
        // Skips a fifth of the step at each end: for 300 ms at 44100 Hz, 2646 samples or 60 ms.
        const double median = MedianKeyOver(f0, static_cast<int64_t>(note.startMs * rate / 1000 + msPerStep * rate / 5000),
                                            static_cast<int64_t>(note.endMs * rate / 1000 - msPerStep * rate / 5000), rate);
        const FoldedPitch folded = FoldToOctave(median - keys[static_cast<size_t>(i)]);
        note.cents = folded.cents;
        note.octave = folded.octave;
        rec.notes.push_back(note);
    }
    // Picks a ratio evenly between the two limits: with 20 and 30 dB and a draw of 0.5 it is 25
    // dB, a divisor of about 17.8 in the next line.
    const double snr = options.snrDbLow + (options.snrDbHigh - options.snrDbLow) * unit(rng);
    AddBreath(mono, 0, voiceEnd, 0.25 * std::sqrt(0.5) / std::pow(10.0, snr / 20.0), rng);
    return Finish(std::move(rec), mono, f0, rng);
}
