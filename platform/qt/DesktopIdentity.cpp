// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/DesktopIdentity.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

namespace platform {

// Gives Qt one UTF-8 id as both the desktop file name and the application name.
void SetDesktopIdentity(const char* id) {
    const QString name = QString::fromUtf8(id);
    QGuiApplication::setDesktopFileName(name);
    QCoreApplication::setApplicationName(name);
}

}  // namespace platform
