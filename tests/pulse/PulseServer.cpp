// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/pulse/PulseServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

// Runs a private PulseAudio server and a parec recorder as child processes whose output goes to
// files in the server's folder. The server counts as started once its socket accepts a connection;
// only then do PULSE_SERVER and SDL_AUDIODRIVER point this process at it, and commands spawned
// later inherit both. A recording needs a server that is already running and is ready when its
// first bytes arrive.
extern char** environ;

namespace pulse_test {
namespace {

using namespace std::chrono_literals;

// Starts argv[0] (looked up on PATH) with its output going to outPath (or to
// /dev/null), with extra environment entries; returns its pid or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& outPath,
            const std::vector<std::string>& extraEnv = {}) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The extra entries come first, so a lookup from the front, as in glibc's getenv, finds them
    // before inherited entries of the same name.
    std::vector<std::string> envStrings(extraEnv);
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    std::vector<char*> env;
    // Pointers are taken only after envStrings is complete, since growing it could move the
    // strings.
    for (std::string& e : envStrings) env.push_back(e.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.empty() ? "/dev/null" : outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in order: output is opened first, then errors are joined to it, so both land
    // in the same file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Asks without blocking, but a true result also reaps the child, after which the pid no longer
// names it.
bool Exited(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

// Resets the caller's pid to -1, so a second call does nothing, as when a destructor follows Stop.
void EndProcess(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

// A connection proves that the server is listening, which the mere presence of the socket file
// would not.
bool CanConnect(const std::string& socketPath) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // One byte less than the field is copied into a zeroed structure, so the path stays
    // terminated.
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

std::string ReadText(const std::string& path) {
    std::ifstream f(path);
    return {std::istreambuf_iterator<char>(f), {}};
}

}  // namespace

PulseServer::PulseServer() {
    char templ[] = "/tmp/kit-pulse-XXXXXX";
    if (!mkdtemp(templ)) {
        reason_ = "cannot create a runtime folder for the PulseAudio server";
        return;
    }
    dir_ = templ;
    socket_ = dir_ + "/native";
    const std::string log = dir_ + "/server.log";
    // HOME and XDG_RUNTIME_DIR lead into the fresh folder, away from the user's own PulseAudio
    // files. The idle time of -1 keeps the server up while no client is connected.
    pid_ = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                  "--use-pid-file=false", "--disable-shm=false", "-F", "/dev/null",
                  "--load=module-null-sink sink_name=" + std::string(SinkName()) +
                      " rate=44100 norewinds=1",
                  "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_,
                  "--log-target=stderr"},
                 log, {"XDG_RUNTIME_DIR=" + dir_, "HOME=" + dir_});
    if (pid_ <= 0) {
        reason_ = "the PulseAudio server (pulseaudio, package pulseaudio) cannot be started";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!CanConnect(socket_)) {
        // Checked before the deadline, so a server that dies at start is reported at once with its
        // log instead of after 10 s. At the deadline pid_ is kept, and the destructor ends the
        // process.
        if (Exited(pid_)) {
            pid_ = -1;
            reason_ = "the PulseAudio server ended at start: " + ReadText(log);
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            reason_ = "the PulseAudio server did not open its socket within 10 s: " + ReadText(log);
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    ok_ = true;
}

PulseServer::~PulseServer() {
    unsetenv("PULSE_SERVER");
    unsetenv("SDL_AUDIODRIVER");
    EndProcess(pid_);
    // The folder goes after the server that uses it has ended. Removal errors are dropped, since
    // an exception leaving a destructor would end the test program.
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

// Waits for the command to finish and returns its output and errors together. Each call truncates
// the same run.out; a command that cannot be started gives an empty string.
std::string PulseServer::Run(const std::vector<std::string>& argv) const {
    const std::string out = dir_ + "/run.out";
    pid_t pid = Spawn(argv, out);
    if (pid <= 0) return {};
    int status = 0;
    waitpid(pid, &status, 0);
    return ReadText(out);
}

MonitorRecording::MonitorRecording(const PulseServer& server, int latencyMs) {
    // The file lies beside the socket in the server's folder, so the recording has to end before
    // the server is destroyed.
    path_ = server.Socket() + ".rec";
    pid_ = Spawn({"parec", "--raw", "--format=s16le", "--rate=44100", "--channels=1",
                  "--latency-msec=" + std::to_string(latencyMs), "-d", std::string(PulseServer::SinkName()) + ".monitor"},
                 path_);
    if (pid_ <= 0) {
        reason_ = "parec (package pulseaudio-utils) cannot be started";
        return;
    }
    // Recording only counts once samples arrive.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Bytes() == 0) {
        // parec's error text shares the file with the samples, so after an early end the file
        // holds the reason.
        if (Exited(pid_)) {
            pid_ = -1;
            reason_ = "parec ended at start: " + ReadText(path_);
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            reason_ = "parec recorded nothing within 10 s";
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    ok_ = true;
}

MonitorRecording::~MonitorRecording() {
    EndProcess(pid_);
    std::filesystem::remove(path_);
}

// The size comes from the file system, so it can be asked while parec is still writing; a missing
// file counts as 0.
size_t MonitorRecording::Bytes() const {
    struct stat st {};
    return stat(path_.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

bool MonitorRecording::WaitForMore(int ms) {
    // Multiplying before dividing keeps the rate exact: 100 ms is 100 * 44100 / 1000 = 4410
    // samples, or 8820 bytes, where 44100 / 1000 taken first would give only 44 per millisecond.
    const size_t target = Bytes() + static_cast<size_t>(ms) * kRate / 1000 * sizeof(int16_t);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms) + 10s;
    while (Bytes() < target) {
        if (pid_ <= 0 || Exited(pid_) || std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::vector<int16_t> MonitorRecording::Stop() {
    // Waiting for parec to end first means the file no longer grows while it is read.
    EndProcess(pid_);
    std::ifstream f(path_, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(f), {}};
    // The division drops an odd last byte: 8821 bytes give 4410 samples. The bytes are copied
    // unchanged, so s16le data needs a little-endian machine.
    std::vector<int16_t> samples(bytes.size() / sizeof(int16_t));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
    return samples;
}

}  // namespace pulse_test
