// SPDX-License-Identifier: GPL-3.0-or-later
// Device 0 end to end: the trainer's device on the built-in synthesizer, its
// output captured with SDL's disk driver and measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/ScopedInstall.h"
#include "platform/sound/BuiltinSynthMidiOut.h"
#include "platform/sound/Soundfonts.h"
#include "tests/platform/DiskCapture.h"
#include "tests/synth/PitchEstimate.h"
#include "trainer/midi/MIDIOutDevice.h"

namespace {

using namespace std::chrono_literals;

constexpr char kNoSoundfont[] =
    "No General MIDI soundfont is installed (install fluid-soundfont-gm or "
    "timgm6mb-soundfont): the built-in synthesizer has no device to test.";

// The captured stereo float stream, mixed to mono.
std::vector<float> CaptureMono(const DiskCapture& capture) {
    std::vector<float> stereo = capture.Read<float>();
    std::vector<float> mono(stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    return mono;
}

size_t Onset(const std::vector<float>& x, float threshold = 0.01f) {
    auto it = std::find_if(x.begin(), x.end(), [&](float v) { return std::fabs(v) > threshold; });
    return static_cast<size_t>(it - x.begin());
}

// One message played on device 0 once it is open, and what came out in `listen`, mixed to
// mono; nothing when no soundfont is installed.
struct Played {
    std::vector<float> mono;
    std::string soundfont;
};

std::optional<Played> PlayedAlone(uint32_t message, std::chrono::milliseconds listen) {
    DiskCapture capture;
    platform::BuiltinSynthMidiOut synth;
    if (synth.Soundfont().empty()) return std::nullopt;
    platform::ScopedMidiOut install{synth};
    {
        CMIDIOutDevice device;
        device.Open();
        std::this_thread::sleep_for(100ms);
        device.SendShortMessage(message);
        std::this_thread::sleep_for(listen);
    }
    return Played{CaptureMono(capture), synth.Soundfont()};
}

struct KeyCase {
    int key;
    double hz;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << "key " << c.key; }

class SynthPitchTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SynthPitchTest, NoteOnSoundsAtTheKeysFrequency) {
    const std::optional<Played> played = PlayedAlone(NoteOnMessage(GetParam().key), 600ms);
    if (!played) GTEST_SKIP() << kNoSoundfont;
    const std::vector<float>& mono = played->mono;
    const size_t onset = Onset(mono);
    ASSERT_LT(onset, mono.size()) << "no note in the capture";

