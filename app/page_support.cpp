// What the window does for its pages: the Type-8 branch of the save, and the
// WSQ values of a conversion run.
#include "app/main_window.h"

#include "app/pages/converter_page.h"
#include "app/pages/type8_page.h"
#include "imageio/save.h"
#include "imagelib/imagelib.h"

#include <QCheckBox>
#include <QFileInfo>

namespace lorimel {

void TLorimelMainForm::saveType8(const QString &path, int type) {
    if (workBitmap_.isNull() || workBitmap_.width() == 0 || workBitmap_.height() == 0) {
        MessageDlgEx("Error: Invalid or corrupt input image file:\r\n" + QFileInfo(currentFileName_).fileName() +
                     "\r\n" + "Unable to save file.");
        return;
    }
    imageio::SaveOptions options;
    options.invert_type8 = TabSheetNISTType8Data->OutputInvertType8ImageCheckBox->isChecked();
    const imageio::SaveResult result = imageio::save_image(workBitmap_, path, type, options);
    if (!result.ok()) MessageDlgEx("Error: unable to save file\r\n" + path + "\r\n" + result.reason);
}

void TLorimelMainForm::askWsqValues(ConversionRun &run) {
    run.bitrate = get_wsq_bitrate();
    run.ppi = get_wsq_ppi();
    const char *comment = get_wsq_comment();
    run.comment = comment ? QString::fromUtf8(comment) : QString();
}

}  // namespace lorimel
