/*
 * Checks the About page's wording at two levels. The first tests feed fixed facts to the text
 * functions, so the results do not depend on the machine, and pick out lines by index: 4 is the
 * memory, 5 the operating system. The later tests drive a real window through its menu, buttons
 * and F1 key, with settings written before start() so that the window can read them. The last one
 * looks at the permission bits of the settings file after a window closes.
 */
#include "app/key_help.h"
#include "app/pages/about_lines.h"
#include "app/pages/about_page.h"
#include "page_test_support.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "lorimel_version.h"

#include <sys/stat.h>

namespace {

using lorimel::SystemFacts;

// 8388608 kB is exactly 8192 times 1024, yet the tests expect 8,191, and 2048 kB gives 1. A plain
// division by 1024 would fail them.
const char *const kMeminfo =
    "MemTotal:       24562000 kB\nMemFree:         1000000 kB\nMemAvailable:    8388608 kB\nBuffers: 1 kB\n";
const char *const kOsRelease =
    "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n";

// Returned by value, so a test can change one field of its own copy and leave the other tests'
// facts alone.
SystemFacts fixed_facts() {
    SystemFacts f;
    f.implementationNumber = 42;
    f.buildTarget = "Linux 64-bit (x86_64)";
    f.buildDate = "2026-03-07";
    // The seconds are cut, not rounded: 09:05:59 is shown as 09:05.
    f.buildTime = "09:05:59";
    f.settingsFile = "/home/ann/.config/Morvanet/Lorimel/Lorimel.ini";
    f.meminfo = kMeminfo;
    f.osRelease = kOsRelease;
    f.kernelRelease = "6.1.0-18-amd64";
    f.wordSize = 64;
    return f;
}

TEST(AboutLinesTest, SixLinesFromFixedFacts) {
    const QStringList lines = lorimel::system_information_lines(fixed_facts(), QLocale(QLocale::English));
    const QStringList expected = {
        "FBI certified WSQ implementation number: 42",
        "Lorimel compiled for Linux 64-bit (x86_64), compilation date: 2026/03/07, time: 09:05",
        "INI file location:",
        "/home/ann/.config/Morvanet/Lorimel/Lorimel.ini",
        "Available memory: 8,191 Mb",
        "Operating system: Debian GNU/Linux 12 (bookworm) (Version: 6.1, Build: 0, 64-bit Edition)",
    };
    EXPECT_EQ(lines, expected);
}

TEST(AboutLinesTest, MemoryUsesTheLocalesSeparator) {
    SystemFacts f = fixed_facts();
    // The locale changes the digit grouping; the words stay English.
    EXPECT_EQ(lorimel::system_information_lines(f, QLocale(QLocale::German))[4], "Available memory: 8.191 Mb");
    f.meminfo = "MemTotal: 100 kB\nMemFree:  2048 kB\n";  // kernels before MemAvailable
    EXPECT_EQ(lorimel::system_information_lines(f, QLocale(QLocale::English))[4], "Available memory: 1 Mb");
    // With nothing to read, the number gives way to "unknown" but the unit stays.
    f.meminfo = "";
    EXPECT_EQ(lorimel::system_information_lines(f, QLocale(QLocale::English))[4], "Available memory: unknown Mb");
}

// One row of the table: the os-release text, the kernel release and the word size go in, and the
// whole sixth line is expected back.
struct OsCase {
    const char *osRelease;
    const char *kernel;
    int wordSize;
    const char *line;
};

class OperatingSystemLineTest : public testing::TestWithParam<OsCase> {};

TEST_P(OperatingSystemLineTest, NamesTheSystemAndItsKernel) {
    SystemFacts f = fixed_facts();
    f.osRelease = GetParam().osRelease;
    f.kernelRelease = GetParam().kernel;
    f.wordSize = GetParam().wordSize;
    EXPECT_EQ(lorimel::system_information_lines(f, QLocale::c())[5], GetParam().line);
}

// The rows cover the parsing rules. NAME serves when PRETTY_NAME is absent, single, double or no
// quotes are accepted, comment lines are skipped and escaped quotes are unescaped. In the kernel
// release, "5.15.167" splits into version 5.15 and build 167, "6.8.0-rc3" loses its suffix, a lone
// "6" becomes 6.0, and "garbage" gives 0.0. An empty os-release falls back to "Linux".
INSTANTIATE_TEST_SUITE_P(
    Table, OperatingSystemLineTest,
    testing::Values(
        OsCase{kOsRelease, "6.1.0-18-amd64", 64,
               "Operating system: Debian GNU/Linux 12 (bookworm) (Version: 6.1, Build: 0, 64-bit Edition)"},
        OsCase{"NAME='Alpine Linux'\n", "5.15.167", 64,
               "Operating system: Alpine Linux (Version: 5.15, Build: 167, 64-bit Edition)"},
        OsCase{"# comment\nPRETTY_NAME=\"Say \\\"hi\\\" OS\"\n", "6.8.0-rc3", 32,
               "Operating system: Say \"hi\" OS (Version: 6.8, Build: 0, 32-bit Edition)"},
        OsCase{"", "garbage", 64, "Operating system: Linux (Version: 0.0, Build: 0, 64-bit Edition)"},
        OsCase{"PRETTY_NAME=Plain\n", "6", 64, "Operating system: Plain (Version: 6.0, Build: 0, 64-bit Edition)"}));

TEST(AboutLinesTest, DescriptionAndHelp) {
    const QStringList lines = lorimel::about_description_lines("https://www.morvanet.example/");
    // An assertion rather than an expectation, because the fixed indexes below, up to 33, would
    // run past a shorter list.
    ASSERT_EQ(lines.size(), 51);
    EXPECT_EQ(lines[4], "https://www.morvanet.example/");
    EXPECT_EQ(lines[7], "WSQ - FBI's Wavelet Scalar Quantization");
    EXPECT_EQ(lines[26], "BIN - ANSI/NIST-ITL 1-2000 Type-8 signature");
    EXPECT_TRUE(lines[30].startsWith("In the USA, fingerprints have traditionally been collected on cards"));
    EXPECT_TRUE(lines[31].startsWith("In 1995 this collection was contained on over 200 million cards"));
    EXPECT_TRUE(lines[32].startsWith("The need for an effective compression technique was then very urgent."));
    EXPECT_TRUE(lines[33].startsWith("WSQ is a lossy compression method"));
    EXPECT_TRUE(lines.last().endsWith("may not be compressed with any technique other than WSQ."));
    EXPECT_EQ(lorimel::help_contents_text(),
              QString::fromUtf8("To open image press \u201CO\u201D key.\r\nTo save image press \u201CS\u201D key.\r\n\r\n"
                                "To navigate through images in current directory please use keyboard keys:\r\n"
                                "Page Down, Page Up, right arrow, left arrow,\r\nor use mouse wheel up and down."
                                "\r\n\r\nTo maximize window press Enter.\r\nTo close Lorimel press ESC."));
}

class AboutPageTest : public PageTest {};

TEST_F(AboutPageTest, OpeningTwiceShowsSixLinesAndOkHides) {
    writeSettings("[Update]\r\nweb_address=https://lorimel.example/\r\n");
    auto &w = start();
    auto *tabs = w.LorimelPageControl;
    EXPECT_FALSE(tabs->isTabVisible(tabs->indexOf(w.AboutPage)));
    EXPECT_EQ(w.AboutPage->objectName(), "TabSheetAbout");
    EXPECT_EQ(w.AboutPage->LorimelAboutLabel->text(), "Lorimel v. " LORIMEL_VERSION);
    EXPECT_EQ(w.AboutPage->AboutMemo->toPlainText().split('\n')[4], "https://lorimel.example/");

    // Opened by the menu and then again by the button: the memo must be refilled, not appended to,
    // or it would hold twelve lines.
    w.MenuAboutLorimel->trigger();
    w.AboutButton->click();
    EXPECT_EQ(tabs->currentWidget(), w.AboutPage);
    const QStringList lines = w.AboutPage->SysInfoMemo->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[3], QString::fromStdString(settingsFile()));
    EXPECT_TRUE(lines[1].startsWith("Lorimel compiled for Linux 64-bit")) << lines[1].toStdString();
    EXPECT_TRUE(lines[5].startsWith("Operating system: ")) << lines[5].toStdString();

