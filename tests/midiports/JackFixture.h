// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A JACK server of the test's own (the dummy driver: no sound card needed) and a
// small receiving client that records every MIDI event with its time.
#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace jacktest {

// Starts `jackd --no-realtime -d dummy` under a name of its own and points this
// process's JACK clients at it; stops it when destroyed.
//
// With KIT_JACK_THROUGH_PIPEWIRE set (the test runs under `pw-jack`, so this process's JACK
// library is PipeWire's), it starts PipeWire instead: a session bus of its own, `pipewire`
// (48000 Hz, `periodFrames` per cycle) and `wireplumber`, in a fresh runtime folder.
class JackServer {
  public:
    explicit JackServer(int periodFrames = 256) {
        name_ = "kit-test-" + std::to_string(getpid());
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        if (std::getenv("KIT_JACK_THROUGH_PIPEWIRE")) {
            StartPipeWire(periodFrames);
        } else {
            StartJackd(periodFrames);
        }
        if (!reason_.empty()) return;
        // The server needs a moment to come up; a client that connects says it is there.
        for (int attempt = 0; attempt < 100; ++attempt) {
            for (pid_t pid : pids_) {
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    pids_.erase(std::find(pids_.begin(), pids_.end(), pid));
                    reason_ = "the server exited at once (exit status " +
                              std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
                    return;
                }
            }
            jack_status_t jackStatus{};
            if (jack_client_t* probe = jack_client_open("kit-probe", JackNoStartServer, &jackStatus)) {
                jack_client_close(probe);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        reason_ = "the server did not accept clients within 5 s";
    }
    ~JackServer() {
        for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid) {
            kill(*pid, SIGTERM);
            waitpid(*pid, nullptr, 0);
        }
        for (const auto& [name, value] : savedEnv_) {
            if (value.empty()) unsetenv(name.c_str());
            else setenv(name.c_str(), value.c_str(), 1);
        }
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool Running() const { return reason_.empty(); }
    const std::string& Reason() const { return reason_; }

  private:
    void SetEnv(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        savedEnv_.emplace_back(name, old ? old : "");
        setenv(name.c_str(), value.c_str(), 1);
    }

    pid_t Start(const std::vector<std::string>& argv, const std::string& log) {
        const pid_t pid = fork();
        if (pid == 0) {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        if (pid > 0) pids_.push_back(pid);
        return pid;
    }

    void StartJackd(int periodFrames) {
        // A long client time-out: on a busy machine a slow cycle must not get the
        // clients thrown out (the default is 500 ms without real-time scheduling). Synchronous
        // (-S): the server waits for every client each cycle; run asynchronously on a busy
        // machine it hands on a late client's output of the cycle before again, or none.
        if (Start({"jackd", "-S", "--no-realtime", "-t", "5000", "-n", name_, "-d", "dummy", "-r",
                   "48000", "-p", std::to_string(periodFrames)},
                  "/dev/null") < 0) {
            reason_ = "cannot fork";
            return;
        }
        SetEnv("JACK_DEFAULT_SERVER", name_);
    }

    void StartPipeWire(int periodFrames) {
        char templ[] = "/tmp/kit-pw-jack-XXXXXX";
        if (!mkdtemp(templ)) {
            reason_ = "cannot create a runtime folder for PipeWire";
            return;
        }
        dir_ = templ;
        const std::string config = dir_ + "/config/pipewire/pipewire.conf.d";
        std::filesystem::create_directories(config);
        std::ofstream(config + "/kit.conf")
            << "context.properties = {\n  default.clock.rate = 48000\n"
            << "  default.clock.quantum = " << periodFrames << "\n"
            << "  default.clock.min-quantum = " << periodFrames << "\n"
            << "  default.clock.max-quantum = " << periodFrames << "\n}\n";
        const std::string bus = dir_ + "/bus";
        SetEnv("XDG_RUNTIME_DIR", dir_);
        SetEnv("PIPEWIRE_RUNTIME_DIR", dir_);
        SetEnv("XDG_CONFIG_HOME", dir_ + "/config");
        SetEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus);
        const struct {
            std::vector<std::string> argv;
            std::string ready;  // what shows it is up
        } programs[] = {
            {{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus}, bus},
            {{"pipewire"}, dir_ + "/pipewire-0"},
            {{"wireplumber"}, ""},
        };
        for (const auto& program : programs) {
            const pid_t pid = Start(program.argv, dir_ + "/" + program.argv[0] + ".log");
            if (pid < 0) {
                reason_ = "cannot fork";
                return;
            }
            for (int attempt = 0; !program.ready.empty() && attempt < 200; ++attempt) {
                if (std::filesystem::exists(program.ready)) break;
                if (waitpid(pid, nullptr, WNOHANG) == pid) {
                    pids_.pop_back();
                    reason_ = program.argv[0] + " could not start (is it installed?)";
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        }
    }

    std::string name_;
    std::string dir_;
    std::vector<pid_t> pids_;  // in the order started
    std::vector<std::pair<std::string, std::string>> savedEnv_;
    std::string reason_;
};

struct ReceivedEvent {
    std::array<unsigned char, 3> bytes{};
    int size = 0;
    jack_time_t usec = 0;  // jack_get_time() when the receiving client's cycle took it
    jack_nframes_t frame = 0;  // the server's frame the event sits at (cycle start + offset)
    jack_time_t frameUsec = 0;  // that frame on JACK's clock (jack_frames_to_time)
};

// A JACK client with one MIDI input "in" that records what arrives.
class Receiver {
  public:
    static constexpr int kCapacity = 4096;

    // `cycleDelay`: how long each of its cycles takes, as a client on a loaded machine might:
    // the server's cycles, and with them the connections being made, wait for it.
    explicit Receiver(const char* name, std::chrono::microseconds cycleDelay = {})
        : cycleDelay_{cycleDelay} {
        client_ = jack_client_open(name, JackNoStartServer, nullptr);
        if (!client_) return;
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &Receiver::Process, this);
        if (!port_ || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~Receiver() {
        if (client_) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }
    bool Ok() const { return client_ != nullptr; }
    jack_client_t* Client() const { return client_; }

    int Count() const { return count_.load(std::memory_order_acquire); }
    std::vector<ReceivedEvent> Events() const {
        return std::vector<ReceivedEvent>(events_.begin(), events_.begin() + Count());
    }
    // Waits (real time: the server runs on its own clock) until `n` events came.
    bool WaitFor(int n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Count() < n && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return Count() >= n;
    }

  private:
    static int Process(jack_nframes_t frames, void* self) {
        auto* r = static_cast<Receiver*>(self);
        void* buffer = jack_port_get_buffer(r->port_, frames);
        // The time the client sees the event, on the clock our sends are timed with
        // (the dummy driver's frame clock drifts from it on a busy machine).
        const jack_time_t now = jack_get_time();
        const jack_nframes_t cycleStart = jack_last_frame_time(r->client_);
        const uint32_t n = jack_midi_get_event_count(buffer);
        for (uint32_t i = 0; i < n; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0) continue;
            const int at = r->count_.load(std::memory_order_relaxed);
            if (at >= kCapacity) break;
            ReceivedEvent& e = r->events_[static_cast<size_t>(at)];
            e.size = static_cast<int>(event.size < 3 ? event.size : 3);
            for (int b = 0; b < e.size; ++b) e.bytes[static_cast<size_t>(b)] = event.buffer[b];
            e.usec = now;
            e.frame = cycleStart + event.time;
            e.frameUsec = jack_frames_to_time(r->client_, e.frame);
            r->count_.store(at + 1, std::memory_order_release);
        }
        if (r->cycleDelay_.count() > 0) std::this_thread::sleep_for(r->cycleDelay_);
        return 0;
    }

    std::chrono::microseconds cycleDelay_;
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::array<ReceivedEvent, kCapacity> events_{};
    std::atomic<int> count_{0};
};

}  // namespace jacktest
