// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/Fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace platform {

// Maps Chinese font family names to the installed Noto CJK families, serif first, and builds
// dialog fonts by family name, which Qt then resolves through that mapping.
void InstallChineseFontSubstitutions() {
    QStringList preferred;
    for (const char* family : {"Noto Serif CJK SC", "Noto Sans CJK SC"}) {
        if (QFontDatabase::hasFamily(QString::fromUtf8(family))) preferred << QString::fromUtf8(family);
    }
    // With neither family installed, the aliases still get a named substitute rather than an empty
    // list.
    if (preferred.isEmpty()) preferred << QStringLiteral("Noto Sans CJK SC");
    for (const char* alias : {"宋体", "SimSun", "新宋体"}) {
        QFont::insertSubstitutions(QString::fromUtf8(alias), preferred);
    }
}

QFont DialogFont(int pointSize) {
    QFont font(QString::fromUtf8(kDialogFontFamily), pointSize);
    font.setWeight(QFont::Normal);
    // Prefer simplified-Chinese shapes in fallback too.
    font.setStyleHint(QFont::Serif);
    return font;
}

}  // namespace platform