    // Past the attack, where the tone has settled. A sampled piano sits a little
    // sharp (FluidR3_GM's middle C about +14 cents); 1.5% (26 cents) is far from
    // the next key (6%).
    const double hz = EstimatePitch(mono, onset + 44100 * 3 / 10, 44100);
    EXPECT_NEAR(hz, GetParam().hz, GetParam().hz * 0.015) << "soundfont " << played->soundfont;
}

INSTANTIATE_TEST_SUITE_P(Keys, SynthPitchTest,
                         ::testing::Values(KeyCase{60, 261.63}, KeyCase{69, 440.0}),
                         [](const auto& info) { return "key" + std::to_string(info.param.key); });

// The soundfont loads without the drum kit, to start quicker: every channel must
// still sound, the drum channel once its kit has been read at its first note.
struct ChannelCase {
    const char* name;
    uint32_t noteOn;  // status | key << 8 | velocity << 16
};

void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

class SynthChannelTest : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(SynthChannelTest, ANoteOnEveryKindOfChannelIsHeard) {
    const std::optional<Played> played = PlayedAlone(GetParam().noteOn, 500ms);
    if (!played) GTEST_SKIP() << kNoSoundfont;
    EXPECT_LT(Onset(played->mono), played->mono.size()) << "nothing heard from " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Channels, SynthChannelTest,
    ::testing::Values(ChannelCase{"melodic channel 2", 0x91u | 69u << 8 | 100u << 16},
                      ChannelCase{"drum channel, snare", 0x99u | 38u << 8 | 100u << 16},
                      ChannelCase{"drum channel, bass drum", 0x99u | 36u << 8 | 100u << 16}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

class SynthLevelTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SynthLevelTest, FullVelocityChordIsClearlyAudibleWithoutClipping) {
    const std::string soundfont = std::string("/usr/share/sounds/sf2/") + GetParam();
    if (!std::filesystem::exists(soundfont)) GTEST_SKIP() << soundfont << " is not installed";
    DiskCapture capture;
    platform::BuiltinSynthMidiOut synth({soundfont});
    platform::ScopedMidiOut install{synth};
    {
        CMIDIOutDevice device;
        device.Open();
        for (int key : {48, 60, 64, 67}) device.SendShortMessage(NoteOnMessage(key));
        std::this_thread::sleep_for(500ms);
    }
    const std::vector<float> stereo = capture.Read<float>();
    float peak = 0.0f;
    for (float v : stereo) peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 0.95f);
    EXPECT_GT(peak, 0.35f);  // louder than -9 dBFS
}

INSTANTIATE_TEST_SUITE_P(Soundfonts, SynthLevelTest,
                         ::testing::Values("FluidR3_GM.sf2", "TimGM6mb.sf2"),
                         [](const auto& info) { return std::string(info.param).substr(0, 6); });

TEST(SynthVoicesTest, VoicesStayBoundedAndNotesWithoutNoteOffDieAway) {
    DiskCapture capture;
    setenv("SDL_DISKAUDIODELAY", "0", 1);  // render faster than real time
    platform::SynthSettings settings;
    platform::BuiltinSynthMidiOut synth({}, settings);
    if (synth.Soundfont().empty()) {
        unsetenv("SDL_DISKAUDIODELAY");
        GTEST_SKIP() << kNoSoundfont;
    }
    platform::ScopedMidiOut install{synth};
    CMIDIOutDevice device;
    device.Open();

    // Far more notes than voices, none ever switched off. A stolen voice is let go
    // by the audio thread at its next period, so look after each burst.
    int most = 0;
    for (int round = 0; round < 4; ++round) {
        for (int key = 21; key <= 108; ++key) device.SendShortMessage(NoteOnMessage(key));
        std::this_thread::sleep_for(50ms);
        most = std::max(most, synth.ActiveVoices(device.GetHandle()));
    }
    EXPECT_GT(most, 0);
    EXPECT_LE(most, settings.polyphony);

    // Rendered at full speed, a minute of sound passes in a few seconds.
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    while (synth.ActiveVoices(device.GetHandle()) > 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(synth.ActiveVoices(device.GetHandle()), 0);
    device.Close();
    unsetenv("SDL_DISKAUDIODELAY");
}

TEST(SynthFarEndTest, TheTapGetsEveryRenderedFrameMixedToMonoOnTheOutputsFrames) {
    DiskCapture capture;
    platform::BuiltinSynthMidiOut synth;
    if (synth.Soundfont().empty()) GTEST_SKIP() << kNoSoundfont;
    platform::ScopedMidiOut install{synth};
    auto tap = std::make_shared<platform::FarEndTap>();
    std::vector<platform::FarEndBlock> blocks;
    {
        CMIDIOutDevice device;
        device.Open();
        ASSERT_TRUE(synth.Rendered(device.GetHandle())->AttachFarEnd(device.GetHandle(), tap));
        std::this_thread::sleep_for(100ms);
        device.SendShortMessage(NoteOnMessage(69));
        for (int i = 0; i < 60; ++i) {
            std::this_thread::sleep_for(10ms);
            platform::FarEndBlock b;
            while (tap->Read(b)) blocks.push_back(b);
        }
        // Detached: what renders from here on goes nowhere.
        ASSERT_TRUE(synth.Rendered(device.GetHandle())->AttachFarEnd(device.GetHandle(), nullptr));
        platform::FarEndBlock b;
        while (tap->Read(b)) blocks.push_back(b);
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(tap->Read(b));
    }
    EXPECT_EQ(tap->Dropped(), 0u);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(tap->SampleRate(), synth.ObtainedSampleRate());

    // One stream of frames without gaps, placed later and later on the program clock.
    std::vector<float> tapped;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) {
            const auto& prev = blocks[i - 1];
            ASSERT_EQ(blocks[i].frame, prev.frame + static_cast<int64_t>(prev.samples.size()));
            EXPECT_GT(blocks[i].clockUs, prev.clockUs) << i;
        }
        tapped.insert(tapped.end(), blocks[i].samples.begin(), blocks[i].samples.end());
    }
    // Exactly what the output was given: found sample for sample in the captured stream, which
    // starts with the silence the device wrote before its first period.
    const std::vector<float> mono = CaptureMono(capture);
    const size_t inTap = Onset(tapped), inCapture = Onset(mono);
    ASSERT_LT(inTap, tapped.size()) << "the note is not in the tap";
    ASSERT_LT(inCapture, mono.size());
    ASSERT_GE(inCapture, inTap);
    const size_t lead = inCapture - inTap;
    ASSERT_LE(lead + tapped.size(), mono.size());
    for (size_t i = 0; i < tapped.size(); ++i) ASSERT_EQ(tapped[i], mono[lead + i]) << i;
    EXPECT_NEAR(EstimatePitch(tapped, inTap + 44100 * 3 / 10, 44100), 440.0, 440.0 * 0.015);
}

