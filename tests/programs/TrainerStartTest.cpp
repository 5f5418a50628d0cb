// SPDX-License-Identifier: GPL-3.0-or-later
// The trainer as the desktop starts it: the built program, its window on Qt's offscreen
// display, its sound on SDL's file output. The window shows before the built-in synthesizer
// has loaded; the synthesizer's output must still open on its own, without a command.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/programs/ProgramRun.h"

namespace {
namespace fs = std::filesystem;

TEST(TrainerStart, TheSynthesizerOutputOpensAfterTheWindowWithoutACommand) {
    const fs::path home = fs::temp_directory_path() / ("trainer-start-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const fs::path output = home / "synth.raw";
    // A home of its own: no saved soundfont, port or view of the machine's user.
    const programs::ProgramRun run = programs::RunProgramUntil(
        LIRVANE, {},
        {"QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + output.string(),
         "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string()},
        // The output is opened (its file made) and written to: the synthesizer renders.
        [&] {
            std::error_code ec;
            return fs::exists(output, ec) && fs::file_size(output, ec) > 0;
        },
        30);
    EXPECT_TRUE(run.stillRunning) << "the trainer ended on its own, status " << run.status
                                  << ", signal " << run.signal << ":\n" << run.err;
    EXPECT_TRUE(run.untilHeld) << "no sound output opened within 30 s";
    fs::remove_all(home);
}

}  // namespace
