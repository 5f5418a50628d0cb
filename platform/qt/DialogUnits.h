// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog units → pixels. The windows were designed in a font whose Latin letters
// are half an em wide and whose line is one em tall, so the base units come from
// the em: horizontal em/2, vertical em. Chinese text, one em per character in
// every CJK font, then keeps its designed width whatever font stands in.
#include <QFont>
#include <QRect>

class QLabel;

namespace platform {

struct DialogBaseUnits {
    int width = 0;   // average character width in pixels (half the em)
    int height = 0;  // character height in pixels (the em)
};

// From the font's size in pixels (its em); an odd em rounds the half up.
DialogBaseUnits BaseUnitsForEm(int emPixels);
DialogBaseUnits BaseUnitsFor(const QFont& font);

// x·w/4 and y·h/8, rounded to the nearest pixel as dialog templates are.
int DuToPixelsX(const DialogBaseUnits& units, int x);
int DuToPixelsY(const DialogBaseUnits& units, int y);
QRect DuToPixels(const DialogBaseUnits& units, int x, int y, int width, int height);

// The designed font when a dialog `widthDu` units wide fits `availableWidth`
// pixels; otherwise the same font at the largest pixel size that fits.
QFont FontFittingWidth(const QFont& designed, int widthDu, int availableWidth);

// A label whose rectangle is shorter than the font's line (one em, say) would
// lose the lower part of its glyphs if drawn from the top of the line box: draw
// it from the top of the em box instead, so the ink lies inside the rectangle.
// Call after the label has its font and geometry; taller labels are left as they are.
void FitLabelInkToEmBox(QLabel* label);

}  // namespace platform