TEST(SynthFarEndTest, AHandleThatIsNotAnOpenPortHasNoReference) {
    platform::BuiltinSynthMidiOut synth;
    auto tap = std::make_shared<platform::FarEndTap>();
    EXPECT_FALSE(synth.AttachFarEnd(nullptr, tap));
    EXPECT_FALSE(synth.AttachFarEnd(reinterpret_cast<platform::MidiOutHandle>(&synth), tap));
}

// Waits up to 10 s for cond; returns whether it came true.
template <typename Cond>
bool Eventually(Cond cond) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A synthesizer that closes its output after 300 ms of silence, opened as the trainer's device,
// its sound written to the disk output's file.
class SynthIdleTest : public ::testing::Test {
  protected:
    static platform::SynthSettings IdleSettings() {
        platform::SynthSettings settings;
        settings.idleCloseMs = 300;
        return settings;
    }
    void SetUp() override {
        if (synth.Soundfont().empty()) GTEST_SKIP() << kNoSoundfont;
        device.Open();
        handle = device.GetHandle();
    }

    DiskCapture capture;  // before the synthesizer: its output goes to the capture's file
    platform::BuiltinSynthMidiOut synth{{}, IdleSettings()};
    platform::ScopedMidiOut install{synth};
    CMIDIOutDevice device;
    platform::MidiOutHandle handle = nullptr;
};

TEST_F(SynthIdleTest, OutputClosesOnceSilentAndTheNextNoteOpensItAgainAndIsHeard) {
    EXPECT_TRUE(synth.OutputOpen(handle));

    // A sounding note keeps the output open; once it has faded out, the output closes.
    device.SendShortMessage(NoteOnMessage(69));
    ASSERT_TRUE(Eventually([&] { return synth.ActiveVoices(handle) > 0; }));
    std::this_thread::sleep_for(400ms);  // longer than the idle time
    EXPECT_TRUE(synth.OutputOpen(handle));
    device.SendShortMessage(0x00000080u | (69u << 8));  // note-off
    ASSERT_TRUE(Eventually([&] { return !synth.OutputOpen(handle); }))
        << "the output stayed open while idle";

    // The next note opens it again (the disk output starts its file afresh) and sounds.
    device.SendShortMessage(NoteOnMessage(60));
    ASSERT_TRUE(Eventually([&] { return synth.OutputOpen(handle); }));
    std::this_thread::sleep_for(600ms);
    device.Close();
    const std::vector<float> mono = CaptureMono(capture);
    const size_t onset = Onset(mono);
    ASSERT_LT(onset, mono.size()) << "the note after the pause was not heard";
    EXPECT_NEAR(EstimatePitch(mono, onset + 44100 * 3 / 10, 44100), 261.63, 261.63 * 0.015);
}

// A player sets the volume as it starts a playing, a tick before its first note: the output
// closed for idleness opens then, so that it is running when the note is to start.
TEST_F(SynthIdleTest, SettingTheVolumeOpensTheClosedOutput) {
    ASSERT_TRUE(Eventually([&] { return !synth.OutputOpen(handle); }))
        << "the output stayed open while idle";
    EXPECT_EQ(synth.SetVolume(handle, platform::kMidiFullVolume), platform::kMidiOk);
    EXPECT_TRUE(Eventually([&] { return synth.OutputOpen(handle); }));
    device.Close();
}

class SynthPreloadTest : public ::testing::TestWithParam<int> {};

