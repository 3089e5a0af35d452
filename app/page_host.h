// What a page may ask of the window it lives in. Pages reach the window only
// through this interface, so a page's whole behaviour sits in its own files
// and no page depends on how the window is built.
#pragma once

#include "app/dialogs.h"

#include <QImage>
#include <QString>

#include <cstdint>

class QWidget;

namespace lorimel {

struct SaveChoices;

class PageHost {
public:
    virtual ~PageHost() = default;

    // The window, as the parent of dialogs and the owner of the cursor.
    virtual QWidget *hostWindow() = 0;
    virtual Dialogs &hostDialogs() = 0;
    // The information message of the window (OK, or OK and Cancel).
    virtual DialogResult hostMessage(const QString &text, DialogButtons buttons = DialogButtons::Ok) = 0;
    virtual void hostStatus(const QString &text) = 0;

    // Makes `picture` the shown picture, at original size on the Image page,
    // as the picture of `fileName` without any facts of that file; an empty
    // name keeps the name of the picture shown before.
    virtual void hostShowPicture(QImage picture, const QString &fileName) = 0;
    // Puts a picture into the image control only, leaving the shown document
    // (the one Save and Copy take) as it is.
    virtual void hostPreviewPicture(const QImage &picture) = 0;
    virtual void hostClearPicture() = 0;
    virtual bool hostPictureShown() const = 0;

    // The window's commands.
    virtual void hostOpenFile(const QString &fileName) = 0;
    virtual void hostSaveFile(const QString &fileName, int saveType) = 0;
    // The name the Type-8 page suggests: the file last chosen in the Open
    // dialog (or opened from outside until then) with `extension`.
    virtual QString hostDialogFileName(const QString &extension) const = 0;
    // Choices a save applies that pages set (Type-8 inversion).
    virtual SaveChoices &hostSaveChoices() = 0;

    virtual void hostHidePage(QWidget *page) = 0;
    // Key preview: window-level keys (arrows, O, S, ...) reach the window.
    virtual void hostSetKeyPreview(bool on) = 0;
    // A batch run is going on: the busy cursor over the window.
    virtual void hostSetBusy(bool busy) = 0;
    virtual void hostSetTitle(const QString &fileName) = 0;
    // Images above this many pixels are refused before decoding.
    virtual std::int64_t hostMaxPixels() const = 0;
};

// Key preview off for as long as a page's flow runs, on every way out.
class KeyPreviewOff {
public:
    explicit KeyPreviewOff(PageHost &host) : host_(host) { host_.hostSetKeyPreview(false); }
    ~KeyPreviewOff() { host_.hostSetKeyPreview(true); }
    KeyPreviewOff(const KeyPreviewOff &) = delete;
    KeyPreviewOff &operator=(const KeyPreviewOff &) = delete;

private:
    PageHost &host_;
};

}  // namespace lorimel
