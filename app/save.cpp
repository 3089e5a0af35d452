// Saving the current image: the Save command, the WSQ properties it asks for,
// and SaveFile, which hands the image to the save path lorimel-cli uses too.
#include "app/main_window.h"

#include "app/save_choices.h"
#include "app/wsq_properties.h"
#include "imageio/convert.h"
#include "imageio/load.h"
#include "imageio/save.h"
#include "imagelib/imagelib.h"

#include <QAction>
#include <QCheckBox>
#include <QEventLoop>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <exception>
#include <string>
#include <thread>

namespace lorimel {

namespace {

// Encodes on a helper thread while this one keeps painting the window (a WSQ
// encode of a large card takes a noticeable while); keys and clicks wait until
// the file is written. The WSQ values travel in the options.
// The image comes by value: the worker keeps its own reference even if
// something handled meanwhile replaces the window's image.
imageio::SaveResult save_keeping_window_alive(const QImage image, const QString path, int type,
                                              const imageio::SaveOptions options) {
    imageio::SaveResult result;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            result = imageio::save_image(image, path, type, options);
        } catch (const std::exception &e) {
            result = imageio::SaveResult{imageio::SaveError::Encoder, QString::fromLocal8Bit(e.what()), {}};
        } catch (...) {
            result = imageio::SaveResult{imageio::SaveError::Encoder, QStringLiteral("the encoder failed"), {}};
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    QGuiApplication::restoreOverrideCursor();
    return result;
}

}  // namespace

void TLorimelMainForm::connectSaving() {
    connect(MenuSaveImage, &QAction::triggered, this, [this] { SaveButtonClick(); });
    connect(SaveButton, &QPushButton::clicked, this, [this] { SaveButtonClick(); });
}

QString TLorimelMainForm::SuggestedSaveName(const QString &extension) const {
    return replace_extension(document_.fileName, extension);
}

QString TLorimelMainForm::hostDialogFileName(const QString &extension) const {
    return replace_extension(lastDialogFileName_, extension);
}

void TLorimelMainForm::SaveButtonClick() {
    keyPreview_ = false;
    int filterIndex = saveChoices_.filterIndex;
    // The file whose picture is on screen, not the one last chosen in the
    // Open dialog: after stepping through a folder those differ.
    QString suggested = suggested_save_name(document_.fileName, filterIndex);
    // The folder saved to last, in this session or the one before; else the
    // picture's own.
    QString folder = SaveDialogFolder();
    if (!folder.isEmpty() && !suggested.isEmpty()) suggested = QDir(folder).filePath(QFileInfo(suggested).fileName());
    if (folder.isEmpty() && !suggested.isEmpty()) folder = QFileInfo(suggested).absolutePath();
    const QString fileName = dialogs_.saveFileName(this, save_filter_string(), folder, suggested, filterIndex);
    if (!fileName.isEmpty()) {
        // A dialog that names no known filter keeps the last one.
        if (imageio::is_valid_save_type(filterIndex)) saveChoices_.filterIndex = filterIndex;
        // Cancel in the WSQ dialog cancels the save.
        if ((saveChoices_.filterIndex != imageio::SaveWsq || ShowWSQpropertiesForm()) &&
            SaveFile(fileName, saveChoices_.filterIndex))
            lastSaveFolder_ = QFileInfo(fileName).absolutePath();
    }
    keyPreview_ = true;
}

bool TLorimelMainForm::ShowWSQpropertiesForm() {
    TWSQpropertiesForm &form = *WSQpropertiesForm;
    // What the shown picture's file stated comes first, as lorimel-cli
    // convert carries it; the values stored last stand in for what it did
    // not state (a pasted picture states nothing).
    const imageio::CarriedFacts carried = imageio::carried_facts(document_.facts, document_.kind, {});
    const bool statedPpi = document_.kind == imageio::FileKind::Wsq || document_.facts.ppi > 0;
    const bool statedBitrate = document_.facts.wsq_bitrate > 0;
    const WsqValues shown{statedBitrate ? carried.wsq.bitrate : get_wsq_bitrate(),
                          statedPpi ? carried.wsq.ppi : get_wsq_ppi(),
                          carried.wsq.comment ? QString::fromStdString(*carried.wsq.comment) : QStringLiteral("Morvanet")};
    form.setValues(shown, document_.empty() ? 0LL
                                            : static_cast<long long>(document_.size().width()) *
                                                  document_.size().height());

    dialogs_.runModal(form);
    if (form.result() != QDialog::Accepted) return false;

    // OK refuses values out of range; should one still be there, the value
    // stored before stands.
    const WsqValues chosen = form.values(WsqValues{get_wsq_bitrate(), get_wsq_ppi(), shown.comment});
    set_wsq_bitrate(chosen.bitrate);
    set_wsq_ppi(chosen.ppi);
    set_wsq_comment(chosen.comment.toUtf8().constData());
    return true;
}

bool TLorimelMainForm::SaveFile(const QString &fileName, int saveType) {
    // Checked for every route, Qt's included: an empty picture is never written.
    if (document_.empty()) {
        MessageDlgEx("Error: Invalid or corrupt input image file:\r\n" + QFileInfo(currentFileName_).fileName() +
                     "\r\n" + "Unable to save file.");
        return false;
    }
    // Library formats (and Qt's four under a name that is not theirs) get
    // their extension added when the name carries another one, as the library
    // has always named its files: scan.pgm saved as PPM becomes scan.pgm.ppm.
    QString target = fileName;
    if (!imageio::is_toolkit_extension(imageio::file_extension(fileName).mid(1)))
        target = imageio::library_output_name(fileName, saveType);

    imageio::SaveOptions options;
    options.invert_type8 = saveChoices_.invertType8;
    // The resolution the picture's file stated goes into every format that
    // records one, as lorimel-cli convert writes it.
    options.ppi = imageio::carried_facts(document_.facts, document_.kind, {}).ppi;
    // The WSQ values are those the properties dialog stored last.
    const char *comment = get_wsq_comment();
    options.wsq = imageio::WsqParameters{get_wsq_bitrate(), get_wsq_ppi(),
                                         comment ? std::optional<std::string>(comment) : std::nullopt};
    // The file's own pixels, never the reduced picture of a fitted view.
    if (!ensureFullPicture()) {
        MessageDlgEx("Error: unable to save file\r\n" + target + "\r\n" + StatusText());
        return false;
    }
    const imageio::SaveResult result = save_keeping_window_alive(document_.picture, target, saveType, options);
    if (!result.ok()) {
        MessageDlgEx("Error: unable to save file\r\n" + target + "\r\n" + result.reason);
        return false;
    }
    return true;
}

}  // namespace lorimel
