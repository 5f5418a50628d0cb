// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A window's icon from PNG files of its sizes, read with Qt's own PNG reader: letting
// QIcon guess each file's format would load and ask every image-format plugin first
// (GIF, ICO, JPEG and their libraries), at the start of a program that reads no other image.
#include <QIcon>
#include <QString>
#include <initializer_list>

namespace platform {

// pathPattern holds "%1", replaced by each size in turn. A file that cannot be read is
// left out, as QIcon::addFile leaves it out.
QIcon PngIcon(const QString& pathPattern, std::initializer_list<int> sizes);

}  // namespace platform
