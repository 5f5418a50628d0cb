// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdlib>

namespace platform {

void PreferChineseSystemLocale() {
    const char* all = std::getenv("LC_ALL");
    if (all && *all) return;
    setenv("LC_MESSAGES", "zh_CN.UTF-8", 1);
    setenv("LC_TIME", "zh_CN.UTF-8", 1);
}

QString QtTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool InstallQtChineseTranslations(const QString& folder) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    // Owned by the application, so it lives exactly as long as the texts it serves.
    auto* translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    // The file dialog's sizes ("217 字节") and file types ("纯文本文档") follow the default
    // locale, not the translation.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    return true;
}

}  // namespace platform
