// The Type-8 branch of the window's save: the current picture as Type-8 data
// plus its side file, with the page's "invert on save" choice.
#include "app/main_window.h"

#include "app/pages/type8_page.h"
#include "imageio/save.h"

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

}  // namespace lorimel
