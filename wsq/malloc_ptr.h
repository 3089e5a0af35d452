// Ownership of buffers that leave the codec through malloc/free.
#pragma once

#include <cstdlib>
#include <memory>

namespace wsq {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

}  // namespace wsq
