// What the Image page shows: the picture, the file it came from and what that
// file stated beside its pixels. Save and Copy take the document that is shown;
// nothing but an open, a paste or a page's "show this picture" replaces it, and
// a batch run never touches it.
#pragma once

#include "imageio/library_io.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace lorimel {

struct ImageDocument {
    QImage picture;
    // The file whose picture this is. After a paste: the file last shown, so
    // Save still suggests a name in the folder the user works in.
    QString fileName;
    imageio::FileKind kind = imageio::FileKind::Library;
    // Resolution, WSQ bitrate and comment as the file stated them; all empty
    // for a pasted picture.
    imageio::library::FileFacts facts;
    // What the file's content was when its name said otherwise ("WSQ" for a
    // WSQ file named .png); empty otherwise.
    QString contentName;
    // Pasted from the clipboard: `fileName` is only Save's suggestion.
    bool pasted = false;
    // A large WSQ file opened into a fitted view holds its picture rebuilt
    // from the wavelet's low bands, halved `reducedLevel` times, until
    // something needs the file's own pixels (TLorimelMainForm::
    // ensureFullPicture); `fullSize` is then the file's size.
    int reducedLevel = 0;
    QSize fullSize;

    bool empty() const { return picture.isNull() || picture.width() == 0 || picture.height() == 0; }
    bool reduced() const { return reducedLevel > 0; }
    // The file's picture size, whether or not its pixels are here yet.
    QSize size() const { return reduced() ? fullSize : picture.size(); }
};

// The document of a picture read from `fileName`.
ImageDocument document_from_file(QImage picture, const QString &fileName, imageio::FileKind kind,
                                 const imageio::library::FileFacts &facts);

// The document of a picture that did not come through the open path (a paste,
// the Type-8 page's decode): no facts; `fileName` is kept for Save's suggestion.
ImageDocument document_without_facts(QImage picture, const QString &fileName);

}  // namespace lorimel
