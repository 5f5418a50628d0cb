// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/PngIcon.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <png.h>

namespace platform {
namespace {

// The decoding StartDecodingPngIcon began, until a PngIcon for the same files takes it.
struct AheadDecoding {
    std::mutex mutex;
    std::thread worker;
    QString pattern;
    std::vector<int> sizes;
    std::vector<QImage> images;  // in the order of the sizes; null for a file not read
    ~AheadDecoding() {
        if (worker.joinable()) worker.join();
    }
};

AheadDecoding& Ahead() {
    static AheadDecoding ahead;
    return ahead;
}

// The images decoded ahead for these files, or nothing when none were started for them.
std::optional<std::vector<QImage>> TakeDecoded(const QString& pathPattern,
                                               const std::vector<int>& sizes) {
    AheadDecoding& ahead = Ahead();
    std::lock_guard<std::mutex> lock(ahead.mutex);
    if (!ahead.worker.joinable() || ahead.pattern != pathPattern || ahead.sizes != sizes) {
        return std::nullopt;
    }
    ahead.worker.join();
    return std::exchange(ahead.images, {});
}

}  // namespace

QIcon PngIcon(const QString& pathPattern, std::initializer_list<int> sizes) {
    QIcon icon;
    if (std::optional<std::vector<QImage>> images = TakeDecoded(pathPattern, std::vector<int>(sizes))) {
        for (const QImage& image : *images) {
            if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
        }
        return icon;
    }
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

QImage DecodePngAhead(const QByteArray& bytes) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.constData(), static_cast<size_t>(bytes.size()))) {
        return {};
    }
    // ARGB32 is 0xAARRGGBB in a 32-bit word: blue, green, red, alpha in memory here.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "BGRA bytes are ARGB32 on little-endian machines");
    png.format = PNG_FORMAT_BGRA;
    QImage image(static_cast<int>(png.width), static_cast<int>(png.height), QImage::Format_ARGB32);
    if (image.isNull() ||
        !png_image_finish_read(&png, nullptr, image.bits(), static_cast<png_int_32>(image.bytesPerLine()),
                               nullptr)) {
        png_image_free(&png);
        return {};
    }
    return image;
}

void StartDecodingPngIcon(const QString& pathPattern, std::initializer_list<int> sizes) {
    AheadDecoding& ahead = Ahead();
    std::lock_guard<std::mutex> lock(ahead.mutex);
    if (ahead.worker.joinable()) return;  // one icon ahead is all a program needs
    ahead.pattern = pathPattern;
    ahead.sizes.assign(sizes);
    ahead.worker = std::thread([&ahead, pattern = pathPattern, list = ahead.sizes] {
        std::vector<QImage> images;
        for (int size : list) {
            QFile file(pattern.arg(size));
            images.push_back(file.open(QIODevice::ReadOnly) ? DecodePngAhead(file.readAll()) : QImage());
        }
        ahead.images = std::move(images);  // read by the taker after the join
    });
}

}  // namespace platform
