// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog units → pixels, from the dialog font's average character width and
// height, so that windows keep their designed proportions with any font.
#include <QFont>
#include <QRect>

namespace platform {

struct DialogBaseUnits {
    int width = 0;   // average character width in pixels
    int height = 0;  // character height in pixels
};

DialogBaseUnits BaseUnitsFor(const QFont& font);

// x·w/4 and y·h/8, rounded to the nearest pixel as dialog templates are.
int DuToPixelsX(const DialogBaseUnits& units, int x);
int DuToPixelsY(const DialogBaseUnits& units, int y);
QRect DuToPixels(const DialogBaseUnits& units, int x, int y, int width, int height);

}  // namespace platform
