// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ordinary screens the windows must fit, each less a 40-pixel desktop panel.
#include <QRect>
#include <array>
#include <ostream>

namespace screens {

struct ScreenCase {
    const char* name;
    QRect available;  // the screen less its panel
};

inline constexpr int kPanelHeight = 40;
// A window manager's title bar above the client area.
inline constexpr int kTitleBarAllowance = 32;

inline const std::array<ScreenCase, 3>& CommonScreens() {
    static const std::array<ScreenCase, 3> cases{{
        {"1280x720", QRect(0, 0, 1280, 720 - kPanelHeight)},
        {"1366x768", QRect(0, 0, 1366, 768 - kPanelHeight)},
        {"1920x1080", QRect(0, 0, 1920, 1080 - kPanelHeight)},
    }};
    return cases;
}

inline void PrintTo(const ScreenCase& screen, std::ostream* out) { *out << screen.name; }

// The client area a window may use on that screen.
inline QRect ClientArea(const ScreenCase& screen) {
    return QRect(0, 0, screen.available.width(), screen.available.height() - kTitleBarAllowance);
}

}  // namespace screens
