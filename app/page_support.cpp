// What the window does for its pages: the WSQ values of a conversion run.
#include "app/main_window.h"

#include "app/pages/converter_page.h"
#include "imagelib/imagelib.h"

namespace lorimel {

// The dialog stores what it shows in the library, with its fallbacks for
// text that is not a number; every file of the run gets those values.
bool TLorimelMainForm::askWsqValues(ConversionRun &run) {
    if (!ShowWSQpropertiesForm()) return false;
    run.bitrate = get_wsq_bitrate();
    run.ppi = get_wsq_ppi();
    const char *comment = get_wsq_comment();
    run.comment = comment ? QString::fromUtf8(comment) : QString();
    return true;
}

}  // namespace lorimel
