// Transactions in the window: the record panel, choosing records, Page Up and
// Page Down through the pictures, the field table, Save with the record's
// resolution, and a damaged file.
#include "window_fixture.h"

#include "app/transaction_panel.h"
#include "app/transaction_rows.h"
#include "support/wsq_bytes.h"
#include "nist/image_record.h"
#include "nist/nist_bytes.h"
#include "nist/writer.h"

#include <QBuffer>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

#include <cstdlib>
#include <fstream>

namespace {

using nisttest::Bytes;

std::string png_of(int width, int height, int shade) {
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(shade);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return bytes.toStdString();
}

// A Type-14 record at `ppi` (pixels per inch, SLC 1) holding `data`.
nist::OutRecord type14(int idc, int fgp, int width, int height, int ppi, const std::string &label,
                       const std::string &data) {
    const std::vector<nist::OutField> fields = {
        {2, nist::idc_text(idc)}, {3, "0"},   {4, "TEST"},
        {5, "20261216"},          {6, std::to_string(width)}, {7, std::to_string(height)},
        {8, "1"},                 {9, std::to_string(ppi)},   {10, std::to_string(ppi)},
        {11, label},              {12, "8"},  {13, std::to_string(fgp)},
        {999, data}};
    return {14, idc, nist::tagged_record(14, fields)};
}

nist::OutRecord type2(int idc) { return {2, idc, nist::tagged_record(2, {{2, nist::idc_text(idc)}, {18, "DOE,JOHN"}})}; }

void write_file(const std::string &path, const Bytes &bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

// Type-1, Type-2, a 40 x 30 right index at 1000 ppi, a 24 x 16 left thumb at
// 500 ppi.
Bytes three_record_transaction() {
    return nist::transaction_bytes({}, {type2(0), type14(1, 2, 40, 30, 1000, "PNG", png_of(40, 30, 90)),
                                        type14(2, 6, 24, 16, 500, "PNG", png_of(24, 16, 200))});
}

TEST(TransactionRows, LabelNamesTypePositionResolutionAndCompression) {
    const Bytes bytes = nist::transaction_bytes(
        {}, {type2(0), type14(1, 2, 40, 30, 500, "WSQ20", "not wsq"), type14(2, 99, 40, 30, 0, "JPEGL", "x")});
    const nist::Transaction t = nist::read_transaction(bytes);
    ASSERT_EQ(t.records.size(), 4u);
    const auto label = [&](std::size_t i) {
        return lorimel::record_row_label(t.records[i], nist::describe_image(t, t.records[i], bytes));
    };
    EXPECT_EQ(label(0), "Type-1 \u00b7 transaction information");
    EXPECT_EQ(label(1), "Type-2 \u00b7 descriptive text");
    EXPECT_EQ(label(2), "Type-14 \u00b7 right index \u00b7 500 ppi \u00b7 WSQ20");
    // A code without a name shows the code; a compression we do not decode
    // says so.
    EXPECT_EQ(label(3), "Type-14 \u00b7 position 99 \u00b7 500 ppi \u00b7 JPEGL (unsupported compression)");

    const std::vector<lorimel::FieldRow> rows = lorimel::field_rows(t.records[2]);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().tag, "14.001");
    EXPECT_EQ(rows.front().mnemonic, "LEN");
    EXPECT_EQ(rows.back().tag, "14.999");
    EXPECT_EQ(rows.back().value, "<7 bytes>");
    EXPECT_NE(lorimel::field_rows_text(rows).find("14.013\tFGP\t2\n"), std::string::npos);
}

class TransactionWindowTest : public WindowTest {};

TEST_F(TransactionWindowTest, PanelListsRecordsAndPageKeysStepThroughPictures) {
    // Named .png: the content decides.
    const std::string path = dir.file("case17.png");
    write_file(path, three_record_transaction());
    auto &w = start();
    w.OpenFile(QString::fromStdString(path));
    lorimel::TransactionPanel &panel = *w.RecordPanel;
    ASSERT_TRUE(panel.active());
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(panel.WarningLabel->isVisible());
    ASSERT_EQ(panel.RecordList->count(), 4);
    // The first picture is shown, with its record in the status line.
    EXPECT_EQ(panel.chosenRecord(), 2);
    EXPECT_EQ(w.WorkBitmap().size(), QSize(40, 30));
    EXPECT_TRUE(w.StatusText().startsWith("Record 3 / 4: Type-14 \u00b7 right index \u00b7 1000 ppi"));

    w.FormKeyDown(Qt::Key_PageDown);
    EXPECT_EQ(panel.chosenRecord(), 3);
    EXPECT_EQ(w.WorkBitmap().size(), QSize(24, 16));
    w.FormKeyDown(Qt::Key_PageDown);  // no picture after the last
    EXPECT_EQ(panel.chosenRecord(), 3);
    // Page Up skips the Type-2 record, which has no picture.
    w.FormKeyDown(Qt::Key_PageUp);
    w.FormKeyDown(Qt::Key_PageUp);
    EXPECT_EQ(panel.chosenRecord(), 2);

    // The field table, and its copy.
    ASSERT_GT(panel.FieldTable->rowCount(), 10);
    EXPECT_EQ(panel.FieldTable->item(0, 0)->text(), "14.001");
    panel.CopyFieldsButton->click();
    EXPECT_TRUE(QApplication::clipboard()->text().contains("14.009\tTHPS\t1000\n"));

    // Choosing a record without a picture empties the page and says so.
    panel.chooseRecord(1);
    EXPECT_TRUE(w.WorkBitmap().isNull());
    EXPECT_EQ(w.StatusText(), "Record 2 / 4: Type-2 \u00b7 descriptive text");

    // Thumbnails come for image records only.
    panel.finishThumbnails();
    EXPECT_FALSE(panel.RecordList->item(2)->icon().isNull());
    EXPECT_TRUE(panel.RecordList->item(1)->icon().isNull());
}

TEST_F(TransactionWindowTest, WsqRecordsGetThumbnailsAndBrokenOnesTheirReason) {
    const std::vector<unsigned char> wsq = testsupport::wsq_bytes(256, 200);
    ASSERT_FALSE(wsq.empty());
    const std::string wsqBytes(wsq.begin(), wsq.end());
    const std::string path = dir.file("wsq.eft");
    write_file(path, nist::transaction_bytes({}, {type14(1, 1, 256, 200, 500, "WSQ20", wsqBytes),
                                                  type14(2, 2, 256, 200, 500, "WSQ20", wsqBytes.substr(0, 40))}));
    auto &w = start();
    w.OpenFile(QString::fromStdString(path));
    lorimel::TransactionPanel &panel = *w.RecordPanel;
    ASSERT_EQ(panel.RecordList->count(), 3);
    panel.finishThumbnails();
    EXPECT_FALSE(panel.RecordList->item(1)->icon().isNull());
    EXPECT_TRUE(panel.RecordList->item(1)->toolTip().isEmpty());
    EXPECT_FALSE(panel.RecordList->item(2)->toolTip().isEmpty());
    EXPECT_EQ(w.WorkBitmap().size(), QSize(256, 200));
}

TEST_F(TransactionWindowTest, SaveWritesTheRecordPictureWithItsResolution) {
    const std::string path = dir.file("case17.an2");
    write_file(path, three_record_transaction());
    auto &w = start();
    w.OpenFile(QString::fromStdString(path));
    ASSERT_EQ(w.RecordPanel->chosenRecord(), 2);
    EXPECT_TRUE(w.SuggestedSaveName(".png").endsWith("/case17-003-type14.png"));
    const QString out = QString::fromStdString(dir.file("right-index.png"));
    ASSERT_TRUE(w.SaveFile(out, imageio::SavePng));
    const QImage saved(out);
    ASSERT_EQ(saved.size(), QSize(40, 30));
    EXPECT_NEAR(saved.dotsPerMeterX() * 0.0254, 1000, 1);
}

TEST_F(TransactionWindowTest, DamagedTransactionShowsWhatCouldBeReadAndTheFault) {
    // CNT names a third record the file does not hold.
    Bytes bytes = nist::transaction_bytes({}, {type14(1, 2, 40, 30, 500, "PNG", png_of(40, 30, 90))});
    bytes = nisttest::replaced(bytes, "1<US>1<RS>14<US>01", "1<US>2<RS>14<US>01<RS>14<US>02");
    ASSERT_FALSE(bytes.empty());
    const std::string path = dir.file("short.eft");
    write_file(path, bytes);
    auto &w = start();
    w.OpenFile(QString::fromStdString(path));
    lorimel::TransactionPanel &panel = *w.RecordPanel;
    ASSERT_TRUE(panel.active());
    EXPECT_TRUE(panel.WarningLabel->isVisible());
    EXPECT_FALSE(panel.WarningLabel->text().isEmpty());
    EXPECT_EQ(w.WorkBitmap().size(), QSize(40, 30));

    // An ordinary picture afterwards puts the panel away.
    const QString picture = savePicture("plain.png", 8, 8, "PNG");
    w.OpenFile(picture);
    EXPECT_FALSE(panel.active());
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(w.WorkBitmap().size(), QSize(8, 8));
}

}  // namespace
