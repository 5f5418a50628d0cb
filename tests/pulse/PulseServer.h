// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A PulseAudio server of the test's own: user mode, its own empty start-up script,
// the native protocol on a socket in a fresh runtime folder, and one sink: a pipe
// sink paced by the system clock, whose output (the server's exact mix, 16-bit mono
// at 44100 Hz) the fixture reads all the time and hands to each SinkRecording
// while it lives. The process's SDL audio is pointed at it.
//
// Not a null sink's monitor: a sink that rewinds renders a new stream into audio its
// monitor has already handed out, so the monitor loses the head of every new stream.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pulse_test {

class SinkRecording;

class PulseServer {
  public:
    static constexpr int kRate = 44100;
    // PulseAudio itself, or PipeWire with its session manager and PulseAudio service (a
    // session bus of its own for them), serving the same protocol on the socket.
    enum class Kind { PulseAudio, PipeWire };
    static const char* Name(Kind kind);

    // Starts the server; on failure Ok() is false and Reason() says why.
    explicit PulseServer(Kind kind = Kind::PulseAudio);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Reason() const { return reason_; }
    const std::string& Socket() const { return socket_; }
    // The server's runtime folder (PipeWire's own socket lies there too).
    const std::string& RuntimeDir() const { return dir_; }
    static const char* SinkName() { return "kit_test_sink"; }

    Kind Which() const { return kind_; }

    // Runs a command against this server (pactl, ...) and returns what it printed.
    std::string Run(const std::vector<std::string>& argv) const;

  private:
    bool StartPulseAudio();
    bool StartPipeWire();
    bool WaitForSocket(const std::string& what);
    std::string PipeSinkArguments() const;
    std::string RunWith(const std::vector<std::string>& argv,
                        const std::vector<std::string>& env) const;
    friend class SinkRecording;
    void ReadSink();
    void Attach(SinkRecording* r);
    void Detach(SinkRecording* r);

    std::string dir_;
    std::string socket_;
    std::string fifo_;
    std::string log_;
    Kind kind_;
    std::vector<pid_t> pids_;  // in the order started
    bool ok_ = false;
    std::string reason_;

    // The sink's output, read on a thread of the fixture's own.
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable grew_;
    uint64_t samples_ = 0;  // read from the sink so far
    std::chrono::steady_clock::time_point lastGrowth_ = std::chrono::steady_clock::now();
    bool readerEnded_ = false;
    std::vector<SinkRecording*> recordings_;
};

// What the server's sink played from its construction on, sample for sample.
class SinkRecording {
  public:
    static constexpr int kRate = PulseServer::kRate;

    explicit SinkRecording(PulseServer& server);
    ~SinkRecording();
    SinkRecording(const SinkRecording&) = delete;
    SinkRecording& operator=(const SinkRecording&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Reason() const { return reason_; }
    // Waits until the sink has played `ms` more milliseconds than now (the
    // server's clock, not ours), so whatever was played before has arrived; a sink that
    // stops with its last stream (PipeWire's) counts once it has been quiet that long.
    bool WaitForMore(int ms);
    // Samples recorded so far.
    size_t Samples() const;
    // Stops recording and returns everything recorded.
    std::vector<int16_t> Stop();

  private:
    friend class PulseServer;
    PulseServer* server_ = nullptr;
    bool ok_ = false;
    bool attached_ = false;
    std::string reason_;
    std::vector<int16_t> samples_;  // guarded by the server's mutex
};

// The name the first tests knew it by.
using MonitorRecording = SinkRecording;

}  // namespace pulse_test
