// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A thread that closes an output once it has been idle long enough and opens it again when
// something is to be played, so an idle program costs nothing and keeps no stream open at the
// sound server. It looks every 100 ms while the output is open and sleeps while it is closed.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class IdleKeeper final {
  public:
    struct Hooks {
        std::function<bool()> suspended;  // whether the output is closed for idleness now
        std::function<bool()> idle;       // whether it has been silent long enough
        std::function<void()> suspend;    // closes it (may find it is not idle after all)
        std::function<void()> resume;     // opens it again
    };

    IdleKeeper() = default;
    ~IdleKeeper() { Stop(); }
    IdleKeeper(const IdleKeeper&) = delete;
    IdleKeeper& operator=(const IdleKeeper&) = delete;

    void Start(Hooks hooks);
    void Stop();
    // Something is to be played: a closed output opens again.
    void Wake();

  private:
    void Keep();

    Hooks hooks_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool wakeRequested_ = false;
};

}  // namespace platform
