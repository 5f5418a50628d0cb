// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A PulseAudio server of the test's own: user mode, one null sink, the native
// protocol on a socket in a fresh runtime folder, and a recording of the null
// sink's monitor made with parec. The process's SDL audio is pointed at it.
//
// The sink is created without rewinds: a sink that rewinds renders a new stream
// into audio its monitor has already handed out, and the monitor's recording then
// misses the stream's start (the sound itself is played whole).
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pulse_test {

class PulseServer {
  public:
    // Starts the server; on failure Ok() is false and Reason() says why.
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Reason() const { return reason_; }
    const std::string& Socket() const { return socket_; }
    static const char* SinkName() { return "kit_test_sink"; }

    // Runs a command against this server (pactl, ...) and returns what it printed.
    std::string Run(const std::vector<std::string>& argv) const;

  private:
    std::string dir_;
    std::string socket_;
    pid_t pid_ = -1;
    bool ok_ = false;
    std::string reason_;
};

// Records the null sink's monitor as 16-bit mono at 44100 Hz while alive.
class MonitorRecording {
  public:
    static constexpr int kRate = 44100;

    // latencyMs: how far the recording may lag behind the server.
    explicit MonitorRecording(const PulseServer& server, int latencyMs = 20);
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Reason() const { return reason_; }
    // Waits until the recording holds `ms` more milliseconds than now (the
    // server's clock, not ours), so whatever was played before has arrived.
    bool WaitForMore(int ms);
    // Samples recorded so far.
    size_t Samples() const { return Bytes() / sizeof(int16_t); }
    // Stops the recorder and returns everything it recorded.
    std::vector<int16_t> Stop();

  private:
    size_t Bytes() const;

    std::string path_;
    pid_t pid_ = -1;
    bool ok_ = false;
    std::string reason_;
};

}  // namespace pulse_test
