// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/WindowTimers.h"

#include <QTimer>

namespace platform {

WindowTimers::WindowTimers(std::function<void(unsigned)> onTick, QObject* parent)
    : QObject(parent), onTick_(std::move(onTick)) {}

bool WindowTimers::Set(unsigned id, unsigned periodMs) {
    // A new id gets a null entry, and the reference stores its timer straight into the map. Timers
    // are kept after Kill and reused, so each is connected once and ticks once per period.
    QTimer*& timer = timers_[id];
    if (!timer) {
        timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this, id] { onTick_(id); });
    }
    timer->start(static_cast<int>(periodMs));
    return true;
}

bool WindowTimers::Kill(unsigned id) {
    auto it = timers_.find(id);
    // Killed timers stay in the map, so being found is not enough: isActive decides.
    if (it == timers_.end() || !it->second->isActive()) return false;
    it->second->stop();
    return true;
}

bool WindowTimers::IsSet(unsigned id) const {
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

}  // namespace platform
