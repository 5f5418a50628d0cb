// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/DialogUnits.h"

#include <QFontMetrics>

namespace platform {
namespace {

int MulDivRounded(int value, int mul, int div) {
    long long p = static_cast<long long>(value) * mul;
    long long half = div / 2;
    return static_cast<int>(p >= 0 ? (p + half) / div : (p - half) / div);
}

}  // namespace

DialogBaseUnits BaseUnitsFor(const QFont& font) {
    QFontMetrics metrics(font);
    // The average over the Latin letters, rounded, as dialog layouts measure it.
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    int total = metrics.horizontalAdvance(letters);
    return {(total / 26 + 1) / 2, metrics.height()};
}

int DuToPixelsX(const DialogBaseUnits& units, int x) { return MulDivRounded(x, units.width, 4); }
int DuToPixelsY(const DialogBaseUnits& units, int y) { return MulDivRounded(y, units.height, 8); }

QRect DuToPixels(const DialogBaseUnits& units, int x, int y, int width, int height) {
    int left = DuToPixelsX(units, x);
    int top = DuToPixelsY(units, y);
    int right = DuToPixelsX(units, x + width);
    int bottom = DuToPixelsY(units, y + height);
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace platform
