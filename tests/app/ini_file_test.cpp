#include "app/ini_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

using lorimel::IniFile;

namespace {

std::string text_of(const std::string &path) {
    const auto bytes = testsupport::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

void put(const std::string &path, const std::string &text) {
    testsupport::write_file(path, std::vector<unsigned char>(text.begin(), text.end()));
}

}  // namespace

TEST(IniFile, ReadsValuesAsStored) {
    testsupport::TempDir dir;
    const std::string path = dir.file("a.ini");
    put(path, "; remark\r\n[Show]\r\nshow_zoom_toolbar=1yes\r\n\r\n[converter]\r\n"
              "Input_Directory = C:\\scans, \"old\"\r\nflag=x\r\nempty=\r\n");
    const IniFile ini(QString::fromStdString(path));
    EXPECT_TRUE(ini.readBool("Show", "show_zoom_toolbar", false));
    EXPECT_EQ(ini.readString("Converter", "input_directory", "-"), "C:\\scans, \"old\"");
    EXPECT_FALSE(ini.readBool("Converter", "flag", true));
    EXPECT_TRUE(ini.readBool("Converter", "empty", true));
    EXPECT_TRUE(ini.readBool("Converter", "missing", true));
    EXPECT_EQ(ini.readString("Nowhere", "x", "fallback"), "fallback");
}

TEST(IniFile, WritesOnlyWhatChangesAndKeepsTheRest) {
    testsupport::TempDir dir;
    const std::string path = dir.file("a.ini");
    put(path, "[Show]\r\nshow_zoom_toolbar = 0\r\n\r\n[Converter]\r\ndebug_Lorimel=1\r\n\r\n");
    IniFile ini(QString::fromStdString(path));
    ASSERT_TRUE(ini.writeBool("Show", "show_zoom_toolbar", true));
    ASSERT_TRUE(ini.writeString("Converter", "input_directory", "/data/a,b"));
    ASSERT_TRUE(ini.writeBool("Extra", "on", false));
    EXPECT_EQ(text_of(path),
              "[Show]\r\nshow_zoom_toolbar =1\r\n\r\n[Converter]\r\ndebug_Lorimel=1\r\n"
              "input_directory=/data/a,b\r\n\r\n[Extra]\r\non=0\r\n");
}

TEST(IniFile, StartsANewFile) {
    testsupport::TempDir dir;
    const std::string path = dir.file("new.ini");
    IniFile ini(QString::fromStdString(path));
    ASSERT_TRUE(ini.writeString("Converter", "output_directory", "out"));
    ASSERT_TRUE(ini.writeBool("Converter", "include_subdirectories", true));
    EXPECT_EQ(text_of(path), "[Converter]\noutput_directory=out\ninclude_subdirectories=1\n");
}

TEST(IniFile, WithoutAPathReadsDefaultsAndWritesNothing) {
    IniFile ini{QString()};
    EXPECT_EQ(ini.readString("Show", "a", "d"), "d");
    EXPECT_FALSE(ini.writeString("Show", "a", "b"));
}
