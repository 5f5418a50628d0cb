// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/JackMidiConnection.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Clock.h"

namespace platform {
namespace {

struct Event {
    jack_time_t at = 0;  // on JACK's clock (jack_get_time)
    unsigned char size = 0;
    std::array<unsigned char, 3> bytes{};
};

class JackMidiConnection final : public MidiPortConnection {
  public:
    static constexpr size_t kCapacity = 4096;  // messages waiting for their cycle
    static constexpr int kSettleCycles = 3;

    ~JackMidiConnection() override {
        if (!client_) return;
        // What is queued still goes, at its time (a connection being made included): wait
        // for the last of it, unless the port has gone.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (ring_ && Waiting() && std::chrono::steady_clock::now() < limit &&
               (connected_.load() || jack_port_by_name(client_, target_.c_str()))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A server running its clients asynchronously hands on what a client wrote in one
        // cycle during the next: the last message is on its way only two cycles later.
        if (written_.load()) {
            const jack_nframes_t last = lastWrittenFrame_.load();
            const jack_nframes_t cycle = jack_get_buffer_size(client_);
            while (static_cast<int32_t>(jack_frame_time(client_) - (last + 2 * cycle)) < 0 &&
                   std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        jack_deactivate(client_);
        jack_client_close(client_);
        if (ring_) jack_ringbuffer_free(ring_);
    }

    bool Open(const std::string& clientName, const std::string& portName, std::string* error) {
        auto fail = [&](std::string why) {
            if (error) *error = std::move(why);
            return false;
        };
        jack_status_t status{};
        client_ = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
        if (!client_) return fail("JACK服务没有运行");
        target_ = portName;
        ring_ = jack_ringbuffer_create(kCapacity * sizeof(Event));
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (!ring_ || !out_) return fail("无法建立JACK输出端口");
        jack_ringbuffer_mlock(ring_);
        jack_set_process_callback(client_, &JackMidiConnection::Process, this);
        if (jack_activate(client_) != 0) return fail("JACK客户端无法启动");
        if (!jack_port_by_name(client_, portName.c_str())) return fail("端口已不存在");
        const int rc = jack_connect(client_, jack_port_name(out_), portName.c_str());
        if (rc != 0 && rc != EEXIST) return fail("端口拒绝连接");
        return true;
    }

    bool Send(const unsigned char* bytes, std::size_t size, std::string* error) override {
        return Queue(bytes, size, jack_get_time(), error);
    }

    bool SendAt(const unsigned char* bytes, std::size_t size, int64_t atUs,
                std::string* error) override {
        // The program clock and JACK's are both the monotonic clock, a constant apart.
        const int64_t jackNow = static_cast<int64_t>(jack_get_time());
        const int64_t at = jackNow + (atUs - ClockUs());
        return Queue(bytes, size, static_cast<jack_time_t>(std::max<int64_t>(at, 0)), error);
    }

    bool Timed() const override { return true; }

    bool StillListed() override { return jack_port_by_name(client_, target_.c_str()) != nullptr; }

  private:
    bool Waiting() const {
        return jack_ringbuffer_read_space(ring_) > 0 || waitingCount_.load() > 0;
    }

    bool Queue(const unsigned char* bytes, std::size_t size, jack_time_t at, std::string* error) {
        Event e;
        e.size = static_cast<unsigned char>(std::min<std::size_t>(size, e.bytes.size()));
        std::copy(bytes, bytes + e.size, e.bytes.begin());
        // Never before a message handed over earlier.
        e.at = std::max(at, last_);
        last_ = e.at;
        if (jack_ringbuffer_write_space(ring_) < sizeof e) {
            if (error) *error = "MIDI消息太多，来不及发送";
            return false;
        }
        jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(&e), sizeof e);
        return true;
    }

    static int Process(jack_nframes_t frames, void* self) {
        static_cast<JackMidiConnection*>(self)->Cycle(frames);
        return 0;
    }

    void Cycle(jack_nframes_t frames) {
        void* buffer = jack_port_get_buffer(out_, frames);
        jack_midi_clear_buffer(buffer);
        // Take in what was handed over since the last cycle; it arrives in time order.
        while (count_ < kCapacity && jack_ringbuffer_read_space(ring_) >= sizeof(Event)) {
            jack_ringbuffer_read(ring_, reinterpret_cast<char*>(&waiting_[(first_ + count_) % kCapacity]),
                                 sizeof(Event));
            ++count_;
        }
        waitingCount_.store(count_);
        // Until the connection has taken effect whatever is written here goes nowhere.
        // PipeWire's JACK service reports a link as soon as it is made, a cycle or more
        // before data flows through it: write only once it has been there a few cycles.
        const bool connected = jack_port_connected(out_) > 0;
        connected_.store(connected);
        connectedCycles_ = connected ? connectedCycles_ + 1 : 0;
        if (connectedCycles_ <= kSettleCycles || count_ == 0) return;
        jack_nframes_t currentFrames = 0;
        jack_time_t currentUsecs = 0, nextUsecs = 0;
        float periodUsecs = 0;
        if (jack_get_cycle_times(client_, &currentFrames, &currentUsecs, &nextUsecs,
                                 &periodUsecs) != 0 ||
            nextUsecs <= currentUsecs) {
            // No timing for this cycle: everything due by its end goes at its start.
            currentUsecs = jack_get_time();
            nextUsecs = currentUsecs + 1;
        }
        jack_nframes_t lastOffset = 0;
        while (count_ > 0) {
            const Event& e = waiting_[first_];
            if (e.at >= nextUsecs) break;  // a later cycle's
            jack_nframes_t offset = 0;
            if (e.at > currentUsecs) {
                offset = static_cast<jack_nframes_t>(static_cast<double>(e.at - currentUsecs) *
                                                     frames / static_cast<double>(nextUsecs - currentUsecs));
            }
            offset = std::clamp<jack_nframes_t>(offset, lastOffset, frames - 1);
            if (jack_midi_event_write(buffer, offset, e.bytes.data(), e.size) != 0) break;  // full: next cycle
            lastOffset = offset;
            first_ = (first_ + 1) % kCapacity;
            --count_;
            lastWrittenFrame_.store(jack_last_frame_time(client_) + frames);
            written_.store(true);
        }
        waitingCount_.store(count_);
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_ringbuffer_t* ring_ = nullptr;
    std::string target_;
    jack_time_t last_ = 0;  // owner's side: the latest time handed over
    // The process thread's own: messages taken in, waiting for their cycle.
    std::array<Event, kCapacity> waiting_{};
    size_t first_ = 0;
    size_t count_ = 0;
    std::atomic<size_t> waitingCount_{0};
    std::atomic<bool> connected_{false};
    int connectedCycles_ = 0;  // process thread: cycles in a row the port has been connected
    std::atomic<bool> written_{false};
    std::atomic<jack_nframes_t> lastWrittenFrame_{0};  // the end of the last cycle written to
};

}  // namespace

std::unique_ptr<MidiPortConnection> OpenJackMidiConnection(const std::string& clientName,
                                                           const std::string& portName,
                                                           std::string* error) {
    auto connection = std::make_unique<JackMidiConnection>();
    if (!connection->Open(clientName, portName, error)) return nullptr;
    return connection;
}

}  // namespace platform
