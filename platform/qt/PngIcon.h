// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A window's icon from PNG files of its sizes, read with Qt's own PNG reader: letting
// QIcon guess each file's format would load and ask every image-format plugin first
// (GIF, ICO, JPEG and their libraries), at the start of a program that reads no other image.
#include <QIcon>
#include <QString>
#include <initializer_list>

namespace platform {

// The sizes each program's icon comes in (its files and the packages' hicolor folders).
inline constexpr std::initializer_list<int> kProgramIconSizes{16, 24, 32, 48, 64, 128, 256};

// pathPattern holds "%1", replaced by each size in turn. A file that cannot be read is
// left out, as QIcon::addFile leaves it out.
QIcon PngIcon(const QString& pathPattern, std::initializer_list<int> sizes);

// Decodes the same files on a worker thread, started before the QApplication is made so that
// the decoding overlaps Qt's start; the first PngIcon with this pattern and these sizes waits
// for the images and takes them instead of decoding the files itself. The worker decodes with
// libpng itself: Qt's image reader asks the application's plugin paths, which must not be
// looked at while the application object is being made.
void StartDecodingPngIcon(const QString& pathPattern, std::initializer_list<int> sizes);

// One PNG file's bytes as StartDecodingPngIcon's worker decodes them: 8-bit ARGB32, not
// premultiplied; a null image when they are no PNG.
QImage DecodePngAhead(const QByteArray& bytes);

}  // namespace platform
