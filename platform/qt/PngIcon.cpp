// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/PngIcon.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

namespace platform {

QIcon PngIcon(const QString& pathPattern, std::initializer_list<int> sizes) {
    QIcon icon;
    for (int size : sizes) {
        QFile file(pathPattern.arg(size));
        if (!file.open(QIODevice::ReadOnly)) continue;
        QImageReader reader(&file, "png");
        // With the format given and detection off, the reader takes the built-in PNG
        // handler without asking the plugins.
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace platform
