// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Window timers by id: setting an id that is set restarts it, killing an unset
// id does nothing; each tick calls the window's handler with the id.
#include <QObject>
#include <functional>
#include <map>

class QTimer;

namespace platform {

class WindowTimers final : public QObject {
public:
    explicit WindowTimers(std::function<void(unsigned)> onTick, QObject* parent = nullptr);
    bool Set(unsigned id, unsigned periodMs);
    bool Kill(unsigned id);
    bool IsSet(unsigned id) const;

private:
    std::function<void(unsigned)> onTick_;
    std::map<unsigned, QTimer*> timers_;
};

}  // namespace platform
