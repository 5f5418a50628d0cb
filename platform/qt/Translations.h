// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Qt's own texts (file dialogs, standard buttons, context menus) in simplified
// Chinese. The windows are Chinese in every locale, so Qt's parts must be too.
#include <QString>

namespace platform {

// Qt's installed translations folder.
QString QtTranslationsFolder();

// Loads "qtbase_zh_CN" from the folder and installs it into the running
// application; returns whether it did. A missing or unreadable file leaves
// Qt's English texts: no message, no error.
bool InstallQtChineseTranslations(const QString& folder = QtTranslationsFolder());

}  // namespace platform
