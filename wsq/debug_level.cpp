// Diagnostic verbosity of the codec. Both entry points reset it to 0, so the
// program never prints progress lines; error messages are always written.
#include "wsq/debug_level.h"

namespace wsq {

int &debug_level() {
    thread_local int level = 0;
    return level;
}

}  // namespace wsq
