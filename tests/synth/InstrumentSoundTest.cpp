// SPDX-License-Identifier: GPL-3.0-or-later
// The instrument of the settings through the real synthesizer: the trainer with
// 长笛 chosen plays the first exercise's first note into SDL's disk driver. The
// capture is measured: its pitch, and its harmonics against those of a flute and
// of a piano note rendered in memory from the same soundfont.
#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/FakeWindowHost.h"
#include "platform/fake/RecordingSoundPlayback.h"
#include "platform/fake/ScopedInstall.h"
#include "platform/fake/ScriptedDialogs.h"
#include "platform/sound/BuiltinSynthMidiOut.h"
#include "platform/sound/Soundfonts.h"
#include "tests/platform/DiskCapture.h"
#include "tests/synth/PitchEstimate.h"
#include "trainer/practice/Instruments.h"
#include "trainer/practice/LirvaneDlg.h"
#include "trainer/notation/Score.h"

namespace {

using namespace std::chrono_literals;

constexpr int kFlute = 73;
constexpr int kPiano = 0;
constexpr int kFirstKey = 60;  // the first note of the built-in exercises
constexpr double kFirstKeyHz = 261.63;
constexpr size_t kWindow = 8192;
constexpr int kHighestHarmonic = 6;

// Power of x[begin, begin + kWindow) at frequency hz (Goertzel, Hann window).
double PowerAt(const std::vector<float>& x, size_t begin, double hz, int rate) {
    const double w = 2 * std::numbers::pi * hz / rate;
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < kWindow; ++i) {
        const double hann =
            0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / (kWindow - 1));
        const double s = x[begin + i] * hann + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

// A note's timbre: harmonics 2..kHighestHarmonic in dB against the fundamental,
// measured from `begin` (past the attack), with the pitch found there.
struct Timbre {
    double hz = 0;
    std::vector<double> harmonicsDb;
};

std::optional<Timbre> Measure(const std::vector<float>& mono, size_t begin, int rate) {
    if (begin + kWindow + 4096 > mono.size()) return std::nullopt;
    Timbre t;
    t.hz = EstimatePitch(mono, begin, rate);
    if (t.hz <= 0) return std::nullopt;
    const double fundamental = PowerAt(mono, begin, t.hz, rate);
    if (fundamental <= 0) return std::nullopt;
    for (int h = 2; h <= kHighestHarmonic; ++h) {
        const double ratio = PowerAt(mono, begin, h * t.hz, rate) / fundamental;
        t.harmonicsDb.push_back(std::max(-80.0, 10 * std::log10(std::max(ratio, 1e-12))));
    }
    return t;
}

// Root mean square of the difference between two harmonic profiles, in dB.
double Distance(const Timbre& a, const Timbre& b) {
    double sum = 0;
    for (size_t i = 0; i < a.harmonicsDb.size(); ++i) {
        const double d = a.harmonicsDb[i] - b.harmonicsDb[i];
        sum += d * d;
    }
    return std::sqrt(sum / static_cast<double>(a.harmonicsDb.size()));
}

std::string Text(const Timbre& t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f Hz,", t.hz);
    std::string text = buffer;
    for (double db : t.harmonicsDb) {
        std::snprintf(buffer, sizeof buffer, " %.1f", db);
        text += buffer;
    }
    return text + " dB";
}

constexpr double kPastAttackS = 0.3;

// The key played with this program on a synthesizer of our own, rendered in memory
// from the note-on, as the built-in device plays it (same soundfont, gain, velocity).
std::optional<Timbre> RenderedInMemory(const std::string& soundfont, int program, int rate) {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", rate);
    fluid_settings_setnum(settings, "synth.gain", platform::GainForSoundfont(soundfont));
    fluid_synth_t* synth = new_fluid_synth(settings);
    std::optional<Timbre> timbre;
    if (synth && fluid_synth_sfload(synth, soundfont.c_str(), 1) != FLUID_FAILED) {
        fluid_synth_program_change(synth, 0, program);
        fluid_synth_noteon(synth, 0, kFirstKey, 127);
        std::vector<float> left(static_cast<size_t>(rate)), right(left.size());
        fluid_synth_write_float(synth, rate, left.data(), 0, 1, right.data(), 0, 1);
        std::vector<float> mono(left.size());
        for (size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (left[i] + right[i]);
        timbre = Measure(mono, static_cast<size_t>(kPastAttackS * rate), rate);
    }
    if (synth) delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return timbre;
}

TEST(InstrumentSound, TheFirstNoteWithTheFluteChosenSoundsLikeTheFluteAtItsPitch) {
    DiskCapture capture;
    std::string soundfont;
    int rate = 0;
    {
        platform::BuiltinSynthMidiOut synth;
        soundfont = synth.Soundfont();
        if (soundfont.empty()) GTEST_SKIP() << "no General MIDI soundfont is installed";
        platform::ScopedMidiOut install{synth};
        platform::FakeWindowHost host;
        platform::ScriptedDialogs dialogs;
        platform::ScopedDialogs scopedDialogs{dialogs};
        platform::RecordingSoundPlayback sounds{nullptr, 0};
        platform::ScopedSoundPlayback scopedSounds{sounds};
        SetTraceFolder(std::nullopt);
        CLirvaneDlg dlg(host);
        dlg.SetInstrument(kFlute);
        dlg.OnInitDialog();
        ASSERT_TRUE(dialogs.Boxes().empty()) << dialogs.Boxes().front().text;
        rate = synth.ObtainedSampleRate();
        std::this_thread::sleep_for(100ms);
        dlg.OnContinue();
        dlg.OnTimer(CLirvaneDlg::PlaybackTimerId);  // the first note is due at once
        dlg.OnPause();
        // The disk driver writes in real time: enough for the measured stretch.
        std::this_thread::sleep_for(900ms);
    }  // the device closes: the capture is complete
    ASSERT_GT(rate, 0);
    std::vector<float> stereo = capture.Read<float>();
    std::vector<float> mono(stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    const auto onset = std::find_if(mono.begin(), mono.end(),
                                    [](float v) { return std::fabs(v) > 1e-4f; });
    ASSERT_NE(onset, mono.end()) << "nothing was heard";
    const size_t begin =
        static_cast<size_t>(onset - mono.begin()) + static_cast<size_t>(kPastAttackS * rate);
    const std::optional<Timbre> heard = Measure(mono, begin, rate);
    ASSERT_TRUE(heard) << "the capture is too short or has no pitch";
    const std::optional<Timbre> flute = RenderedInMemory(soundfont, kFlute, rate);
    const std::optional<Timbre> piano = RenderedInMemory(soundfont, kPiano, rate);
    ASSERT_TRUE(flute && piano) << soundfont;
    const double toFlute = Distance(*heard, *flute);
    const double toPiano = Distance(*heard, *piano);
    SCOPED_TRACE("heard " + Text(*heard) + "; flute " + Text(*flute) + "; piano " + Text(*piano));
    std::printf("heard %s\nflute %s\npiano %s\ndistance to the flute %.1f dB, to the piano %.1f dB\n",
                Text(*heard).c_str(), Text(*flute).c_str(), Text(*piano).c_str(), toFlute, toPiano);

    EXPECT_NEAR(heard->hz, kFirstKeyHz, kFirstKeyHz * 0.015);
    // The two references must differ for the comparison to mean anything.
    EXPECT_GT(Distance(*flute, *piano), 6.0);
    EXPECT_LT(toFlute, toPiano / 3);
}

}  // namespace