// Loaded ahead at 44100 Hz: an output at that rate takes the loaded synthesizer
// over, one at another rate gets it loaded again at its own rate; either way the
// note sounds at its pitch (a synthesizer loaded for 44100 Hz would play 8.8% sharp
// at 48000 Hz).
TEST_P(SynthPreloadTest, PreloadedSynthesizerPlaysInTuneAtTheOutputsRate) {
    const int rate = GetParam();
    DiskCapture capture;
    platform::PreloadBuiltinSynth();
    platform::SynthSettings settings;
    settings.sampleRate = rate;
    platform::BuiltinSynthMidiOut synth({}, settings);
    if (synth.Soundfont().empty()) GTEST_SKIP() << kNoSoundfont;
    platform::ScopedMidiOut install{synth};
    {
        CMIDIOutDevice device;
        device.Open();
        EXPECT_EQ(synth.ObtainedSampleRate(), rate);
        std::this_thread::sleep_for(100ms);
        device.SendShortMessage(NoteOnMessage(69));
        std::this_thread::sleep_for(600ms);
    }
    const std::vector<float> mono = CaptureMono(capture);
    const size_t onset = Onset(mono);
    ASSERT_LT(onset, mono.size()) << "no note in the capture";
    EXPECT_NEAR(EstimatePitch(mono, onset + rate * 3 / 10, rate), 440.0, 440.0 * 0.015);
}

INSTANTIATE_TEST_SUITE_P(Rates, SynthPreloadTest, ::testing::Values(44100, 48000),
                         [](const auto& info) { return std::to_string(info.param) + "Hz"; });

TEST(SynthDeviceTest, InvalidMessagesAreIgnoredNotPlayed) {
    DiskCapture capture;
    platform::BuiltinSynthMidiOut synth;
    if (synth.Soundfont().empty()) GTEST_SKIP() << kNoSoundfont;
    platform::ScopedMidiOut install{synth};
    {
        CMIDIOutDevice device;
        device.Open();
        // Keys above 127 and a message with no status byte: accepted, but silent.
        device.SendShortMessage(NoteOnMessage(200));
        device.SendShortMessage(0x007F8090u);
        device.SendShortMessage(0x00007F3Cu);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(synth.ActiveVoices(device.GetHandle()), 0);
    }
    const std::vector<float> stereo = capture.Read<float>();
    EXPECT_FALSE(stereo.empty());
    EXPECT_EQ(Onset(stereo, 1e-6f), stereo.size());
}

TEST(SynthDeviceTest, NoSoundfontMeansNoDeviceAndOpenSaysWhatIsMissing) {
    platform::BuiltinSynthMidiOut synth({"/nonexistent/none.sf2"});
    platform::ScopedMidiOut install{synth};
    EXPECT_EQ(platform::MidiOut().DeviceCount(), 0u);
    CMIDIOutDevice device;
    try {
        device.Open();
        FAIL() << "Open did not throw";
    } catch (const midi::CMIDIOutException& e) {
        EXPECT_EQ(std::string(e.what()), synth.ErrorText(platform::kMidiErrNoSoundfont));
        EXPECT_NE(std::string(e.what()).find("fluid-soundfont-gm"), std::string::npos);
    }
}

TEST(SynthDeviceTest, NoOutputMakesOpenFailWithItsText) {
    DiskCapture capture{"no-such-audio-driver"};
    platform::BuiltinSynthMidiOut synth;
    if (synth.Soundfont().empty()) GTEST_SKIP() << kNoSoundfont;
    platform::ScopedMidiOut install{synth};
    CMIDIOutDevice device;
    try {
        device.Open();
        FAIL() << "Open did not throw";
    } catch (const midi::CMIDIOutException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("内置合成器打不开声音输出设备", 0), 0u) << e.what();
        EXPECT_LE(std::string(e.what()).size(), 127u);
    }
    EXPECT_FALSE(device.IsOpen());
}

TEST(SynthDeviceTest, EveryErrorTextFitsTheExceptionsBuffer) {
    platform::BuiltinSynthMidiOut synth;
    for (platform::MidiResult code : {platform::kMidiErrBadDevice, platform::kMidiErrInvalidHandle,
                                      platform::kMidiErrNoSoundfont, platform::kMidiErrNoAudio,
                                      platform::kMidiErrPortGone, platform::kMidiErrSynth}) {
        const std::string text = synth.ErrorText(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_LE(text.size(), 127u) << code;
    }
}

}  // namespace
