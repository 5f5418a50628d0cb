// SPDX-License-Identifier: GPL-3.0-or-later
// The tone lab end to end through the real SDL2 output, captured by SDL's disk
// driver: what the window plays must come out sample for sample.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sound/SoundBackends.h"
#include "platform/fake/ScriptedDialogs.h"
#include "tonelab/Synthesis.h"
#include "tonelab/TonvaleDlg.h"

namespace {

std::vector<int16_t> ReadSamples(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
    std::vector<int16_t> samples(bytes.size() / sizeof(int16_t));
    std::copy_n(bytes.data(), samples.size() * sizeof(int16_t),
                reinterpret_cast<char*>(samples.data()));
    return samples;
}

TEST(TonvaleSoundEndToEnd, PeriodicSoundComesOutExactly) {
    const std::filesystem::path capture = std::filesystem::temp_directory_path() /
                                          ("tonvale-capture-" + std::to_string(getpid()) + ".raw");
    std::filesystem::remove(capture);
    // Before the sound system comes up: play into a file, without real-time pacing.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);

    platform::ScriptedDialogs boxes;
    platform::ScopedDialogs scopedBoxes{boxes};
    platform::InstallRealSoundBackends();
    {
        CTonvaleDlg dialog;
        qobject_cast<QPlainTextEdit*>(dialog.Control(CTonvaleDlg::kEditId))
            ->setPlainText(QStringLiteral("0 1"));
        qobject_cast<QPushButton*>(dialog.Control(CTonvaleDlg::kSingleWaveId))->click();
        // Each playback opens the output anew, which starts the capture file afresh.
        qobject_cast<QPushButton*>(dialog.Control(CTonvaleDlg::kPeriodicId))->click();
    }
    platform::UninstallRealSoundBackends();
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().text;

    tonelab::WaveTable table;
    tonelab::ParseWaveTable(L"0 1", table);
    const std::vector<int16_t> expected = tonelab::MakePeriodicSound(table);
    const std::vector<int16_t> captured = ReadSamples(capture);
    std::filesystem::remove(capture);

    const auto found =
        std::search(captured.begin(), captured.end(), expected.begin(), expected.end());
    ASSERT_NE(found, captured.end()) << captured.size() << " samples captured";
    // Around the sound there is only the device's silence.
    EXPECT_TRUE(std::all_of(captured.begin(), found, [](int16_t s) { return s == 0; }));
    EXPECT_TRUE(
        std::all_of(found + expected.size(), captured.end(), [](int16_t s) { return s == 0; }));
}

}  // namespace
