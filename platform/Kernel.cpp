// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Kernel.h"

#include <atomic>
#include <system_error>

namespace platform {

namespace {
// Runs a procedure on a joinable thread and reports failure as false, with a process-wide count of
// starts to refuse.
std::atomic<int> g_failingStarts{0};
}

void FailNextWorkerStarts(int count) { g_failingStarts.store(count); }

bool WorkerThread::Start(std::function<unsigned()> procedure) {
    Join();
    for (int left = g_failingStarts.load(); left > 0;) {
        // On failure the exchange reloads left, so concurrent starts never use up the same
        // refusal.
        if (g_failingStarts.compare_exchange_weak(left, left - 1)) return false;
    }
    try {
        thread_ = std::thread([p = std::move(procedure)] { p(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace platform
