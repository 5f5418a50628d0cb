// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small kernel services over the standard library: an auto-reset event, a
// critical section and a joinable worker thread.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// Auto-reset event: Set wakes exactly one Wait (or the next one); created non-signalled.
class AutoResetEvent {
public:
    void Set() {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
        cv_.notify_one();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return signalled_; });
        signalled_ = false;
    }
    // Takes the signal if it is set, without waiting; true if it was.
    bool TryWait() {
        std::lock_guard<std::mutex> lock(mutex_);
        bool was = signalled_;
        signalled_ = false;
        return was;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

class CriticalSection {
public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

class WorkerThread {
public:
    WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread() { Join(); }

    // Starts the procedure; returns false if the thread could not be created.
    bool Start(std::function<unsigned()> procedure);
    // Waits, without time-out, until the thread has ended.
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    bool Running() const { return thread_.joinable(); }

private:
    std::thread thread_;
};

// Gives the calling thread real-time (first-in, first-out) priority `priority` where the
// system allows it; a process it starts does not inherit it. False when not allowed.
bool MakeThisThreadRealTime(int priority);

// For tests: the next count WorkerThread::Start calls fail as if the system had
// no thread to give, so the callers' recovery can be exercised.
void FailNextWorkerStarts(int count);

}  // namespace platform
