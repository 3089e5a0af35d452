// Saving from the window: the Save dialog's filter, names and remembered
// position, the WSQ properties dialog, the three routes of SaveFile through
// the save path lorimel-cli shares, and failures that must not go unnoticed.
#include "key_input.h"
#include "window_fixture.h"

#include "app/save_choices.h"
#include "app/wsq_properties.h"
#include "imagelib/imagelib.h"
#include "imageio/load.h"

#include <QCheckBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using lorimel::TWSQpropertiesForm;

namespace {

// The cast is unchecked, so this is valid only in handlers that run while the WSQ properties
// dialog is the modal one.
TWSQpropertiesForm &properties(QDialog &dialog) { return static_cast<TWSQpropertiesForm &>(dialog); }

// Runs each save through the window's own Save command. Dialog answers and the onModal handler
// must be in place before save() is called, because the click runs the whole exchange before it
// returns.
class SaveTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The library's WSQ parameters live as long as the thread: start each
        // test from the values a new program has.
        set_wsq_bitrate(0.75);
        set_wsq_ppi(500);
        set_wsq_comment(nullptr);
    }

    QString path(const std::string &name) const { return QString::fromStdString(dir.file(name)); }

    // Starts the window and leaves `file` open in it. Going through the dialog also sets the
    // folder and name that the Save dialog later suggests.
    lorimel::TLorimelMainForm &openThroughDialog(const QString &file) {
        auto &w = start();
        dialogs.openAnswers.push_back(file);
        w.OpenButtonClick();
        EXPECT_TRUE(dialogs.messages.empty());
        return w;
    }

    // One Save command answered with `name` and filter position `type`.
    void save(lorimel::TLorimelMainForm &w, const QString &name, int type) {
        dialogs.saveAnswers.push_back({name, type});
        w.SaveButtonClick();
    }
};

