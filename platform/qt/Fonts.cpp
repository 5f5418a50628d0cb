// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/Fonts.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QStringList>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// The reading StartReadingFontConfiguration began, until the first font look-up waits for it.
struct ConfigurationReading {
    std::mutex mutex;
    std::thread worker;
    ~ConfigurationReading() {
        if (worker.joinable()) worker.join();
    }
};

ConfigurationReading& Reading() {
    static ConfigurationReading reading;
    return reading;
}

void WaitForFontConfiguration() {
    ConfigurationReading& reading = Reading();
    std::lock_guard<std::mutex> lock(reading.mutex);
    if (reading.worker.joinable()) reading.worker.join();
}

}  // namespace

void StartReadingFontConfiguration() {
    ConfigurationReading& reading = Reading();
    std::lock_guard<std::mutex> lock(reading.mutex);
    if (reading.worker.joinable()) return;
    // Qt's font database takes fontconfig's current configuration, which this makes current.
    reading.worker = std::thread([] { FcInit(); });
}

void InstallChineseFontSubstitutions() {
    WaitForFontConfiguration();
    QStringList preferred;
    for (const char* family : {"Noto Serif CJK SC", "Noto Sans CJK SC"}) {
        if (QFontDatabase::hasFamily(QString::fromUtf8(family))) preferred << QString::fromUtf8(family);
    }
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
