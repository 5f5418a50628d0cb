// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A window for window logic under test: it holds the edit text, records every
// timer call with the clock time, and says when each set timer ticks next
// (its period after it was set, then every period), so a test can deliver
// ticks in virtual time exactly as a window timer would.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/WindowHost.h"

namespace platform {

struct RecordedTimerCall {
    int32_t timeMs = 0;
    bool set = false;  // SetTimer, else KillTimer
    unsigned id = 0;
    unsigned periodMs = 0;
};

class FakeWindowHost final : public WindowHost {
  public:
    // What the user typed: the text the next TakeEditText returns.
    void SetEditText(std::string text) { editText_ = std::move(text); }
    const std::string& EditText() const { return editText_; }
    int ShowCount() const { return showCount_; }

    bool IsTimerSet(unsigned id) const { return timers_.count(id) != 0; }
    // Clock time of the timer's next tick; nothing when it is not set.
    std::optional<int32_t> NextTick(unsigned id) const;
    // A tick of the timer is being delivered: the next one is a period later.
    void TickDelivered(unsigned id);
    std::vector<RecordedTimerCall> TimerCalls() const { return timerCalls_; }
    void ClearRecords() { timerCalls_.clear(); }

    bool SetTimer(unsigned id, unsigned periodMs) override;
    bool KillTimer(unsigned id) override;
    std::string TakeEditText() override { return editText_; }
    void ShowEditText(const std::string& text) override;
    QWidget* Owner() override { return nullptr; }

  private:
    struct Timer {
        unsigned periodMs = 0;
        int32_t nextTickMs = 0;
    };

    std::string editText_;
    int showCount_ = 0;
    std::map<unsigned, Timer> timers_;
    std::vector<RecordedTimerCall> timerCalls_;
};

}  // namespace platform
