// SPDX-License-Identifier: GPL-3.0-or-later
// The trainer as the desktop starts it: the built program, its window on Qt's offscreen
// display, its sound on SDL's file output. The window shows before the built-in synthesizer
// has loaded; the synthesizer's output must still open on its own, without a command.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;

bool IsReplaced(const char* entry) {
    for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "SDL_AUDIODRIVER=",
                             "SDL_DISKAUDIOFILE=", "HOME=", "XDG_CONFIG_HOME="}) {
        if (std::strncmp(entry, name, std::strlen(name)) == 0) return true;
    }
    return false;
}

TEST(TrainerStart, TheSynthesizerOutputOpensAfterTheWindowWithoutACommand) {
    const fs::path home = fs::temp_directory_path() / ("trainer-start-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const fs::path output = home / "synth.raw";
    // A home of its own: no saved soundfont, port or view of the machine's user.
    std::vector<std::string> own{"QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=disk",
                                 "SDL_DISKAUDIOFILE=" + output.string(), "HOME=" + home.string(),
                                 "XDG_CONFIG_HOME=" + (home / "config").string()};
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) {
        if (!IsReplaced(*entry)) envp.push_back(*entry);
    }
    for (std::string& e : own) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = LIRVANE;
    std::vector<char*> argv{program.data(), nullptr};

    const pid_t child = ::fork();
    if (child == 0) {
        ::chdir(home.c_str());  // the start-up compile's trace files land here
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    // The output is opened (its file made) and written to: the synthesizer renders.
    bool rendering = false;
    bool ended = false;
    int status = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!rendering && !ended && std::chrono::steady_clock::now() < giveUp) {
        std::error_code ec;
        rendering = fs::exists(output, ec) && fs::file_size(output, ec) > 0;
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!rendering) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        ::kill(child, SIGTERM);
        ::waitpid(child, &status, 0);
    }
    EXPECT_FALSE(ended) << "the trainer ended on its own, status " << status;
    EXPECT_TRUE(rendering) << "no sound output opened within 30 s";
    fs::remove_all(home);
}

}  // namespace
