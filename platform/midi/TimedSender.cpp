// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/TimedSender.h"

#include <algorithm>
#include <utility>

#include "platform/Kernel.h"

namespace platform {

// One worker thread sleeps until the front message of a mutex-guarded queue is due and passes it
// to the callback; SendAt fills the queue, and destruction drains it before joining. Construction
// waits until the worker has stored realTime_, which is not written again.
TimedSender::TimedSender(SendFn send) : send_{std::move(send)} {
    std::mutex started;
    std::condition_variable ready;
    bool up = false;
    thread_ = std::thread([&, this] {
        const bool rt = MakeThisThreadRealTime(20);
        {
            std::lock_guard<std::mutex> lock(started);
            realTime_ = rt;
            up = true;
        }
        ready.notify_all();
        Run();
    });
    std::unique_lock<std::mutex> lock(started);
    ready.wait(lock, [&] { return up; });
}

TimedSender::~TimedSender() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so the worker cannot miss it between testing its condition and going
        // to sleep.
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void TimedSender::SendAt(const unsigned char* bytes, std::size_t size, Clock::time_point at) {
    Message m;
    m.size = std::min<std::size_t>(size, m.bytes.size());
    std::copy(bytes, bytes + m.size, m.bytes.begin());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Never before a message handed over earlier.
        m.at = std::max(at, last_);
        // Keeps the queue in time order, so Run need only check the front: after a message for 10
        // ms, one asked for 7 ms also gets 10 ms.
        last_ = m.at;
        queue_.push_back(m);
    }
    changed_.notify_all();
}

void TimedSender::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            if (stop_) return;
            changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            continue;
        }
        const Clock::time_point at = queue_.front().at;
        if (Clock::now() < at) {
            // Woken early by a new message or by stopping: look again. Stopping still sends
            // what is queued, at its time.
            changed_.wait_until(lock, at);
            continue;
        }
        const Message m = queue_.front();
        queue_.pop_front();
        // Unlocked during the callback, so a slow port does not hold up SendAt.
        lock.unlock();
        send_(m.bytes.data(), m.size);
        lock.lock();
    }
}

}  // namespace platform
