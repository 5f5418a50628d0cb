// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Qt's own texts (file dialogs, standard buttons, context menus) in simplified
// Chinese. The windows are Chinese in every locale, so Qt's parts must be too.
#include <QString>

namespace platform {

// Qt's installed translations folder.
QString QtTranslationsFolder();

// Loads "qtbase_zh_CN" from the folder and installs it into the running
// application, and makes simplified Chinese the default locale (sizes and file
// types in the file dialogs); returns whether it did. A missing or unreadable
// file leaves Qt's English texts: no message, no error.
bool InstallQtChineseTranslations(const QString& folder = QtTranslationsFolder());

// The file dialogs' sizes ("217 字节") and dates follow Qt's *system* locale, which Qt reads
// from the environment: the messages and time categories are set to simplified Chinese
// (the character type and numbers stay as the user has them). Call before the application
// object exists. A locale the user forced with LC_ALL is left alone.
void PreferChineseSystemLocale();

}  // namespace platform
