/*
 * Builds the two kinds of document, with and without the file's facts, moving the picture in and
 * leaving other fields at their defaults.
 */
#include "app/image_document.h"

#include <utility>

namespace lorimel {

ImageDocument document_from_file(QImage picture, const QString &fileName, imageio::FileKind kind,
                                 const imageio::library::FileFacts &facts) {
    ImageDocument document;
    document.picture = std::move(picture);
    document.fileName = fileName;
    document.kind = kind;
    document.facts = facts;
    return document;
}

// `pasted` stays false here and `kind` stays Library.
ImageDocument document_without_facts(QImage picture, const QString &fileName) {
    ImageDocument document;
    document.picture = std::move(picture);
    document.fileName = fileName;
    return document;
}

}  // namespace lorimel