TEST_F(SaveTest, SuggestsTheOpenedNameAndRemembersTheFilter) {
    auto &w = openThroughDialog(savePicture("a.jpg", 40, 30, "JPG"));
    // No save answer is queued, which the scripted dialog treats as a cancel while still recording
    // the request.
    w.SaveButtonClick();  // cancelled
    ASSERT_EQ(dialogs.saveRequests.size(), 1u);
    EXPECT_EQ(dialogs.saveRequests[0].filter, lorimel::save_filter_string());
    // The suggestion joins the opened file's base name with the extension of the current filter:
    // a.jpg under filter 1 becomes a.wsq.
    EXPECT_EQ(dialogs.saveRequests[0].fileName, path("a.wsq"));
    EXPECT_EQ(dialogs.saveRequests[0].directory, QString::fromStdString(dir.path().string()));
    EXPECT_EQ(dialogs.saveRequests[0].filterIndex, 1);
    EXPECT_TRUE(w.keyPreview());

    save(w, path("out.rgb"), 6);
    EXPECT_EQ(dialogs.modalCount, 0);  // no WSQ properties for SGI RGB
    EXPECT_TRUE(std::filesystem::exists(dir.file("out.rgb")));

    w.SaveButtonClick();
    // The accepted save changed the remembered filter but not the base name: the suggestion is
    // a.rgb, not out.rgb.
    EXPECT_EQ(dialogs.saveRequests.back().fileName, path("a.rgb"));
    EXPECT_EQ(dialogs.saveRequests.back().filterIndex, 6);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(SaveTest, WsqFilterWithAPngNameWritesPngAndStoresTheProperties) {
    auto &w = openThroughDialog(savePicture("a.png", 40, 30, "PNG"));
    dialogs.onModal = [](QDialog &d) {
        // Selecting first makes the typed text replace the old value instead of extending it.
        properties(d).BitrateEdit->selectAll();
        type_text(*properties(d).BitrateEdit, "1.5");
        properties(d).SaveWSQpropertiesButton->click();
    };
    // Position 1 brings up the WSQ properties although the name ends in .png. The extension then
    // decides the format written, and the entered bitrate is stored all the same.
    save(w, path("out.png"), 1);
    EXPECT_EQ(dialogs.modalCount, 1);
    EXPECT_DOUBLE_EQ(get_wsq_bitrate(), 1.5);
    EXPECT_EQ(QImageReader(path("out.png")).format(), "png");
    EXPECT_EQ(QImage(path("out.png")).size(), QSize(40, 30));
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(SaveTest, PropertiesDialogLooksAsDesigned) {
    auto &w = start();
    TWSQpropertiesForm &f = *w.WSQpropertiesForm;
    EXPECT_EQ(f.windowTitle(), "WSQ properties");
    // 456 x 206, wider only when the font in use needs it for the first line.
    EXPECT_GE(f.width(), 456);
    EXPECT_EQ(f.height(), 206);
    EXPECT_LT(f.BitrateLabel->geometry().right(), f.width());
    EXPECT_EQ(f.BitrateLabel->text(),
              QString::fromUtf8("Bitrate (range approx. 0.75 \u2013 2.25). Bitrate value 0.75 is recommended by FBI."));
    EXPECT_EQ(f.ppiLabel->text(), "Pixels per inch (ppi)");
    EXPECT_EQ(f.comment_textLabel->text(), "Comment text");
    EXPECT_EQ(f.SaveWSQpropertiesButton->text(), "OK");
    EXPECT_EQ(f.BitrateEdit->geometry(), QRect(8, 24, 80, 23));
    EXPECT_EQ(f.ppiEdit->geometry(), QRect(8, 72, 80, 23));
    EXPECT_EQ(f.comment_textEdit->geometry(), QRect(8, 128, f.width() - 20, 23));
    EXPECT_EQ(f.SaveWSQpropertiesButton->geometry(), QRect(8, 168, 152, 33));

    // Tab order: OK first, then the three fields.
    std::vector<QWidget *> order;
    QWidget *at = f.SaveWSQpropertiesButton;
    // The focus chain is a ring that also holds widgets Tab cannot reach, so those are filtered
    // out. The walk ends on returning to the OK button, and the limit of ten stops it should the
    // ring never lead back.
    do {
        if (at->focusPolicy() & Qt::TabFocus) order.push_back(at);
        at = at->nextInFocusChain();
    } while (at != f.SaveWSQpropertiesButton && order.size() < 10);
    EXPECT_EQ(order, (std::vector<QWidget *>{f.SaveWSQpropertiesButton, f.BitrateEdit, f.ppiEdit,
                                             f.UnknownPpiCheckBox, f.comment_textEdit, f.CancelWSQpropertiesButton}));
}

TEST_F(SaveTest, FieldsStartFromTheLibraryAndOnlyOkStoresThem) {
    auto &w = openThroughDialog(savePicture("a.png", 100, 90, "PNG"));
    // Set after the file is open and before the save, because opening a file can change these
    // values and the dialog reads them when it appears.
    set_wsq_ppi(-1);  // as after a WSQ file without NISTCOM
    set_wsq_comment("left thumb");
    // Filled by the handler while the dialog is up and compared once the save has returned.
    QString bitrate, ratio, ppi, comment;
    dialogs.onModal = [&](QDialog &d) {
        TWSQpropertiesForm &f = properties(d);
        bitrate = f.BitrateEdit->text();
        ratio = f.CompressionRatioLabel->text();
        ppi = f.ppiEdit->text();
        comment = f.comment_textEdit->text();
        f.BitrateEdit->clear();
        EXPECT_EQ(f.CompressionRatioLabel->text(), "Compression ratio (approximately) is unknown");
        f.comment_textEdit->setText("card 7");
        d.close();  // the close box cancels, as Cancel and Escape do
    };
    save(w, path("one.wsq"), 1);
    EXPECT_EQ(bitrate, "0.75");
    // The ratio is 8 bits per pixel divided by the bitrate: 8 / 0.75 = 10.667.
    EXPECT_EQ(ratio, "Compression ratio (approximately) is 10.667 : 1");
    EXPECT_EQ(ppi, "-1");
    // The comment field shows its preset and not the library's "left thumb", unlike the bitrate
    // and resolution, which come from the library.
    EXPECT_EQ(comment, "Morvanet");
    EXPECT_DOUBLE_EQ(get_wsq_bitrate(), 0.75);
    EXPECT_EQ(get_wsq_ppi(), -1);
    EXPECT_STREQ(get_wsq_comment(), "left thumb");
    // Cancelling the properties cancels the whole save, even though a file name had already been
    // accepted.
    EXPECT_FALSE(std::filesystem::exists(dir.file("one.wsq")));

    // Next time: refilled from the library, the comment preset again.
    dialogs.onModal = [&](QDialog &d) {
        TWSQpropertiesForm &f = properties(d);
        comment = f.comment_textEdit->text();
        EXPECT_TRUE(f.UnknownPpiCheckBox->isChecked());  // -1 stored: the field waits for a number
        EXPECT_FALSE(f.ppiEdit->isEnabled());
        // Clearing the box enables the resolution field, which has to happen before anything can
        // be typed there.
        f.UnknownPpiCheckBox->setChecked(false);
        f.ppiEdit->clear();
        type_text(*f.ppiEdit, "123456");  // the sixth digit is refused
        EXPECT_EQ(f.ppiEdit->text(), "12345");
        // Letters and the minus sign are refused too, so -1 cannot be typed and is reached through
        // the check box.
        type_text(*f.ppiEdit, "x-");
        EXPECT_EQ(f.ppiEdit->text(), "12345");
        // Selects the "45" of "12345". Typing 9 over it leaves "1239", which shows that the
        // five-digit limit counts the text after the replacement.
        f.ppiEdit->setSelection(3, 2);
        type_text(*f.ppiEdit, "9");  // replacing a selection is allowed
        EXPECT_EQ(f.ppiEdit->text(), "1239");
        f.ppiEdit->selectAll();
        type_text(*f.ppiEdit, "600");
        f.SaveWSQpropertiesButton->click();
    };
    save(w, path("two.wsq"), 1);
    EXPECT_EQ(comment, "Morvanet");
    EXPECT_EQ(get_wsq_ppi(), 600);
    EXPECT_TRUE(dialogs.messages.empty());
}

// What the window writes as WSQ is what lorimel-cli writes with the same values.
TEST_F(SaveTest, WsqBytesEqualTheCommandLineConverters) {
    const QString source = savePicture("card.png", 160, 120, "PNG");
    auto &w = openThroughDialog(source);
    // The dash lies outside ASCII, so the field and the command line must both turn it into the
    // same bytes.
    const QString comment = QString::fromUtf8("Karte 7 \u2013 rechter Daumen");
    dialogs.onModal = [&](QDialog &d) {
        TWSQpropertiesForm &f = properties(d);
        f.BitrateEdit->selectAll();
        type_text(*f.BitrateEdit, "1.25");
        f.ppiEdit->selectAll();
        type_text(*f.ppiEdit, "1000");
        f.comment_textEdit->setText(comment);
        f.SaveWSQpropertiesButton->click();
    };
    save(w, path("window.wsq"), 1);
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();

    QProcess cli;
    // The arguments repeat the values typed above; a change on one side needs the same change on
    // the other.
    cli.start(LORIMEL_CLI, {"convert", source, path("cli.wsq"), "--bitrate", "1.25", "--ppi", "1000", "--comment",
                            comment});
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    const auto window_bytes = testsupport::read_file(dir.file("window.wsq"));
    // Guards the comparison below, which two empty results would also pass.
    EXPECT_GT(window_bytes.size(), 100u);
    EXPECT_EQ(window_bytes, testsupport::read_file(dir.file("cli.wsq")));
}

// In a decimal-comma locale the bitrate is shown, typed and read with a
// comma, and the file is the one a C-locale converter writes.
TEST_F(SaveTest, BitrateWithADecimalComma) {
    // With a null argument setlocale only reports the current locale. The name is copied because
    // later calls may overwrite the returned buffer.
    const std::string was_c = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const QLocale was = QLocale();
    // Qt's default locale is separate from the C library's, so both are switched, and before the
    // window starts.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    const QString source = savePicture("card.png", 96, 88, "PNG");
    auto &w = openThroughDialog(source);
    QString shown, ratio, typedWithPeriod, typed, ratioTyped;
    dialogs.onModal = [&](QDialog &d) {
        TWSQpropertiesForm &f = properties(d);
        shown = f.BitrateEdit->text();
        ratio = f.CompressionRatioLabel->text();
        f.BitrateEdit->selectAll();
        type_text(*f.BitrateEdit, "1.5");
        typedWithPeriod = f.BitrateEdit->text();
        f.BitrateEdit->selectAll();
        // The first comma is accepted as the decimal separator and the second is refused, leaving
        // "1,5". The period typed earlier was dropped, which turned "1.5" into "15".
        type_text(*f.BitrateEdit, "1,5,");
        typed = f.BitrateEdit->text();
        ratioTyped = f.CompressionRatioLabel->text();
        f.SaveWSQpropertiesButton->click();
    };
    save(w, path("komma.wsq"), 1);
    const double stored = get_wsq_bitrate();

    // Both locales go back before the first check, so an assertion that leaves the test early
    // cannot leave German settings to the tests after it.
    QLocale::setDefault(was);
    std::setlocale(LC_ALL, was_c.c_str());

    EXPECT_EQ(shown, "0,75");
    EXPECT_EQ(ratio, "Compression ratio (approximately) is 10,667 : 1");
    EXPECT_EQ(typedWithPeriod, "15");
    EXPECT_EQ(typed, "1,5");
    // 8 / 1.5 = 5.333, so the ratio follows the typed text while the dialog is still open.
    EXPECT_EQ(ratioTyped, "Compression ratio (approximately) is 5,333 : 1");
    EXPECT_DOUBLE_EQ(stored, 1.5);
    ASSERT_TRUE(dialogs.messages.empty());

    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Added to the inherited environment, so the converter keeps everything else it needs to run.
    env.insert("LC_ALL", "C");
    cli.setProcessEnvironment(env);
    // The resolution and comment were never typed: 500 comes from SetUp() and the text is the
    // dialog's preset.
    cli.start(LORIMEL_CLI, {"convert", source, path("c.wsq"), "--bitrate", "1.5", "--ppi", "500", "--comment",
                            "Morvanet"});
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_EQ(testsupport::read_file(dir.file("komma.wsq")), testsupport::read_file(dir.file("c.wsq")));
}

// WSQ takes images from 81 x 81 pixels on.
struct RoundTrip {
    // Position in the Save dialog's filter list, counted from 1.
    int type;
    const char *name;       // as typed in the Save dialog
    const char *written;    // the file that appears
    // Whether the pixels are compared too, or just the size.
    bool lossless;
};

// Google Test finds this by argument lookup and uses it in failure reports; without it the
// parameter would appear as raw bytes.
void PrintTo(const RoundTrip &c, std::ostream *os) { *os << c.type << " as " << c.name; }

// SaveTest already derives from the test base class, so only the parameter interface is added.
class SaveRoundTrip : public SaveTest, public testing::WithParamInterface<RoundTrip> {};

// Every save type reads back with the image's size, and the lossless ones
// with its pixels.
TEST_P(SaveRoundTrip, ReadsBack) {
    const RoundTrip c = GetParam();
    // At 96 x 88 the picture is above the WSQ minimum, so one source serves every type.
    auto &w = openThroughDialog(savePicture("source.png", 96, 88, "PNG"));
    save(w, path(c.name), c.type);
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
    const imageio::LoadResult back = imageio::load_image(path(c.written));
    ASSERT_TRUE(back.ok()) << c.written;
    EXPECT_EQ(back.image.size(), QSize(96, 88));
    if (c.lossless) {
        // Both sides are brought to one format first, so a file that reads back with another pixel
        // layout but the same colours still passes.
        EXPECT_EQ(back.image.convertToFormat(QImage::Format_RGB888),
                  w.WorkBitmap().convertToFormat(QImage::Format_RGB888));
    }
}

// Both Type-8 variants write .bin and count as lossy because they keep one bit per pixel. PGM
// stores a single gray value per pixel, so its lossless mark relies on a gray source picture.
INSTANTIATE_TEST_SUITE_P(
    Types, SaveRoundTrip,
    testing::Values(RoundTrip{1, "o.wsq", "o.wsq", false}, RoundTrip{2, "o.bmp", "o.bmp", true},
                    RoundTrip{3, "o.tif", "o.tif", true}, RoundTrip{4, "o.png", "o.png", true},
                    RoundTrip{5, "o.jpg", "o.jpg", false}, RoundTrip{6, "o.rgb", "o.rgb", true},
                    RoundTrip{7, "o.tga", "o.tga", true}, RoundTrip{8, "o.jp2", "o.jp2", false},
                    RoundTrip{9, "o.jpc", "o.jpc", false}, RoundTrip{10, "o.pbm", "o.pbm", false},
                    RoundTrip{11, "o.pgm", "o.pgm", true}, RoundTrip{12, "o.ppm", "o.ppm", true},
                    RoundTrip{13, "o.bin", "o.bin", false}, RoundTrip{14, "o.bin", "o.bin", false},
                    // A name that is not the type's gets the type's extension.
                    RoundTrip{2, "o.dat", "o.dat.bmp", true}, RoundTrip{11, "o.ppm", "o.ppm.pgm", true},
                    RoundTrip{1, "o", "o.wsq", false}),
    [](const testing::TestParamInfo<RoundTrip> &info) {
        // Test names have to be unique, and the leading type number keeps 13 and 14 apart, as both
        // use o.bin. Characters not allowed in a name become underscores: "1_o.wsq" turns into
        // "1_o_wsq".
        std::string name = std::to_string(info.param.type) + "_" + info.param.name;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(SaveTest, NothingToSaveIsReportedForEveryRoute) {
    auto &w = openThroughDialog(savePicture("a.png", 40, 30, "PNG"));
    // The picture goes but the current file name stays, which is why the message can still name
    // a.png.
    w.ClearImage();  // as after a Type-8 decode that gave nothing
    ASSERT_TRUE(w.WorkBitmap().isNull());
    // One type for each route: a toolkit format, WSQ and Type-8.
    for (const auto &[name, type] : {std::pair{"e.png", 4}, std::pair{"e.wsq", 1}, std::pair{"e.bin", 13}}) {
        dialogs.messages.clear();
        save(w, path(name), type);
        ASSERT_EQ(dialogs.messages.size(), 1u) << name;
        EXPECT_EQ(dialogs.messages[0].kind, ShownMessage::Information);
        EXPECT_EQ(dialogs.messages[0].text,
                  "Error: Invalid or corrupt input image file:\r\na.png\r\nUnable to save file.");
        // The refusal must come before the target is created, so no empty file may be left behind.
        EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
    }
}

// Makes a folder refuse new files, even to root where the file system
// allows it; undone on destruction.
class LockedFolder {
public:
    // Tries plain permissions first and the immutable flag second, since root passes permission
    // checks. error() stays 0 if neither works, and the caller then has to skip.
    explicit LockedFolder(const std::string &path) : path_(path) {
        ::chmod(path.c_str(), 0555);
        if (::access(path.c_str(), W_OK) != 0) {
            error_ = EACCES;
            return;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        // The current flags are read first so that setting one bit leaves the others as they were.
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) {
                // Recorded only after the flag was really set, so the destructor undoes nothing it
                // did not do.
                immutable_ = true;
                error_ = EPERM;
            }
        }
        if (fd >= 0) ::close(fd);
    }
    ~LockedFolder() {
        // The flag has to go before the mode is restored, because an immutable folder refuses
        // chmod as well.
        if (immutable_) {
            const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) ::close(fd);
        }
        ::chmod(path_.c_str(), 0755);
    }
    // The error a new file meets there, or 0 when the folder could not be locked.
    int error() const { return error_; }

private:
    std::string path_;
    bool immutable_ = false;
    int error_ = 0;
};

TEST_F(SaveTest, AFailedSaveSaysWhyAndKeepsTheOldFile) {
    std::filesystem::create_directory(dir.file("locked"));
    // Written before the lock, as the folder accepts no new file afterwards.
    std::ofstream(dir.file("locked/old.wsq")) << "old contents";
    // Large enough for the WSQ encoder: the write, not the encoder, fails.
    auto &w = openThroughDialog(savePicture("a.png", 100, 90, "PNG"));
    {
        // The inner scope unlocks the folder as soon as the save returns, and on the skip path
        // too, so the fixture can remove it later.
        LockedFolder lock(dir.file("locked"));
        if (lock.error() == 0) GTEST_SKIP() << "cannot make a folder read-only here";
        // The old file itself is still writable. The refusal therefore shows that a save creates a
        // new file in the folder instead of writing into the existing one.
        save(w, path("locked/old.wsq"), 1);
    }
    const QString target = path("locked/old.wsq");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, ShownMessage::Information);
    // Just the beginning is compared, because the system's reason at the end depends on which way
    // of locking took effect.
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Error: unable to save file\r\n" + target + "\r\ncannot create " +
                                                     target + ": "))
        << dialogs.messages[0].text.toStdString();
    std::ifstream old(dir.file("locked/old.wsq"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old contents");
}

// An encoder that refuses the image: WSQ takes nothing below 81 x 81.
TEST_F(SaveTest, AnEncoderRefusalSaysWhyAndKeepsTheOldFile) {
    std::ofstream(dir.file("small.wsq")) << "old data";
    auto &w = openThroughDialog(savePicture("small.png", 64, 64, "PNG"));
    save(w, path("small.wsq"), 1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              "Error: unable to save file\r\n" + path("small.wsq") + "\r\nthe WSQ encoder failed (status -14)");
    // "old data" is 8 bytes long, so an unchanged size means the refused save neither emptied nor
    // replaced the file.
    EXPECT_EQ(testsupport::read_file(dir.file("small.wsq")).size(), 8u);
}

TEST_F(SaveTest, Type8SaveHonoursTheInvertBox) {
    QImage dots(8, 1, QImage::Format_Grayscale8);
    // The leftmost pixel goes to the highest bit. Plain gives 0,0,0,1,1,0,1,0, which is 0x1A;
    // inverted gives 1,0,0,0,0,1,0,1, which is 0x85. The value 1 matters: subtracting from 255
    // would make it 254, a white pixel, and the byte 0xC5.
    const uchar values[8] = {0, 1, 128, 129, 255, 0, 200, 0};
    std::memcpy(dots.scanLine(0), values, 8);
    ASSERT_TRUE(dots.save(path("dots.png")));
    auto &w = openThroughDialog(path("dots.png"));
    save(w, path("plain.bin"), 13);
    // Changed between two saves of the same open picture, so the box must be read at save time and
    // the first save must leave the picture unaltered.
    w.TabSheetNISTType8Data->OutputInvertType8ImageCheckBox->setChecked(true);
    save(w, path("inverted.bin"), 13);
    ASSERT_TRUE(dialogs.messages.empty());
    // Uncompressed rows: bit 1 is white (above 128).
    EXPECT_EQ(testsupport::read_file(dir.file("plain.bin")), std::vector<unsigned char>{0x1A});
    // Inverted first: only pure black turns white.
    EXPECT_EQ(testsupport::read_file(dir.file("inverted.bin")), std::vector<unsigned char>{0x85});
    // The side file takes the data file's base name and lists compression 0, width 8 and height 1.
    // Binary mode lets the CR LF endings be compared exactly.
    std::ifstream side(dir.file("plain.txt"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(side), {}), "0\r\n8\r\n1\r\n");
}

}  // namespace
