// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Kernel.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>

namespace platform {

namespace {
std::atomic<int> g_failingStarts{0};
}

void FailNextWorkerStarts(int count) { g_failingStarts.store(count); }

bool WorkerThread::Start(std::function<unsigned()> procedure) {
    // Assigning to a std::thread that is still joinable terminates the program, so the previous
    // run is waited for first.
    Join();
    for (int left = g_failingStarts.load(); left > 0;) {
        // A lost exchange reloads left, so concurrent starts each use up one failure and the count
        // is not taken below zero.
        if (g_failingStarts.compare_exchange_weak(left, left - 1)) return false;
    }
    try {
        thread_ = std::thread([p = std::move(procedure)] { p(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool MakeThisThreadRealTime(int priority) {
    sched_param param{};
    // Out-of-range priorities would be refused; with Linux's 1 to 99, 0 becomes 1 and 200 becomes
    // 99.
    param.sched_priority = std::clamp(priority, sched_get_priority_min(SCHED_FIFO),
                                      sched_get_priority_max(SCHED_FIFO));
    return pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

}  // namespace platform
