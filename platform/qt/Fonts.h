// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The windows name the dialog font "宋体", which no Linux machine has: map it to
// an installed simplified-Chinese font so Han characters get simplified glyphs
// whatever the locale.
#include <QFont>

namespace platform {

inline constexpr const char* kDialogFontFamily = "宋体";

// Reads the system's font configuration (fontconfig's files and caches) on a worker thread,
// so that it overlaps the making of the QApplication instead of coming after it. Call before
// the QApplication is made; InstallChineseFontSubstitutions waits for it.
void StartReadingFontConfiguration();

// Call once after the QApplication exists.
void InstallChineseFontSubstitutions();

// The dialog font at the given point size (weight normal).
QFont DialogFont(int pointSize);

}  // namespace platform
