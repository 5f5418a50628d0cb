// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/programs/ProgramRun.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

// Forks a program with its standard output and error sent to two temporary files, waits for it,
// and returns how it ended together with both texts. The two public functions share Run, where
// zero seconds means waiting without a limit. Arguments and environment are built before the fork,
// and the files are read back and deleted only once the wait is over.
extern char** environ;

namespace programs {
namespace {
namespace fs = std::filesystem;

// The inner scope closes the stream before the file is removed. A file that cannot be opened gives
// an empty string.
std::string ReadAndRemove(const std::string& path) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove(path);
    return bytes;
}

// Each name carries its '=', so "DISPLAY=:0" matches but "DISPLAYS=1" does not.
bool IsDisplayVariable(const char* entry) {
    for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}) {
        if (std::strncmp(entry, name, std::strlen(name)) == 0) return true;
    }
    return false;
}

ProgramRun Run(const std::string& program, const std::vector<std::string>& args, int seconds) {
    std::string out = (fs::temp_directory_path() / "program-out-XXXXXX").string();
    std::string err = (fs::temp_directory_path() / "program-err-XXXXXX").string();
    // mkstemp replaces the XXXXXX in place, so out and err hold the real paths afterwards.
    const int o = ::mkstemp(out.data());
    const int e = ::mkstemp(err.data());

    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    // The pointers lead into argv's own strings, so argv must not change from here until the exec.
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) {
        if (!IsDisplayVariable(*entry)) envp.push_back(*entry);
    }
    // Nothing plays while a window is tried out, whatever sound the machine has.
    std::string audio = "SDL_AUDIODRIVER=dummy";
    envp.push_back(audio.data());
    envp.push_back(nullptr);

    ProgramRun run;
    const pid_t child = ::fork();
    if (child == 0) {
        // A failed redirection ends the child with 126 and a failed exec with 127. _exit keeps the
        // child from running the parent's exit handlers or flushing its copied buffers.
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
            // Ten polls a second: 3 seconds give 30 rounds, and a program that ends early is
            // noticed within about 100 ms.
            for (int waited = 0; waited < seconds * 10; ++waited) {
                done = ::waitpid(child, &raw, WNOHANG);
                if (done != 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (done == 0) {
                run.stillRunning = true;
                ::kill(child, SIGTERM);
            }
        }
        // Still 0 when no limit was given or SIGTERM was just sent; this blocking wait then
        // collects the child.
        if (done == 0) done = ::waitpid(child, &raw, 0);
        if (done == child && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
        if (done == child && WIFSIGNALED(raw)) run.signal = WTERMSIG(raw);
    }
    run.out = ReadAndRemove(out);
    run.err = ReadAndRemove(err);
    return run;
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
    return Run(program, args, 0);
}

ProgramRun RunProgramFor(const std::string& program, const std::vector<std::string>& args,
                         int seconds) {
    return Run(program, args, seconds);
}

}  // namespace programs
