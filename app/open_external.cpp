// Opening a file named from outside the window.
#include "app/main_window.h"

namespace lorimel {

void TLorimelMainForm::OpenExternalFile(const QString &path) { OpenFile(path); }

}  // namespace lorimel
