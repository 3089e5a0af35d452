/*
 * Turns a picture file into a thumbnail in three steps: load decodes, fit shrinks and write_png
 * stores the result. load picks the decoder from the leading bytes, testing for WSQ first and for
 * a transaction second, and leaves whatever matches neither to the general image loader. The steps
 * share no object state, but write_png changes a process-wide Qt setting. Failure shows as a null
 * image or false, with the reason in error.
 */
#include "thumbnailer/thumbnail.h"

#include "common/pending_file.h"
#include "imageio/load.h"
#include "imageio/preview.h"
#include "imageio/shrink.h"
#include "imageio/transaction.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QImageWriter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace thumbnail {

namespace {

// The low bands of a large print are all a thumbnail needs: its cost stays
// a fraction of the full decode whatever size the frame header states.
QImage decode_wsq(const QByteArray &bytes, int size, std::string &error) {
    imageio::PreviewResult r = imageio::wsq_preview(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                                    static_cast<std::size_t>(bytes.size()), size);
    if (!r.ok()) {
        // library_status is reported only for LibraryFailed; the other failures are described by
        // reason.
        error = r.status == imageio::LoadStatus::LibraryFailed
                    ? "not a readable WSQ image (decoder status " + std::to_string(r.library_status) + ")"
                    : r.reason.toStdString();
        return QImage();
    }
    return std::move(r.image);
}

// A transaction shows its first friction-ridge image that decodes (finger,
// palm, latent), else its first image of any kind that does.
QImage transaction_picture(const QString &path, std::string &error) {
    const imageio::TransactionFile file = imageio::open_transaction(path.toStdString());
    if (!file.readable()) {
        error = file.failure();
        return QImage();
    }
    auto friction_ridge = [](int type) { return (type >= 3 && type <= 6) || (type >= 13 && type <= 15); };
    // The first pass takes only the friction-ridge types, the second only the rest, so no record
    // is decoded twice. With records of types 10 and 14 in that order, 14 is tried first and 10
    // only if 14 fails.
    for (const bool ridges_only : {true, false}) {
        for (const nist::Record &r : file.walk.records) {
            if (friction_ridge(r.type) != ridges_only) continue;
            imageio::RecordPicture p = imageio::decode_record(file, r);
            if (p.ok()) return p.image;
            // Keeps the first failure of a record that describes an image, provided error came in
            // empty. A later record may still decode, so text in error does not mean failure: test
            // the returned image for null.
            if (error.empty() && p.description.image) error = "record " + std::to_string(r.position) + ": " + p.reason;
        }
    }
    if (error.empty()) error = "the transaction holds no image";
    return QImage();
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

bool looks_like_wsq(const unsigned char *bytes, std::size_t length) { return imageio::looks_like_wsq(bytes, length); }

QImage load(const QString &path, int size, std::string &error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot open: " + file.errorString().toStdString();
        return QImage();
    }
    // peek does not move the read position, so readAll below still starts at byte 0. A file
    // shorter than four bytes gives a shorter head, whose real size is passed on.
    const QByteArray head = file.peek(4);
    if (looks_like_wsq(reinterpret_cast<const unsigned char *>(head.constData()), static_cast<std::size_t>(head.size()))) {
        if (file.size() > INT_MAX) {
            error = "file too large";
            return QImage();
        }
        const QByteArray bytes = file.readAll();
        // readAll has no failure result of its own; a byte count that differs from the file size
        // reveals a read that stopped early.
        if (bytes.size() != file.size()) {
            error = "cannot read: " + file.errorString().toStdString();
            return QImage();
        }
        return decode_wsq(bytes, size, error);
    }
    const QByteArray start = file.peek(24);
    file.close();
    if (nist::looks_like_transaction(
            std::span(reinterpret_cast<const std::uint8_t *>(start.constData()), static_cast<std::size_t>(start.size()))))
        return transaction_picture(path, error);

    // size plays no part here: the picture comes back as decoded, and shrinking it is left to fit.
    imageio::LoadResult r = imageio::load_image(path);
    if (!r.ok()) {
        error = load_error(r);
        return QImage();
    }
    return std::move(r.image);
}

QImage fit(const QImage &image, int size) { return imageio::shrink_to_fit(image, size); }

bool write_png(const QImage &image, const std::string &path, std::string &error) {
    // Encoding into memory first means an encoder failure returns before any output file is
    // created. The empty library path list set below stays in force for the whole process, so
    // later plugin lookups are affected too.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Qt's own PNG writer: looking for a plugin first would load every
    // picture-format plugin there is, for nothing (no plugin writes PNG).
    QCoreApplication::setLibraryPaths({});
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
    // The order matters: a short write skips commit, so incomplete data is never put in place
    // under path.
    if (out.write_all(bytes.constData(), static_cast<std::size_t>(bytes.size())) != static_cast<std::size_t>(bytes.size()) ||
        !out.commit()) {
        error = std::string("cannot write the output: ") + std::strerror(out.error());
        return false;
    }
    return true;
}

}  // namespace thumbnail
