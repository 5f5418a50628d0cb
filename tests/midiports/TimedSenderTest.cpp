// SPDX-License-Identifier: GPL-3.0-or-later
// The sender that times messages for ports which deliver what they are given at once:
// nothing goes before its time, nothing overtakes a message handed over earlier, and
// nothing waiting is dropped when it stops.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/midi/TimedSender.h"

namespace {

using platform::TimedSender;
using namespace std::chrono_literals;

struct Delivered {
    unsigned char status = 0;
    TimedSender::Clock::time_point at;
};

class Sink {
  public:
    TimedSender::SendFn Fn() {
        return [this](const unsigned char* bytes, std::size_t) {
            std::lock_guard<std::mutex> lock(mutex_);
            delivered_.push_back({bytes[0], TimedSender::Clock::now()});
        };
    }
    std::vector<Delivered> Got() {
        std::lock_guard<std::mutex> lock(mutex_);
        return delivered_;
    }

  private:
    std::mutex mutex_;
    std::vector<Delivered> delivered_;
};

TEST(TimedSender, SendsInTheOrderHandedOverAndNeverBeforeTheTime) {
    Sink sink;
    const auto t0 = TimedSender::Clock::now();
    // The second is due before the first but was handed over after it: it waits for it.
    const struct {
        unsigned char status;
        std::chrono::milliseconds at;
        std::chrono::milliseconds notBefore;
    } cases[] = {{0x90, 30ms, 30ms}, {0x80, 10ms, 30ms}, {0xB0, 45ms, 45ms}, {0xC0, -5ms, 45ms}};
    {
        TimedSender sender{sink.Fn()};
        for (const auto& c : cases) {
            const unsigned char bytes[] = {c.status, 60, 100};
            sender.SendAt(bytes, 3, t0 + c.at);
        }
    }  // stopping sends what still waits
    const std::vector<Delivered> got = sink.Got();
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].status, cases[i].status) << i;
        EXPECT_GE(got[i].at - t0, cases[i].notBefore) << i;
    }
}

TEST(TimedSender, AMessageWhoseTimeHasPassedGoesAtOnce) {
    Sink sink;
    TimedSender sender{sink.Fn()};
    const unsigned char bytes[] = {0x90, 60, 100};
    sender.SendAt(bytes, 3, TimedSender::Clock::now() - 1s);
    const auto limit = TimedSender::Clock::now() + 5s;
    while (sink.Got().empty() && TimedSender::Clock::now() < limit) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(sink.Got().size(), 1u);
}

}  // namespace
