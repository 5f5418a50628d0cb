// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a program's window logic asks of its real window: window timers by id,
// the edit text transfer, and the owner for modal boxes. The Qt window
// implements it; tests use a recording fake, so the logic runs without a screen.
#include <string>

class QWidget;

namespace platform {

class WindowHost {
public:
    virtual ~WindowHost() = default;
    // Sets (or restarts) timer id; each tick calls the logic's OnTimer(id).
    virtual bool SetTimer(unsigned id, unsigned periodMs) = 0;
    // Kills timer id; false when it was not set.
    virtual bool KillTimer(unsigned id) = 0;
    // The edit box's text as UTF-8, lines ended by LF.
    virtual std::string TakeEditText() = 0;
    // Puts text (UTF-8) into the edit box.
    virtual void ShowEditText(const std::string& text) = 0;
    // The window that owns message boxes and file dialogs (null in tests).
    virtual QWidget* Owner() = 0;
};

}  // namespace platform
