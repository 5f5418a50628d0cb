/*
 * Reads up to a given number of bytes from the start of a file, and saves bytes through QSaveFile,
 * which replaces the target only on commit. Both functions return false with Qt's reason in error.
 */
#include "trainer/app/FileBytes.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

bool ReadFileStart(const std::string& path, size_t maxBytes, std::string& bytes,
                   std::string& error) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString().toStdString();
        return false;
    }
    const QByteArray data = file.read(static_cast<qint64>(maxBytes));
    // An empty result can mean an empty file or a failed read; only error() tells them apart.
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString().toStdString();
        return false;
    }
    bytes.assign(data.constData(), static_cast<size_t>(data.size()));
    return true;
}

bool SaveFileSafely(const std::string& path, std::string_view bytes, std::string& error) {
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString().toStdString();
        return false;
    }
    const qint64 size = static_cast<qint64>(bytes.size());
    // A short write counts as a failure too.
    if (file.write(bytes.data(), size) != size || !file.commit()) {
        error = file.errorString().toStdString();
        file.cancelWriting();
        return false;
    }
    return true;
}
