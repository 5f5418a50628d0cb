// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/programs/ProgramRun.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

// Runs a program in a child process with its output sent to two temporary files, then reports how
// it ended and what it wrote. The public functions differ only in the time limit, condition and
// extra variables they hand to Run. Run prepares arguments and environment before the fork, waits
// in the parent, and reads the files once the child is gone.
extern char** environ;

namespace programs {
namespace {
namespace fs = std::filesystem;

// The inner block closes the file before it is removed. A file that cannot be opened gives an
// empty string.
std::string ReadAndRemove(const std::string& path) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove(path);
    return bytes;
}

bool IsDisplayVariable(const char* entry) {
    // The '=' makes the whole name count: DISPLAY=:0 matches, DISPLAYS=1 does not.
    for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}) {
        if (std::strncmp(entry, name, std::strlen(name)) == 0) return true;
    }
    return false;
}

// True when the entry (NAME=value) sets one of the variables given as NAME=value.
bool IsSetBy(const char* entry, const std::vector<std::string>& environment) {
    for (const std::string& own : environment) {
        // Compares up to and including the '=', so HOME=/tmp replaces any HOME entry (5
        // characters) but leaves HOMEPAGE alone. Each string must therefore contain a '='.
        const size_t name = own.find('=') + 1;
        if (std::strncmp(entry, own.c_str(), name) == 0) return true;
    }
    return false;
}

ProgramRun Run(const std::string& program, const std::vector<std::string>& args,
               std::vector<std::string> environment, const std::function<bool()>& until,
               int seconds) {
    std::string out = (fs::temp_directory_path() / "program-out-XXXXXX").string();
    std::string err = (fs::temp_directory_path() / "program-err-XXXXXX").string();
    // mkstemp writes the real name over the X's, and ReadAndRemove later needs that name.
    const int o = ::mkstemp(out.data());
    const int e = ::mkstemp(err.data());

    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    // These pointers lead into argv's strings, so argv must not change from here on.
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    // Nothing plays while a window is tried out, whatever sound the machine has, unless the
    // caller says otherwise.
    if (std::none_of(environment.begin(), environment.end(),
                     [](const std::string& v) { return v.rfind("SDL_AUDIODRIVER=", 0) == 0; })) {
        // Added before envp is built, so that IsSetBy also drops an inherited driver and no
        // pointer is left behind by a growing vector.
        environment.push_back("SDL_AUDIODRIVER=dummy");
    }
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) {
        if (!IsDisplayVariable(*entry) && !IsSetBy(*entry, environment)) envp.push_back(*entry);
    }
    // The caller's entries skip the display filter, so a test can still set QT_QPA_PLATFORM
    // itself.
    for (std::string& own : environment) envp.push_back(own.data());
    envp.push_back(nullptr);

    ProgramRun run;
    const pid_t child = ::fork();
    if (child == 0) {
        // _exit leaves without running the parent's exit handlers or flushing its copied buffers.
        // A status of 126 means the output could not be redirected, 127 that the program could not
        // be started.
        if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
        ::execve(program.c_str(), argp.data(), envp.data());
        ::_exit(127);
    }
    if (o >= 0) ::close(o);
    if (e >= 0) ::close(e);
    int raw = 0;
    if (child > 0) {
        pid_t done = 0;
        if (seconds > 0) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            while (std::chrono::steady_clock::now() < end) {
                // Gives 0 while the child runs. An ended child is noticed before the condition is
                // asked, so untilHeld is set only for one still running at that check.
                done = ::waitpid(child, &raw, WNOHANG);
                if (done != 0) break;
                if (until && until()) {
                    run.untilHeld = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(until ? 20 : 100));
            }
            // Reached by running out of time or by the condition holding, so stillRunning is true
            // in both cases.
            if (done == 0) {
                run.stillRunning = true;
                ::kill(child, SIGTERM);
            }
        }
        if (done == 0) done = ::waitpid(child, &raw, 0);
        // A child ended by SIGTERM keeps status -1 and reports the signal; one that catches it and
        // exits reports its status instead.
        if (done == child && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
        if (done == child && WIFSIGNALED(raw)) run.signal = WTERMSIG(raw);
    }
    run.out = ReadAndRemove(out);
    run.err = ReadAndRemove(err);
    return run;
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
    // Zero seconds skips the polling loop and waits for as long as the program takes.
    return Run(program, args, {}, nullptr, 0);
}

ProgramRun RunProgramFor(const std::string& program, const std::vector<std::string>& args,
                         int seconds) {
    return Run(program, args, {}, nullptr, seconds);
}

ProgramRun RunProgramUntil(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& environment,
                           const std::function<bool()>& until, int seconds) {
    return Run(program, args, environment, until, seconds);
}

}  // namespace programs
