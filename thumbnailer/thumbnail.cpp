#include "thumbnailer/thumbnail.h"

#include "common/pending_file.h"
#include "imageio/load.h"
#include "imagelib/imagelib.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageWriter>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace thumbnail {

namespace {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

QImage decode_wsq(const QByteArray &bytes, std::string &error) {
    unsigned char *gray = nullptr;
    char *comment = nullptr;
    int width = 0, height = 0, ppi = 0;
    const int status = wsq_stream_decode(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                         static_cast<int>(bytes.size()), &gray, &width, &height, &ppi, &comment);
    std::unique_ptr<unsigned char, FreeDeleter> owned_gray(gray);
    std::unique_ptr<char, FreeDeleter> owned_comment(comment);
    if (status != 1 || gray == nullptr || width <= 0 || height <= 0) {
        error = "not a readable WSQ image (decoder status " + std::to_string(status) + ")";
        return QImage();
    }
    QImage image(width, height, QImage::Format_Grayscale8);
    if (image.isNull()) {
        error = "not enough memory for the image";
        return image;
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), gray + static_cast<std::size_t>(y) * width, static_cast<std::size_t>(width));
    return image;
}

std::string load_error(const imageio::LoadResult &r) {
    switch (r.status) {
    case imageio::LoadStatus::ReaderFailed: return "cannot read the image: " + r.reader_message.toStdString();
    case imageio::LoadStatus::SideFileMissing: return "side file " + r.side_file_path + " not found";
    case imageio::LoadStatus::SideFileBad: return "side file " + r.side_file_path + " does not hold three numbers";
    case imageio::LoadStatus::LibraryFailed:
        return "cannot read the image (library status " + std::to_string(r.library_status) + ")";
    default: return "the file holds no image this program reads";
    }
}

}  // namespace

bool looks_like_wsq(const unsigned char *bytes, std::size_t length) {
    return length >= 4 && bytes[0] == 0xFF && bytes[1] == 0xA0 && bytes[2] == 0xFF && bytes[3] >= 0xA2 &&
           bytes[3] <= 0xA8;
}

QImage load(const QString &path, std::string &error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot open: " + file.errorString().toStdString();
        return QImage();
    }
    const QByteArray head = file.peek(4);
    if (looks_like_wsq(reinterpret_cast<const unsigned char *>(head.constData()), static_cast<std::size_t>(head.size()))) {
        if (file.size() > INT_MAX) {
            error = "file too large";
            return QImage();
        }
        const QByteArray bytes = file.readAll();
        if (bytes.size() != file.size()) {
            error = "cannot read: " + file.errorString().toStdString();
            return QImage();
        }
        return decode_wsq(bytes, error);
    }
    file.close();

    imageio::LoadResult r = imageio::load_image(path);
    if (!r.ok()) {
        error = load_error(r);
        return QImage();
    }
    return std::move(r.image);
}

QImage fit(const QImage &image, int size) {
    QImage out = image;
    if (image.width() > size || image.height() > size)
        out = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (out.format() != QImage::Format_Grayscale8 && !out.hasAlphaChannel() && out.allGray())
        out = out.convertToFormat(QImage::Format_Grayscale8);
    return out;
}

bool write_png(const QImage &image, const std::string &path, std::string &error) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        error = "cannot encode the PNG: " + writer.errorString().toStdString();
        return false;
    }
    common::PendingFile out(path, ".png");
    if (!out.created()) {
        error = std::string("cannot create the output: ") + std::strerror(out.error());
        return false;
    }
    if (out.write_all(bytes.constData(), static_cast<std::size_t>(bytes.size())) != static_cast<std::size_t>(bytes.size()) ||
        !out.commit()) {
        error = std::string("cannot write the output: ") + std::strerror(out.error());
        return false;
    }
    return true;
}

}  // namespace thumbnail
