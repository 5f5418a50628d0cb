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

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace jacktest {

// Starts `jackd --no-realtime -d dummy` under a name of its own and points this
// process's JACK clients at it; stops it when destroyed.
class JackServer {
  public:
    explicit JackServer(int periodFrames = 256) {
        name_ = "kit-test-" + std::to_string(getpid());
        const std::string period = std::to_string(periodFrames);
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            // A long client time-out: on a busy machine a slow cycle must not get the
            // clients thrown out (the default is 500 ms without real-time scheduling).
            execlp("jackd", "jackd", "--no-realtime", "-t", "5000", "-n", name_.c_str(), "-d",
                   "dummy", "-r", "48000", "-p", period.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) {
            reason_ = "cannot fork";
            return;
        }
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        // The server needs a moment to come up; a client that connects says it is there.
        for (int attempt = 0; attempt < 100; ++attempt) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                reason_ = "jackd exited at once (exit status " +
                          std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
                return;
            }
            jack_status_t jackStatus{};
            if (jack_client_t* probe = jack_client_open("kit-probe", JackNoStartServer, &jackStatus)) {
                jack_client_close(probe);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        reason_ = "jackd did not accept clients within 5 s";
    }
    ~JackServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        unsetenv("JACK_DEFAULT_SERVER");
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool Running() const { return reason_.empty(); }
    const std::string& Reason() const { return reason_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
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
