// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in synthesizer's soundfont files: what checking and loading a file says
// (real FluidSynth on real and damaged files), which file device 0 plays once one is
// chosen, and a loaded file played through SDL's disk driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/ScopedInstall.h"
#include "platform/sound/BuiltinSynthMidiOut.h"
#include "tests/platform/DiskCapture.h"
#include "tests/synth/PitchEstimate.h"
#include "trainer/midi/MIDIOutDevice.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kSmall = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Gives each test a folder of its own. The process id and the test name in the path keep tests
// running in parallel from writing over each other's files.
class SoundfontFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("sf-files-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A parameterised test's name contains a slash, so the path can be two levels deep and
        // both have to be made.
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = (dir_ / name).string();
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before its path is handed out.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The first `bytes` bytes of a real soundfont: a valid header, then nothing.
    std::string Truncated(const std::string& name, size_t bytes) {
        std::ifstream in(kSmall, std::ios::binary);
        std::string start(bytes, '\0');
        in.read(start.data(), static_cast<std::streamsize>(bytes));
        return Write(name, start);
    }

    fs::path dir_;
};

// The name picks the file built in the test body and also becomes the test's name, so it must be
// unique and hold only letters, digits or underscores.
struct FileCase {
    const char* name;
    const char* checked;  // what the check says ("" = passes)
    const char* loaded;   // the start of what the load says ("" = loads)
};

// The base fixture is already a Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class SoundfontFileCaseTest : public SoundfontFileTest,
                              public ::testing::WithParamInterface<FileCase> {};

TEST_P(SoundfontFileCaseTest, CheckAndLoadSayWhy) {
    if (!fs::is_regular_file(kSmall)) GTEST_SKIP() << kSmall << " is not installed";
    const FileCase& c = GetParam();
    const std::string file = std::string(c.name);
    std::string path;
    if (file == "missing") path = (dir_ / "missing.sf2").string();
    if (file == "folder") path = dir_.string();
    if (file == "text") path = Write("text.sf2", "not a soundfont at all");
    if (file == "truncated") path = Truncated("truncated.sf2", 64 * 1024);
    if (file == "real") path = kSmall;
    platform::BuiltinSynthMidiOut synth;
    // The check and the load are compared separately because they can differ: the truncated file
    // passes the check and fails only when loaded.
    EXPECT_EQ(synth.CheckSoundfont(path), c.checked);
    const std::string loaded = synth.LoadSoundfont(path);
    // An empty prefix matches any text, so a load that should succeed needs its own exact
    // comparison.
    if (*c.loaded == '\0') {
        EXPECT_EQ(loaded, "");
    } else {
        EXPECT_EQ(loaded.rfind(c.loaded, 0), 0u) << loaded;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SoundfontFileCaseTest,
    ::testing::Values(FileCase{"missing", "文件不存在", "文件不存在"},
                      FileCase{"folder", "不是一个文件", "不是一个文件"},
                      FileCase{"text", "不是SoundFont音色库（.sf2或.sf3文件）", "不是SoundFont音色库"},
                      FileCase{"truncated", "", "音色库无法装入："},
                      FileCase{"real", "", ""}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// Walks one synthesizer through a good choice and then three unusable ones: a missing file, a text
// file and an empty path. Each must lead back to the default, not to the last good choice.
TEST_F(SoundfontFileTest, DeviceZeroPlaysTheChosenFileWhileItIsUsable) {
    platform::BuiltinSynthMidiOut synth;
    const std::string fallback = synth.DefaultSoundfont();
    if (fallback.empty() || !fs::is_regular_file(kSmall)) GTEST_SKIP() << "no soundfonts installed";
    EXPECT_EQ(synth.SoundfontInUse(), fallback);
    synth.UseSoundfont(kSmall);
    EXPECT_EQ(synth.SoundfontInUse(), kSmall);
    const std::string gone = (dir_ / "gone.sf2").string();
    synth.UseSoundfont(gone);
    EXPECT_EQ(synth.SoundfontInUse(), fallback);
    synth.UseSoundfont(Write("text.sf2", "not a soundfont"));
    EXPECT_EQ(synth.SoundfontInUse(), fallback);
    synth.UseSoundfont({});
    EXPECT_EQ(synth.SoundfontInUse(), fallback);
    EXPECT_EQ(synth.DefaultSoundfont(), fallback);
}

TEST(SoundfontPlayTest, ALoadedFileSoundsWhenDeviceZeroOpens) {
    if (!fs::is_regular_file(kSmall)) GTEST_SKIP() << kSmall << " is not installed";
    // Declared outside the block so that it outlives the synthesizer; the samples are read only
    // after the device is closed and the synthesizer destroyed.
    DiskCapture capture;
    {
        platform::BuiltinSynthMidiOut synth;
        ASSERT_EQ(synth.LoadSoundfont(kSmall), "");
        synth.UseSoundfont(kSmall);
        platform::ScopedMidiOut install{synth};
        CMIDIOutDevice device;
        device.Open();
        EXPECT_EQ(synth.SoundfontInUse(), kSmall);
        std::this_thread::sleep_for(100ms);
        // Key 69 is the A at 440 Hz, the pitch expected below.
        device.SendShortMessage(NoteOnMessage(69));
        // The estimate needs 4410 + 2931 = 7341 frames after the onset, about 166 ms, so the note
        // is held well beyond that.
        std::this_thread::sleep_for(700ms);
        device.Close();
    }
    std::vector<float> stereo = capture.Read<float>();
    std::vector<float> mono(stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    size_t onset = 0;
    while (onset < mono.size() && std::fabs(mono[onset]) < 1e-3f) ++onset;
    // Without a sound the search stops at the end of the samples, and this reports silence instead
    // of a wrong pitch.
    ASSERT_LT(onset, mono.size()) << "nothing was heard";
    // Starts 0.1 s after the onset, past the attack. The 1.5 % allowed is 6.6 Hz, while a
    // neighbouring semitone is about 26 Hz away.
    EXPECT_NEAR(EstimatePitch(mono, onset + 4410, 44100), 440.0, 440.0 * 0.015);
}

}  // namespace
