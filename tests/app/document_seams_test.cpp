// The shown document and what reaches it: Save names and writes the picture
// on screen with the facts of its file, the WSQ dialog refuses values the
// encoder cannot take, a failed open leaves the view as it was, a batch run
// never touches the document, and keys held by menus and fields stay there.
#include "key_input.h"
#include "window_fixture.h"

#include "app/pages/conversion_engine.h"
#include "app/wsq_properties.h"
#include "imagelib/imagelib.h"
#include "support/fingerprint.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <cmath>
#include <fstream>

using lorimel::TWSQpropertiesForm;

namespace {

class DocumentTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        set_wsq_bitrate(0.75);
        set_wsq_ppi(500);
        set_wsq_comment(nullptr);
    }

    QString path(const std::string &name) const { return QString::fromStdString(dir.file(name)); }

    // A gray PGM of the given size.
    QString pgm(const std::string &name, int width, int height) {
        const auto gray = testsupport::fingerprint_image(width, height);
        std::ofstream out(dir.file(name), std::ios::binary);
        out << "P5\n" << width << ' ' << height << "\n255\n";
        out.write(reinterpret_cast<const char *>(gray.data()), static_cast<std::streamsize>(gray.size()));
        return path(name);
    }

    // lorimel-cli with `arguments`; expects success.
    void cli(const QStringList &arguments) {
        QProcess process;
        process.start(LORIMEL_CLI, arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    // A WSQ file stating 500 ppi and a comment.
    QString wsq(const std::string &name, int width, int height) {
        const QString source = pgm(name + ".pgm", width, height);
        cli({"convert", source, path(name), "--ppi", "500", "--comment", "left thumb"});
        return path(name);
    }

    lorimel::TLorimelMainForm &openThroughDialog(const QString &file) {
        auto &w = start();
        dialogs.openAnswers.push_back(file);
        w.OpenButtonClick();
        EXPECT_TRUE(dialogs.messages.empty());
        return w;
    }
};

TEST_F(DocumentTest, SaveNamesTheShownFileAfterSteppingAndAfterAPaste) {
    wsq("scan1.wsq", 160, 150);
    wsq("scan2.wsq", 100, 90);
    auto &w = openThroughDialog(path("scan1.wsq"));
    w.NavigationStep(lorimel::NavigationInput::Next);
    ASSERT_EQ(w.Document().fileName, path("scan2.wsq"));
    ASSERT_EQ(w.WorkBitmap().size(), QSize(100, 90));

    w.SaveButtonClick();  // cancelled
    ASSERT_EQ(dialogs.saveRequests.size(), 1u);
    EXPECT_EQ(dialogs.saveRequests[0].fileName, path("scan2.wsq"));

    // A pasted picture has no file: the name shown last stands, its facts do not.
    QImage pasted(7, 5, QImage::Format_RGB32);
    pasted.fill(Qt::gray);
    QGuiApplication::clipboard()->setImage(pasted);
    w.PasteButtonClick();
    ASSERT_EQ(w.WorkBitmap().size(), QSize(7, 5));
    EXPECT_EQ(w.Document().facts.ppi, 0);
    w.SaveButtonClick();
    ASSERT_EQ(dialogs.saveRequests.size(), 2u);
    EXPECT_EQ(dialogs.saveRequests[1].fileName, path("scan2.wsq"));
}

// One picture, one set of facts: what the window writes is what lorimel-cli
// convert writes from the same file, resolution included.
TEST_F(DocumentTest, WindowSavesCarryTheResolutionAsTheConverterDoes) {
    const QString source = wsq("card.wsq", 120, 100);
    auto &w = openThroughDialog(source);
    struct Case {
        const char *extension;
        int type;
    };
    for (const Case c : {Case{"png", 4}, Case{"tif", 3}, Case{"jpg", 5}, Case{"bmp", 2}}) {
        const std::string window = std::string("window.") + c.extension;
        const std::string converted = std::string("cli.") + c.extension;
        dialogs.saveAnswers.push_back({path(window), c.type});
        w.SaveButtonClick();
        ASSERT_TRUE(dialogs.messages.empty()) << c.extension;
        cli({"convert", source, path(converted)});
        const QImage read(path(window));
        EXPECT_NEAR(read.dotsPerMeterX() * 0.0254, 500.0, 0.5) << c.extension;
        EXPECT_EQ(testsupport::read_file(dir.file(window)), testsupport::read_file(dir.file(converted))) << c.extension;
    }

    // WSQ: the dialog offers the file's resolution, comment and bitrate, and
    // confirming them writes the converter's bytes.
    QString ppi, comment;
    dialogs.onModal = [&](QDialog &d) {
        auto &f = static_cast<TWSQpropertiesForm &>(d);
        ppi = f.ppiEdit->text();
        comment = f.comment_textEdit->text();
        f.SaveWSQpropertiesButton->click();
    };
    dialogs.saveAnswers.push_back({path("window.wsq"), 1});
    w.SaveButtonClick();
    EXPECT_EQ(ppi, "500");
    EXPECT_EQ(comment, "left thumb");
    cli({"convert", source, path("cli.wsq")});
    EXPECT_EQ(testsupport::read_file(dir.file("window.wsq")), testsupport::read_file(dir.file("cli.wsq")));
}

struct DialogCase {
    const char *bitrate;
    const char *ppi;
    bool refused;
};

class WsqDialogRanges : public DocumentTest, public testing::WithParamInterface<DialogCase> {};

// Values the encoder or the converter would refuse keep the dialog open with
// a message; nothing out of range is ever stored or written.
TEST_P(WsqDialogRanges, RefusedValuesKeepTheDialogOpen) {
    auto &w = openThroughDialog(pgm("a.pgm", 100, 90));
    const DialogCase c = GetParam();
    bool stayedOpen = false;
    QString refusal;
    dialogs.onModal = [&](QDialog &d) {
        auto &f = static_cast<TWSQpropertiesForm &>(d);
        f.BitrateEdit->setText(c.bitrate);
        f.ppiEdit->setText(c.ppi);
        f.SaveWSQpropertiesButton->click();
        stayedOpen = d.isVisible();
        refusal = f.RefusalLabel->text();
        if (d.isVisible()) f.CancelWSQpropertiesButton->click();
    };
    dialogs.saveAnswers.push_back({path("out.wsq"), 1});
    w.SaveButtonClick();
    EXPECT_EQ(stayedOpen, c.refused);
    EXPECT_EQ(refusal.isEmpty(), !c.refused);
    EXPECT_EQ(QFileInfo::exists(path("out.wsq")), !c.refused);
    if (c.refused) {
        EXPECT_DOUBLE_EQ(get_wsq_bitrate(), 0.75);
        EXPECT_EQ(get_wsq_ppi(), 500);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WsqDialogRanges,
                         testing::Values(DialogCase{"0", "500", true}, DialogCase{"8.5", "500", true},
                                         DialogCase{"0.75", "0", true}, DialogCase{"0.75", "-5", true},
                                         DialogCase{"8", "99999", false}, DialogCase{"2.25", "-1", false},
                                         DialogCase{"", "", false}));

TEST_F(DocumentTest, TheDialogOffersUnknownAndEstimatesTheSize) {
    auto &w = openThroughDialog(pgm("a.pgm", 600, 500));
    QString estimate;
    dialogs.onModal = [&](QDialog &d) {
        auto &f = static_cast<TWSQpropertiesForm &>(d);
        estimate = f.EstimatedSizeLabel->text();  // 0.75 x 300,000 / 8 bytes
        f.UnknownPpiCheckBox->setChecked(true);
        EXPECT_EQ(f.ppiEdit->text(), "-1");
        f.ppiEdit->setEnabled(true);
        f.ppiEdit->clear();
        type_text(*f.ppiEdit, "-1-");  // typed as well: one leading minus
        EXPECT_EQ(f.ppiEdit->text(), "-1");
        f.SaveWSQpropertiesButton->click();
    };
    dialogs.saveAnswers.push_back({path("out.wsq"), 1});
    w.SaveButtonClick();
    EXPECT_EQ(estimate, QString::fromUtf8("Estimated size \u2248 28 KB"));
    EXPECT_EQ(get_wsq_ppi(), -1);
    EXPECT_TRUE(QFileInfo::exists(path("out.wsq")));
    EXPECT_EQ(lorimel::estimated_size_text(0.75, 1600 * 1500), QString::fromUtf8("Estimated size \u2248 225 KB"));
    EXPECT_EQ(lorimel::estimated_size_text(8, 4000 * 4000), QString::fromUtf8("Estimated size \u2248 16.0 MB"));
    EXPECT_TRUE(lorimel::estimated_size_text(0, 100).isEmpty());
}

TEST_F(DocumentTest, AFailedOpenLeavesTheViewAndSaysWhy) {
    const QString good = pgm("good.pgm", 80, 40);
    std::ofstream(dir.file("bad.wsq"), std::ios::binary) << std::string("\xff\xa0\xff\xa8\x00\x02", 6);
    auto &w = openThroughDialog(good);
    const double ratio = w.AspectRatio();
    for (const std::string name : {"bad.wsq", "absent.wsq"}) {
        dialogs.messages.clear();
        w.OpenFile(path(name));
        ASSERT_EQ(dialogs.messages.size(), 1u);
        const QStringList lines = dialogs.messages[0].text.split("\r\n");
        ASSERT_EQ(lines.size(), 3) << dialogs.messages[0].text.toStdString();
        EXPECT_EQ(lines[0], "Error: failed to open image.");
        EXPECT_EQ(lines[1], "Maybe image file extension in incorect.");
        EXPECT_FALSE(lines[2].isEmpty());
        // Fit still works on the picture on screen: nothing was reset.
        EXPECT_EQ(w.ImageWidth(), 80);
        EXPECT_EQ(w.AspectRatio(), ratio);
        EXPECT_EQ(w.Document().fileName, good);
        w.FitViewSpeedButtonClick();
        EXPECT_NEAR(static_cast<double>(w.OutputImage->width()) / w.OutputImage->height(), 2.0, 0.05);
    }
}

// While a batch runs, stepping through the folder shows each file, and Save
// writes the picture that is shown.
TEST_F(DocumentTest, ABatchRunLeavesTheShownPictureAlone) {
    pgm("a.pgm", 30, 20);
    pgm("b.pgm", 50, 10);
    auto &w = openThroughDialog(path("a.pgm"));
    w.hostSetBusy(true);
    w.NavigationStep(lorimel::NavigationInput::Next);
    EXPECT_EQ(w.OutputImage->size(), QSize(50, 10));
    EXPECT_EQ(w.Document().fileName, path("b.pgm"));
    dialogs.saveAnswers.push_back({path("shown.png"), 4});
    w.SaveButtonClick();
    w.hostSetBusy(false);
    EXPECT_EQ(QImage(path("shown.png")).size(), QSize(50, 10));
}

TEST_F(DocumentTest, KeysHeldByMenusFieldsAndListsStayThere) {
    pgm("a.pgm", 30, 20);
    pgm("b.pgm", 40, 20);
    auto &w = openThroughDialog(path("a.pgm"));
    QApplication::setActiveWindow(&w);

    // The menu bar in keyboard navigation, and an open menu.
    w.menuBar()->setFocus();
    press_key(*w.menuBar(), Qt::Key_Right);
    EXPECT_EQ(w.Document().fileName, path("a.pgm"));
    w.menuBar()->clearFocus();
    w.MenuFile->popup(w.mapToGlobal(QPoint(10, 10)));
    QApplication::processEvents();
    press_key(w, Qt::Key_Right);
    EXPECT_EQ(w.Document().fileName, path("a.pgm"));
    w.MenuFile->hide();
    QApplication::processEvents();

    // The zoom-factor field keeps Home, End, Left and Return.
    w.MenuZoomToolbar->trigger();
    w.MoreLessCornerButtonClick();
    w.ZoomEdit->setFocus();
    const Qt::WindowStates state = w.windowState();
    for (int key : {Qt::Key_Home, Qt::Key_End, Qt::Key_Left, Qt::Key_Return}) press_key(*w.ZoomEdit, key);
    EXPECT_EQ(w.Document().fileName, path("a.pgm"));
    EXPECT_EQ(w.windowState(), state);
    w.ZoomEdit->clearFocus();

    // Ctrl+C in a text copies its selection, not the picture.
    w.ShowPage(w.TabSheetConverter);
    QPlainTextEdit &memo = *w.TabSheetConverter->ConversionFailuresMemo;
    memo.setPlainText("scan.jpg: corrupted JPEG data");
    memo.selectAll();
    memo.setFocus();
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "scan.jpg: corrupted JPEG data");
    EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());

    // With nothing holding the keyboard, the window's keys act.
    w.LorimelPageControl->setCurrentWidget(w.TabSheetImage);
    w.MenuZoomToolbar->trigger();  // the zoom panel and its field go away
    w.setFocus();
    press_in_window(w, Qt::Key_Right);
    EXPECT_EQ(w.Document().fileName, path("b.pgm"));
}

}  // namespace
