// FLI and FLC animations and LBM pictures open under their own extensions,
// read by the CEL and IFF readers as under .cel and .iff.
#include "imageio/load.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;
using Bytes = std::vector<unsigned char>;

void put16(Bytes &b, unsigned v) { b.insert(b.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}); }
void put32(Bytes &b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A 4 x 2 animation whose first frame is one uncompressed chunk (type 16).
Bytes animation(unsigned magic) {
    Bytes a(128, 0);
    a[4] = static_cast<unsigned char>(magic);
    a[5] = static_cast<unsigned char>(magic >> 8);
    a[6] = 1;  // frames
    a[8] = 4;
    a[10] = 2;
    a[12] = 8;
    Bytes frame;
    put32(frame, 16 + 6 + 8);
    put16(frame, 0xF1FA);
    put16(frame, 1);
    frame.resize(16, 0);
    put32(frame, 6 + 8);
    put16(frame, 16);
    for (int i = 0; i < 8; ++i) frame.push_back(static_cast<unsigned char>(i));
    a.insert(a.end(), frame.begin(), frame.end());
    a[0] = static_cast<unsigned char>(a.size());
    return a;
}

struct AliasCase {
    const char *name;
    const char *file;   // read under its own extension
    const char *known;  // the same bytes under the extension the library always took
    int kind;           // 0: FLI, 1: FLC, 2: ILBM made by netpbm
};
void PrintTo(const AliasCase &c, std::ostream *os) { *os << c.name; }

class FormatAliases : public ::testing::TestWithParam<AliasCase> {};

TEST_P(FormatAliases, ReadAsUnderTheFamiliarExtension) {
    const AliasCase &c = GetParam();
    TempDir dir;
    if (c.kind == 2) {
        if (std::system("command -v ppmtoilbm >/dev/null 2>&1") != 0) GTEST_SKIP() << "netpbm's ppmtoilbm is missing";
        const std::string make = "ppmmake rgb:40/80/c0 5 3 | ppmtoilbm > '" + dir.file(c.known) + "' 2>/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0);
    } else {
        testsupport::write_file(dir.file(c.known), animation(c.kind == 0 ? 0xAF11 : 0xAF12));
    }
    std::filesystem::copy_file(dir.file(c.known), dir.file(c.file));
    const imageio::LoadResult known = imageio::load_image(std::filesystem::path(dir.file(c.known)));
    ASSERT_TRUE(known.ok()) << known.reason.toStdString();
    const imageio::LoadResult alias = imageio::load_image(std::filesystem::path(dir.file(c.file)));
    ASSERT_TRUE(alias.ok()) << alias.reason.toStdString();
    EXPECT_EQ(alias.image, known.image);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatAliases,
                         ::testing::Values(AliasCase{"fli", "a.fli", "a.cel", 0}, AliasCase{"flc", "a.FLC", "a.cel", 1},
                                           AliasCase{"lbm", "a.lbm", "a.iff", 2}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
