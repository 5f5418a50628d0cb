// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/pulse/PulseServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

// Runs a private PulseAudio or PipeWire server in a temporary folder and records what programs
// play into its sink. The server's pipe sink writes raw samples into a fifo; one reader thread
// turns the bytes into samples, counts them and copies them to the attached recordings. The sample
// count, the time of the last growth, the reader's end and the recordings' contents are shared
// under the server's mutex, and a condition variable wakes those waiting for more. A server must
// be up before a recording attaches, and must outlive it, because the recording locks the server's
// mutex.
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
    // The extra entries come before the inherited ones, so a lookup that takes the first match, as
    // getenv does, finds the override and not the caller's value.
    std::vector<std::string> envStrings(extraEnv);
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    // Pointers are taken only after envStrings has its final size: a later insertion could move
    // the strings and leave them dangling.
    std::vector<char*> env;
    for (std::string& e : envStrings) env.push_back(e.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.empty() ? "/dev/null" : outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Errors go to the same place as normal output, so ReadText on that file also gives the reason
    // for a failure. This must follow the action that opens descriptor 1.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended. That call also
// reaps the child, so the answer is true only once for each child.
bool Exited(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

void EndProcess(pid_t pid) {
    // kill takes 0 and negative numbers as process groups, or as everything it may signal, so a
    // failed spawn's -1 must not get that far.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// Tries a real connection, since a socket's file can exist before its server accepts anyone.
bool CanConnect(const std::string& socketPath) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The zeroed address and the size less one keep the path terminated. Paths here are short:
    // "/tmp/kit-pulse-XXXXXX/pulse/native" has 34 characters, against the 108 bytes Linux gives
    // sun_path.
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

const char* PulseServer::Name(Kind kind) {
    return kind == Kind::PipeWire ? "PipeWire" : "PulseAudio";
}

// ok_ is set last, and an early return leaves it false with reason_ filled in. The object still
// exists then, so the destructor cleans up whatever had been started.
PulseServer::PulseServer(Kind kind) : kind_{kind} {
    char templ[] = "/tmp/kit-pulse-XXXXXX";
    if (!mkdtemp(templ)) {
        reason_ = "cannot create a runtime folder for the sound server";
        return;
    }
    dir_ = templ;
    socket_ = kind == Kind::PipeWire ? dir_ + "/pulse/native" : dir_ + "/native";
    fifo_ = dir_ + "/sink.fifo";
    log_ = dir_ + "/server.log";
    if (!(kind == Kind::PipeWire ? StartPipeWire() : StartPulseAudio())) return;
    // ReadSink opens the fifo once and ends if that fails, so the thread starts only when the
    // server is up.
    reader_ = std::thread([this] { ReadSink(); });
    // PulseAudio's sink plays silence while nothing else plays: samples arriving show it
    // works. PipeWire's runs only while something plays.
    if (kind == Kind::PulseAudio) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The wait also ends when the reader gives up, so the count is tested again: only samples
        // prove that the sink works.
        if (!grew_.wait_for(lock, 10s, [this] { return samples_ > 0 || readerEnded_; }) ||
            samples_ == 0) {
            reason_ = std::string("the ") + Name(kind) +
                      " server's pipe sink gave nothing within 10 s: " + ReadText(log_);
            return;
        }
    }
    // These change the whole process, for SDL here and for programs started later. The destructor
    // unsets them only if ok_ was set.
    setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    ok_ = true;
}

// ReadSink decodes exactly this layout, 16-bit little-endian mono, so the format and channels here
// must change together with it.
std::string PulseServer::PipeSinkArguments() const {
    return "sink_name=" + std::string(SinkName()) + " file=" + fifo_ +
           " format=s16le rate=" + std::to_string(kRate) + " channels=1";
}

bool PulseServer::WaitForSocket(const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!CanConnect(socket_)) {
        for (pid_t pid : pids_) {
            if (Exited(pid)) {
                // Exited has already reaped this pid, so it is dropped: the destructor could
                // otherwise signal an unrelated process that got the same number. Erasing
                // invalidates the loop's iterators, hence the return right after.
                pids_.erase(std::find(pids_.begin(), pids_.end(), pid));
                reason_ = what + " ended at start: " + ReadText(log_);
                return false;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            reason_ = what + " did not open its socket within 10 s: " + ReadText(log_);
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

bool PulseServer::StartPulseAudio() {
    // Its own empty start-up script: nothing of the machine's configuration is loaded, and
    // nothing depends on what a device node such as /dev/null happens to be.
    const std::string script = dir_ + "/empty.pa";
    std::ofstream(script).close();
    if (mkfifo(fifo_.c_str(), 0600) != 0) {
        reason_ = "cannot create the pipe for the server's sink";
        return false;
    }
    // Staying in the foreground makes the spawned pid the server's own, which the waiting and the
    // shutdown rely on. An idle time of -1 keeps the server running with no client connected.
    const pid_t pid = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                             "--use-pid-file=false", "--disable-shm=false", "-F", script,
                             "--load=module-pipe-sink " + PipeSinkArguments() +
                                 " use_system_clock_for_timing=yes",
                             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_,
                             "--log-target=stderr"},
                            log_, {"XDG_RUNTIME_DIR=" + dir_, "HOME=" + dir_});
    if (pid <= 0) {
        reason_ = "the PulseAudio server (pulseaudio, package pulseaudio) cannot be started";
        return false;
    }
    pids_.push_back(pid);
    return WaitForSocket("the PulseAudio server");
}

bool PulseServer::StartPipeWire() {
    // A session bus of its own (the session manager needs one), and the graph at the kit's
    // rate so that nothing is resampled.
    const std::string config = dir_ + "/config";
    std::filesystem::create_directories(config + "/pipewire/pipewire.conf.d");
    std::ofstream(config + "/pipewire/pipewire.conf.d/kit.conf")
        << "context.properties = {\n  default.clock.rate = " << kRate
        << "\n  default.clock.allowed-rates = [ " << kRate << " ]\n}\n";
    const std::string bus = dir_ + "/bus";
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir_,
                                          "PIPEWIRE_RUNTIME_DIR=" + dir_,
                                          "HOME=" + dir_,
                                          "XDG_CONFIG_HOME=" + config,
                                          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus,
                                          "PIPEWIRE_LOG_SYSTEMD=false"};
    const struct {
        std::vector<std::string> argv;
        const char* package;
    } programs[] = {
        {{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus},
         "dbus-daemon"},
        {{"pipewire"}, "pipewire"},
        {{"wireplumber"}, "wireplumber"},
        {{"pipewire-pulse"}, "pipewire-pulse"},
    };
    for (const auto& program : programs) {
        const pid_t pid = Spawn(program.argv, dir_ + "/" + program.argv[0] + ".log", env);
        if (pid <= 0) {
            reason_ = program.argv[0] + " (package " + program.package + ") cannot be started";
            return false;
        }
        // Recorded before the wait below, so that the destructor also ends a program that is
        // running but never became ready.
        pids_.push_back(pid);
        // Each needs the one before it to be there.
        const std::string ready = program.argv[0] == "dbus-daemon" ? bus
                                  : program.argv[0] == "pipewire" ? dir_ + "/pipewire-0"
                                                                  : std::string();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!ready.empty() && !std::filesystem::exists(ready)) {
            if (Exited(pid) || std::chrono::steady_clock::now() > deadline) {
                if (Exited(pid)) pids_.pop_back();
                reason_ = program.argv[0] + " did not start: " +
                          ReadText(dir_ + "/" + program.argv[0] + ".log");
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    // PipeWire's programs each have their own log, so log_ is pointed at the one WaitForSocket
    // should quote.
    log_ = dir_ + "/pipewire-pulse.log";
    if (!WaitForSocket("PipeWire's PulseAudio service (pipewire-pulse)")) return false;
    // The sink, as on the PulseAudio server, and the default for every stream.
    const std::string loaded =
        RunWith({"pactl", "load-module", "module-pipe-sink", PipeSinkArguments()}, env);
    // On success pactl prints the new module's number, so the text must begin with a digit: "23"
    // passes, while an error message or no output at all is refused.
    if (loaded.find_first_of("0123456789") != 0) {
        reason_ = "PipeWire's PulseAudio service could not make a pipe sink: " + loaded;
        return false;
    }
    RunWith({"pactl", "set-default-sink", SinkName()}, env);
    return true;
}
PulseServer::~PulseServer() {
    if (ok_) {
        unsetenv("PULSE_SERVER");
        unsetenv("SDL_AUDIODRIVER");
    }
    // Last started, first ended, so programs go before those they depend on. The folder is removed
    // only after the processes and the reader are done with it.
    for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid) EndProcess(*pid);
    stop_.store(true);
    if (reader_.joinable()) reader_.join();
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

void PulseServer::ReadSink() {
    // Read-only and non-blocking: the sink holds the pipe open for writing itself.
    const int fd = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    std::vector<uint8_t> buffer(16384);
    uint8_t carry = 0;
    bool carrying = false;  // half a sample from the last read
    std::vector<int16_t> samples;
    while (fd >= 0 && !stop_.load()) {
        pollfd p{fd, POLLIN, 0};
        // The 50 ms limit lets the loop notice stop_ even when the sink is silent.
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            std::this_thread::sleep_for(10ms);  // the server has gone: until we stop
            continue;
        }
        samples.clear();
        size_t at = 0;
        if (carrying) {
            // A read can end in the middle of a sample. If one ends with byte 0x78 and the next
            // begins with 0x56, this joins them as 0x5678; the pairs then start at index 1.
            samples.push_back(static_cast<int16_t>(carry | (buffer[0] << 8)));
            at = 1;
            carrying = false;
        }
        for (; at + 1 < static_cast<size_t>(n); at += 2) {
            samples.push_back(static_cast<int16_t>(buffer[at] | (buffer[at + 1] << 8)));
        }
        if (at < static_cast<size_t>(n)) {
            carry = buffer[at];
            carrying = true;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            samples_ += samples.size();
            lastGrowth_ = std::chrono::steady_clock::now();
            // Appending under the same lock as the count means that whoever sees the count reach a
            // target also finds those samples in the recordings.
            for (SinkRecording* r : recordings_) {
                r->samples_.insert(r->samples_.end(), samples.begin(), samples.end());
            }
        }
        grew_.notify_all();
    }
    if (fd >= 0) close(fd);
    {
        // Reached after a failed open too, so waiters learn at once that nothing more will come.
        std::lock_guard<std::mutex> lock(mutex_);
        readerEnded_ = true;
    }
    grew_.notify_all();
}

void PulseServer::Attach(SinkRecording* r) {
    std::lock_guard<std::mutex> lock(mutex_);
    recordings_.push_back(r);
}

// The reader uses the list only under this lock, so once this returns it no longer touches the
// recording, which may then be destroyed.
void PulseServer::Detach(SinkRecording* r) {
    std::lock_guard<std::mutex> lock(mutex_);
    recordings_.erase(std::remove(recordings_.begin(), recordings_.end(), r), recordings_.end());
}

std::string PulseServer::Run(const std::vector<std::string>& argv) const {
    return RunWith(argv, {"PULSE_SERVER=unix:" + socket_});
}

// Blocks until the program ends and returns its output and errors together; the exit status is
// dropped, and a failed start gives an empty string. Each call overwrites the same file, so calls
// must not overlap.
std::string PulseServer::RunWith(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& env) const {
    const std::string out = dir_ + "/run.out";
    std::vector<std::string> extra = env;
    extra.push_back("PULSE_SERVER=unix:" + socket_);
    pid_t pid = Spawn(argv, out, extra);
    if (pid <= 0) return {};
    int status = 0;
    waitpid(pid, &status, 0);
    return ReadText(out);
}

SinkRecording::SinkRecording(PulseServer& server) : server_{&server} {
    if (!server.Ok()) {
        reason_ = "no server: " + server.Reason();
        return;
    }
    server.Attach(this);
    attached_ = true;
    ok_ = true;
}

SinkRecording::~SinkRecording() {
    if (attached_) server_->Detach(this);
}

size_t SinkRecording::Samples() const {
    std::lock_guard<std::mutex> lock(server_->mutex_);
    return samples_.size();
}

bool SinkRecording::WaitForMore(int ms) {
    if (!ok_) return false;
    std::unique_lock<std::mutex> lock(server_->mutex_);
    // The target counts from the server's running total, not from this recording's length. For 500
    // ms it lies half of kRate samples ahead.
    const uint64_t target =
        server_->samples_ + static_cast<uint64_t>(ms) * static_cast<uint64_t>(kRate) / 1000;
    // A sink that stops with the last stream (PipeWire's) has given everything once it has
    // been quiet for that long.
    const auto quiet = std::chrono::milliseconds(ms) + 300ms;
    // For 200 ms, PipeWire's sink counts as finished after more than 500 ms of quiet, and the wait
    // fails after 10.2 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms) + 10s;
    for (;;) {
        if (server_->samples_ >= target) return true;
        if (server_->readerEnded_) return false;
        const auto now = std::chrono::steady_clock::now();
        if (server_->Which() == PulseServer::Kind::PipeWire && now - server_->lastGrowth_ > quiet) {
            return true;
        }
        if (now > deadline) return false;
        // Waiting releases the lock so the reader can append. The 20 ms limit is needed because
        // neither quiet nor the deadline sends a notification.
        server_->grew_.wait_for(lock, 20ms);
    }
}

std::vector<int16_t> SinkRecording::Stop() {
    if (attached_) {
        // Detach takes the mutex itself, so it must run before the lock below. Clearing attached_
        // keeps the destructor from detaching again, and a second call returns the same samples.
        server_->Detach(this);
        attached_ = false;
    }
    std::lock_guard<std::mutex> lock(server_->mutex_);
    return samples_;
}

}  // namespace pulse_test