    w.AboutPage->AboutOkButton->click();
    EXPECT_FALSE(tabs->isTabVisible(tabs->indexOf(w.AboutPage)));
}

// The short help heads the key help window, above the table of every key.
TEST_F(AboutPageTest, F1ShowsTheKeyHelp) {
    auto &w = start();
    QString intro;
    // The handler stands in for the user. It copies the text while the dialog exists, then rejects
    // it so that the modal call returns. Another kind of dialog would leave intro empty and fail
    // the comparison below.
    dialogs.onModal = [&](QDialog &d) {
        if (auto *help = qobject_cast<lorimel::KeyHelpDialog *>(&d)) intro = help->KeyHelpIntroLabel->text();
        d.reject();
    };
    w.FormKeyDown(Qt::Key_F1);
    EXPECT_EQ(dialogs.modalCount, 1);
    EXPECT_TRUE(dialogs.messages.empty());
    // The label uses bare newlines where the help text has CR LF, so the endings are made equal
    // first.
    EXPECT_EQ(intro, lorimel::help_contents_text().replace("\r\n", "\n"));
}

TEST_F(AboutPageTest, SettingsFileIsOwnerOnlyAfterAClose) {
    // A file left readable by others by an earlier version, holding a token.
    writeSettings("[Update]\ntoken=abc\n");
    // Sets the starting mode explicitly, since the mode of a newly written file depends on the
    // umask.
    chmod(settingsFile().c_str(), 0644);
    auto &w = start();
    // No setting is changed before this close, so the mode has to be tightened even when there is
    // nothing new to save.
    w.close();
    struct stat st {};
    ASSERT_EQ(stat(settingsFile().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // And a file written anew is never readable by others.
    std::filesystem::remove(settingsFile());
    auto &again = start();
    // Toggling the toolbar gives the window a changed setting to save. With the old file removed,
    // the mode checked next comes from creating the file, not from correcting one.
    again.MenuZoomToolbar->trigger();
    again.close();
    ASSERT_EQ(stat(settingsFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
