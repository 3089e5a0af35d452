/*
 * Finds, opens and checks the shared module that holds the Qt conversions, then keeps its function
 * table for the rest of the run. qt_formats() calls load() on first use, and load() tries the
 * candidate paths in order. The first candidate that exists decides the outcome: if it cannot be
 * read, loaded or matched, load() throws instead of trying the next.
 */
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "cli/qt_formats.h"
#include "lorimel_version.h"

namespace cli {

namespace fs = std::filesystem;

std::vector<fs::path> qt_formats_candidates(const fs::path &exe) {
    const fs::path dir = exe.parent_path();
    return {(dir / LORIMEL_QT_FORMATS_INSTALL_DIR / LORIMEL_QT_FORMATS_FILE).lexically_normal(),
            dir / LORIMEL_QT_FORMATS_FILE};
}

namespace {

const QtFormats &load() {
    static const std::string needed = "cannot load the Qt formats module (needed for png, jpg, jpeg, bmp, tif, tiff, "
                                      "ico and pnm files, and for batch): ";
    std::error_code ec;
    // The program's own file, whatever name or link it was started by.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw QtFormatsMissing(needed + "cannot find the program's own file: " + ec.message());
    const std::vector<fs::path> candidates = qt_formats_candidates(exe);
    // A place that may hold the module but cannot be looked into (a folder
    // without permission) is named, rather than called empty.
    std::string unreachable;
    for (const fs::path &candidate : candidates) {
        struct stat st {};
        if (::stat(candidate.c_str(), &st) != 0) {
            // A missing file or folder is the normal reason to move on; only the first other error
            // is kept, and it is reported only if no later candidate exists.
            if (errno != ENOENT && errno != ENOTDIR && unreachable.empty())
                unreachable = "cannot look for " + candidate.string() + ": " + std::strerror(errno);
            continue;
        }
        if (::access(candidate.c_str(), R_OK) != 0)
            throw QtFormatsMissing(needed + "cannot read " + candidate.string() + ": " + std::strerror(errno));
        void *handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char *why = ::dlerror();
            throw QtFormatsMissing(needed + (why ? why : candidate.string()));
        }
        void *symbol = ::dlsym(handle, LORIMEL_QT_FORMATS_ENTRY);
        const QtFormats *table = symbol ? reinterpret_cast<QtFormatsEntry *>(symbol)() : nullptr;
        if (table == nullptr) throw QtFormatsMissing(needed + candidate.string() + " is not the Qt formats module");
        // The interface number is compared first, so program_version is read only once the table
        // layout is known to match.
        if (table->interface_version != kQtFormatsInterface ||
            std::strcmp(table->program_version, LORIMEL_VERSION) != 0)
            throw QtFormatsMissing(needed + candidate.string() + " belongs to another version of lorimel-cli");
        // The handle stays open, because the table and its function pointers live inside the
        // loaded module.
        return *table;
    }
    if (!unreachable.empty()) throw QtFormatsMissing(needed + unreachable);
    std::string places;
    for (const fs::path &c : candidates) places += (places.empty() ? "" : " or ") + c.parent_path().string();
    throw QtFormatsMissing(needed + LORIMEL_QT_FORMATS_FILE " is in neither " + places);
}

}  // namespace

const QtFormats &qt_formats() {
    static const QtFormats *table = nullptr;
    // If load() throws, table stays null and the next call tries again.
    if (table == nullptr) table = &load();
    return *table;
}

}  // namespace cli
