// The settings reader on arbitrary files: reads of the keys the program
// uses, then a write whose value a fresh reader must see.
#include <cstdint>

#include "app/ini_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > 16384) return -1;
    static const fuzz::ScratchFile file(".ini");
    if (!file.write(data, size)) fuzz::fail("scratch file not written");
    const QString path = QString::fromStdString(file.path());
    lorimel::IniFile ini(path);
    (void)ini.readBool("Show", "show_zoom_toolbar", false);
    (void)ini.readString("Converter", "input_directory", "x");
    (void)ini.readString("", "", "x");
    const QString section = size > 0 && data[0] & 1 ? "Converter" : "Show";
    if (ini.writeString(section, "FuzzKey", "fuzz value")) {
        const lorimel::IniFile fresh(path);
        if (fresh.readString(section, "FuzzKey", "") != "fuzz value") fuzz::fail("written value not read back");
    }
    return 0;
}
