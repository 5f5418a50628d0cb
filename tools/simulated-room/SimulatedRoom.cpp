// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/simulated-room/SimulatedRoom.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "platform/sound/Soundfonts.h"
#include "trainer/playback/EventList.h"

namespace {

// Produces mono test audio at one fixed rate: a score rendered through FluidSynth, an artificial
// room response, and noise. A typical path feeds the rendered piano and the response from
// RoomResponse into ThroughRoom, then sets noise against the level that Rms measures. The
// functions share no state but this rate, so buffers from one fit the others sample for sample.
// The random parts depend only on the seed passed in.
constexpr int kRate = 44100;

// Owns both FluidSynth objects, so every early return frees what was created so far. The synth
// goes first, because it uses the settings as long as it lives.
struct Synth {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    ~Synth() {
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

}  // namespace

std::vector<float> RenderPlayAll(const Score& score, double tailMs, std::string& error) {
    const std::string soundfont =
        platform::FindSoundfont(platform::DefaultSoundfontCandidates());
    if (soundfont.empty()) {
        error = "no General MIDI soundfont installed";
        return {};
    }
    Synth s;
    s.settings = new_fluid_settings();
    if (!s.settings) {
        error = "cannot create synthesizer settings";
        return {};
    }
    fluid_settings_setnum(s.settings, "synth.sample-rate", kRate);
    fluid_settings_setint(s.settings, "synth.polyphony", 128);
    fluid_settings_setint(s.settings, "synth.cpu-cores", 1);
    fluid_settings_setnum(s.settings, "synth.gain", platform::GainForSoundfont(soundfont));
    s.synth = new_fluid_synth(s.settings);
    if (!s.synth || fluid_synth_sfload(s.synth, soundfont.c_str(), 1) == FLUID_FAILED) {
        error = "cannot load " + soundfont;
        return {};
    }

    auto events = std::make_unique<EventList>();
    BuildPlayAllEvents(score, *events);
    // The last item's time is taken as the end, which needs the list in time order. An empty list
    // gives 0, leaving only the tail.
    const int32_t endMs = events->count > 0 ? events->items[events->count - 1].time : 0;
    // With an end at 2000 ms and a tail of 500 ms this is 110250 samples.
    const auto total = static_cast<size_t>((endMs + tailMs) * kRate / 1000.0);
    std::vector<float> left(total), right(total), mono(total);
    size_t done = 0;
    // Renders forward from `done` up to a sample position, in blocks of at most 4096. A position
    // already reached renders nothing, so events at the same time start on the same sample.
    auto renderTo = [&](size_t until) {
        until = std::min(until, total);
        while (done < until) {
            const int n = static_cast<int>(std::min<size_t>(until - done, 4096));
            fluid_synth_write_float(s.synth, n, left.data() + done, 0, 1, right.data() + done, 0,
                                    1);
            done += static_cast<size_t>(n);
        }
    };
    for (int32_t i = 0; i < events->count; ++i) {
        const NoteEvent& e = events->items[i];
        // The sound up to the event must be rendered before its note-on, or the note would start
        // too early. An event at 500 ms starts at sample 22050.
        renderTo(static_cast<size_t>(static_cast<double>(e.time) * kRate / 1000.0));
        // Other keys start no note, but the time up to them has still been rendered.
        if (e.key > 0 && e.key <= 127) fluid_synth_noteon(s.synth, 0, e.key, 127);
    }
    renderTo(total);
    for (size_t i = 0; i < total; ++i) mono[i] = 0.5f * (left[i] + right[i]);
    return mono;
}

std::vector<float> RoomResponse(const RoomOptions& options) {
    const auto delay = static_cast<size_t>(std::lround(options.delayMs * kRate / 1000.0));
    const auto length = static_cast<size_t>(std::lround(options.decayMs * kRate / 1000.0));
    // For 20 ms and 200 ms the delay is 882 samples, the tail 8820 and the response 9703. Neither
    // time may be negative, as both become unsigned sizes.
    std::vector<float> h(delay + length + 1, 0.0f);
    h[delay] = 1.0f;
    std::mt19937 rng(options.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Velvet noise: one tap of random sign at a random place in every 0.5 ms.
    const double cell = 0.0005 * kRate;
    // Per sample: halfway through the tail the factor is about 0.032, which is -30 dB, and the tap
    // there about 0.008. With a decay of 0 the loop never runs and only the direct sound remains.
    const double rate = std::log(1000.0) / length;  // -60 dB at the end
    for (double start = cell; start < static_cast<double>(length); start += cell) {
        const auto at = static_cast<size_t>(start + unit(rng) * (cell - 1.0));
        if (at == 0 || at >= length) continue;
        const double sign = unit(rng) < 0.5 ? -1.0 : 1.0;
        h[delay + at] += static_cast<float>(0.25 * sign * std::exp(-rate * at));
    }
    return h;
}

std::vector<float> ThroughRoom(const std::vector<float>& x, const std::vector<float>& response) {
    std::vector<float> y(x.size(), 0.0f);
    // Going tap by tap lets a zero tap be skipped whole. Starting i at k keeps i - k from going
    // below zero, and what would ring on past the end of x is dropped.
    for (size_t k = 0; k < response.size(); ++k) {
        const float g = response[k];
        if (g == 0.0f) continue;
        for (size_t i = k; i < x.size(); ++i) y[i] += g * x[i - k];
    }
    return y;
}

double Rms(const std::vector<float>& x) {
    double sum = 0.0;
    for (const float v : x) sum += static_cast<double>(v) * v;
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

std::vector<float> Noise(size_t count, double rms, uint32_t seed) {
    std::mt19937 rng(seed);
    // With a mean of 0 the standard deviation is the RMS; it must be above 0, as the distribution
    // requires.
    std::normal_distribution<double> gauss(0.0, rms);
    std::vector<float> n(count);
    for (float& v : n) v = static_cast<float>(gauss(rng));
    return n;
}
