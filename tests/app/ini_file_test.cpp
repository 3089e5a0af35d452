/*
 * Checks how settings are read from and written to an INI file, by putting exact text on disk,
 * running IniFile on it and comparing the text left behind or what a second reader finds. Values
 * holding line breaks or quotes go through an encoding, tested both alone and in a file shared
 * with the update settings. Files that are too large or not regular must be refused, which shows
 * as a refusal text, default values and failed writes. The last test follows such a refusal
 * through the window, from the message at start to the unchanged file at close.
 */
#include "app/ini_file.h"
#include "app/pages/update_check.h"
#include "page_test_support.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

using lorimel::IniFile;

namespace {

// Built from the byte range rather than a C string, so a NUL in the file does not cut the text
// short and can be counted.
std::string text_of(const std::string &path) {
    const auto bytes = testsupport::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

void put(const std::string &path, const std::string &text) {
    testsupport::write_file(path, std::vector<unsigned char>(text.begin(), text.end()));
}

}  // namespace

// Section and key names match in any case, and blanks around the equals sign are dropped. "1yes"
// reads as true; "x" reads as false even though the default is true, while an empty or missing
// value gives the default.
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

// A changed key keeps its line up to the equals sign, so "show_zoom_toolbar = 0" becomes
// "show_zoom_toolbar =1". A new key goes after the last filled line of its section, before the
// blank line, and a new section goes at the end. Added lines take the file's CR LF endings.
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

// The file does not exist when the object is made. The second write must add to the section the
// first one created, and with no line endings to follow, plain LF is used.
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

namespace {

int count_of(const std::string &text, char c) { return static_cast<int>(std::count(text.begin(), text.end(), c)); }

// The name becomes the test's suffix, so it must be unique and made of letters, digits or
// underscores.
struct RoundTripCase {
    const char *name;
    QString value;
};

// GoogleTest finds this by argument type; without it a failing case would be shown as the raw
// bytes of the struct.
void PrintTo(const RoundTripCase &c, std::ostream *out) { *out << c.name; }

class IniValueRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// A value never breaks its line: whatever a folder name holds, it comes back
// as it was, and the sections after it (the update host and token above all)
// stay exactly as they were.
TEST_P(IniValueRoundTrip, ComesBackAndLeavesTheOtherSectionsAlone) {
    testsupport::TempDir dir;
    const std::string path = dir.file("Lorimel.ini");
    // Kept as the last section so that it can be compared as the tail of the rewritten file.
    const std::string update = "[Update]\r\nhost=good.example\r\ntoken=t0k\r\n";
    const std::string before = "[Converter]\r\ninput_directory=/old\r\n\r\n" + update;
    put(path, before);
    IniFile ini(QString::fromStdString(path));
    ASSERT_TRUE(ini.writeString("Converter", "input_directory", GetParam().value));

    // A second object has to take the value from disk, so the test covers decoding and not just
    // what the writer remembers.
    const IniFile fresh(QString::fromStdString(path));
    EXPECT_EQ(fresh.readString("Converter", "input_directory", "-"), GetParam().value);
    const std::string after = text_of(path);
    // Replacing a value inside its line leaves the number of lines alone: six line feeds before,
    // six after. A raw line break in the value would raise the count.
    EXPECT_EQ(count_of(after, '\n'), count_of(before, '\n')) << after;
    EXPECT_EQ(count_of(after, '\r'), count_of(before, '\r')) << after;
    EXPECT_EQ(count_of(after, '\0'), 0) << after;
    // The min keeps the subtraction from wrapping below zero when the file came out shorter than
    // the section; the comparison then fails normally instead of substr throwing.
    EXPECT_EQ(after.substr(after.size() - std::min(after.size(), update.size())), update) << after;
    const auto settings = lorimel::read_update_settings(QString::fromStdString(path));
    EXPECT_EQ(settings.host, "good.example");
    EXPECT_EQ(settings.token, "t0k");
}

// Written raw, the first value would put a second [Update] section ahead of the real one. The NUL
// is joined on as a QChar because a string literal would end there. In the escapes case the line
// feed forces the quoted form, so the literal \x41 after it must come back as four characters and
// not as "A".
INSTANTIATE_TEST_SUITE_P(
    Values, IniValueRoundTrip,
    testing::Values(RoundTripCase{"FolderNameHoldingASection", "/data/x\n[Update]\nhost=evil.example\ntoken=\n"},
                    RoundTripCase{"CarriageReturns", "a\rb\r\n"},
                    RoundTripCase{"Nul", QString("nul") + QChar(0) + "x"},
                    RoundTripCase{"OtherControls", "tab\there\x1b[0m\x7f"},
                    RoundTripCase{"QuotedWhole", "\"quoted\""},
                    RoundTripCase{"SpacesAtTheEnds", "  both ends  "},
                    RoundTripCase{"EscapesInsideQuotedForm", "\n\\x41\\\"\""},
                    RoundTripCase{"Backslashes", "C:\\scans\\new"},
                    RoundTripCase{"QuoteInside", "say \"hi\""},
                    RoundTripCase{"Plain", "/data/a,b"},
                    RoundTripCase{"Empty", ""}),
    [](const testing::TestParamInfo<RoundTripCase> &info) { return std::string(info.param.name); });

// Backslashes, commas, blanks and inner quotes alone do not cause quoting. A line feed does: it is
// stored as \x0A and the whole value is put in quotes.
TEST(IniFile, StoresPlainValuesAsTyped) {
    EXPECT_EQ(lorimel::encode_ini_value("C:\\scans, \"old\""), "C:\\scans, \"old\"");
    EXPECT_EQ(lorimel::encode_ini_value("/data/a b"), "/data/a b");
    EXPECT_EQ(lorimel::encode_ini_value("x\n[Update]"), "\"x\\x0A[Update]\"");
}

// Quoting that is not ours (a hand-edited file) reads as stored.
TEST(IniFile, ReadsForeignQuotingAsStored) {
    // In turn: a bare quote inside, an unknown escape, one hex digit instead of two, an escaped
    // closing quote, a lone quote, and letters that are not hex. One bad spot makes the whole text
    // count as plain, outer quotes included.
    for (const char *stored : {"\"a\"b\"", "\"\\q\"", "\"\\x4\"", "\"end\\\"", "\"", "\"\\xZZ\""})
        EXPECT_EQ(lorimel::decode_ini_value(stored), QString::fromUtf8(stored)) << stored;
    EXPECT_EQ(lorimel::decode_ini_value("\"a\\x0Ab\""), "a\nb");
}

// The make function creates the entry at the path. The regular flag says whether the test may read
// it back for comparison.
struct RefusedCase {
    const char *name;
    void (*make)(const std::string &path);
    bool regular;
};

void PrintTo(const RefusedCase &c, std::ostream *out) { *out << c.name; }

class IniRefusedFile : public testing::TestWithParam<RefusedCase> {};

// A settings file that is not a few short lines is neither read nor
// rewritten: the defaults hold and the file stays as it was.
TEST_P(IniRefusedFile, ReadsDefaultsAndLeavesTheFileAlone) {
    testsupport::TempDir dir;
    const std::string path = dir.file("Lorimel.ini");
    GetParam().make(path);
    // Read back for regular files alone: opening a pipe without a writer blocks, and the endless
    // device has no end to reach.
    const std::string before = GetParam().regular ? text_of(path) : std::string();
    IniFile ini(QString::fromStdString(path));
    EXPECT_NE(ini.refusal().indexOf(QString::fromStdString(path)), -1) << ini.refusal().toStdString();
    EXPECT_EQ(ini.readString("Converter", "input_directory", "default"), "default");
    EXPECT_FALSE(ini.writeString("Converter", "input_directory", "/new"));
    EXPECT_FALSE(ini.writeBool("Show", "show_zoom_toolbar", true));
    // The status is taken from the entry itself without following a link, so a write that replaced
    // the link or pipe with an ordinary file would be noticed.
    if (GetParam().regular) {
        EXPECT_TRUE(text_of(path) == before);
    } else {
        EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
    }
    // The update settings have their own reading function, which must refuse the same files. The
    // oversized one names h.example as host, so getting the default shows that it was not used.
    EXPECT_EQ(lorimel::read_update_settings(QString::fromStdString(path)).host, lorimel::default_update_host());
}

INSTANTIATE_TEST_SUITE_P(
    Files, IniRefusedFile,
    testing::Values(
        RefusedCase{"LargerThanTheLimit",
                    [](const std::string &path) {
                        // Valid settings come first, so a reader that merely stopped at the limit
                        // would still find them and fail the test. The two-byte padding lines end
                        // one or two bytes above the limit.
                        std::string text = "[Converter]\ninput_directory=/data\n[Update]\nhost=h.example\n";
                        while (text.size() <= static_cast<size_t>(IniFile::kMaxBytes)) text += ";\n";
                        put(path, text);
                    },
                    true},
        RefusedCase{"LinkToAnEndlessDevice",
                    [](const std::string &path) { std::filesystem::create_symlink("/dev/zero", path); }, false},
        RefusedCase{"Pipe", [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, false}),
    [](const testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

// The size is exactly kMaxBytes: the settings, then a comment line filling all but the last byte,
// then its line feed. This file is still read, which makes the limit inclusive.
TEST(IniFile, ReadsAFileJustAtTheLimit) {
    testsupport::TempDir dir;
    const std::string path = dir.file("Lorimel.ini");
    std::string text = "[Converter]\ninput_directory=/data\n";
    text += std::string(static_cast<size_t>(IniFile::kMaxBytes) - text.size() - 1, ';') + "\n";
    put(path, text);
    IniFile ini(QString::fromStdString(path));
    EXPECT_TRUE(ini.refusal().isEmpty());
    EXPECT_EQ(ini.readString("Converter", "input_directory", "-"), "/data");
    // A write that would take the file past the limit is refused too.
    EXPECT_FALSE(ini.writeString("Converter", "output_directory", "/out"));
    EXPECT_TRUE(text_of(path) == text);
}

class IniWindowTest : public PageTest {};

// At start the window says why it ignores the settings file, and closing it
// after a change leaves the file as it was.
TEST_F(IniWindowTest, RefusedSettingsFileIsReportedAndKeptAtClose) {
    // The padding is made of comments, so size is the one reason for the refusal. The file must be
    // in place before the window starts.
    std::string text = "[Show]\nshow_zoom_toolbar=0\n";
    while (text.size() <= static_cast<size_t>(IniFile::kMaxBytes)) text += "; padding\n";
    writeSettings(text);
    auto &w = start();
    QApplication::processEvents();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, ShownMessage::Error);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("The settings file \"" + QString::fromStdString(settingsFile())))
        << dialogs.messages[0].text.toStdString();
    // Toggling the toolbar gives the window a changed setting to store. It is then closed and
    // destroyed before the file is read, so a write from either step would show.
    w.MenuZoomToolbar->trigger();
    w.close();
    window.reset();
    EXPECT_TRUE(text_of(settingsFile()) == text);
}

}  // namespace
