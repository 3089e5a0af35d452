#pragma once

namespace wsq {

// Per-thread diagnostic level of the codec (0: errors only).
int &debug_level();

}  // namespace wsq
