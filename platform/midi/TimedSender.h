// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sends short messages at given times from a thread of its own that sleeps to each
// message's time on the monotonic clock (with real-time priority where the system
// allows it), for ports that deliver what they are given at once. Messages go in
// the order handed over: one is never sent before an earlier one.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class TimedSender final {
  public:
    using Clock = std::chrono::steady_clock;
    // Called on the sender's thread for each message, at its time.
    using SendFn = std::function<void(const unsigned char* bytes, std::size_t size)>;

    explicit TimedSender(SendFn send);
    // Sends what is still waiting (at its time), then stops.
    ~TimedSender();
    TimedSender(const TimedSender&) = delete;
    TimedSender& operator=(const TimedSender&) = delete;

    // Queues up to 3 bytes to go at `at` (or at once when that has passed).
    void SendAt(const unsigned char* bytes, std::size_t size, Clock::time_point at);
    // Whether the sender's thread runs with real-time priority.
    bool RealTime() const { return realTime_; }

  private:
    struct Message {
        Clock::time_point at;
        std::array<unsigned char, 3> bytes{};
        std::size_t size = 0;
    };
    void Run();

    SendFn send_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Message> queue_;  // in the order handed over; times never decrease
    Clock::time_point last_{};
    bool stop_ = false;
    bool realTime_ = false;
    std::thread thread_;
};

}  // namespace platform
