// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/DialogUnits.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <algorithm>
#include <cmath>

namespace platform {
namespace {

int MulDivRounded(int value, int mul, int div) {
    long long p = static_cast<long long>(value) * mul;
    long long half = div / 2;
    return static_cast<int>(p >= 0 ? (p + half) / div : (p - half) / div);
}

// Below this a dialog is unreadable anyway; the window then overflows instead.
constexpr int kSmallestFittedEm = 8;

}  // namespace

DialogBaseUnits BaseUnitsForEm(int emPixels) { return {(emPixels + 1) / 2, emPixels}; }

DialogBaseUnits BaseUnitsFor(const QFont& font) {
    return BaseUnitsForEm(QFontInfo(font).pixelSize());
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

QFont FontFittingWidth(const QFont& designed, int widthDu, int availableWidth) {
    const int designedEm = QFontInfo(designed).pixelSize();
    if (DuToPixelsX(BaseUnitsForEm(designedEm), widthDu) <= availableWidth) return designed;
    int em = designedEm - 1;
    while (em > kSmallestFittedEm && DuToPixelsX(BaseUnitsForEm(em), widthDu) > availableWidth)
        --em;
    QFont fitted = designed;
    fitted.setPixelSize(em);
    return fitted;
}

void FitLabelInkToEmBox(QLabel* label) {
    const QFontMetricsF metrics(label->font());
    if (label->height() >= metrics.height()) {
        label->setContentsMargins(0, 0, 0, 0);
        return;
    }
    // The em box of a CJK font is centred on its ideographs' ink; its top lies
    // half an em above that centre. Draw the line box that much higher.
    const QRectF ink = metrics.tightBoundingRect(QStringLiteral("国"));
    const double em = QFontInfo(label->font()).pixelSize();
    const double emTopBelowLineTop = metrics.ascent() + ink.center().y() - em / 2;
    const int shift = std::max(0, static_cast<int>(std::lround(emTopBelowLineTop)));
    // A negative margin would otherwise be raised to the (zero) safe-area margin.
    label->setAttribute(Qt::WA_ContentsMarginsRespectsSafeArea, false);
    label->setContentsMargins(0, -shift, 0, 0);
}

}  // namespace platform
