/*
 * Lays out a grid of command buttons and runs two things itself: a WSQ decode and encode round
 * trip through memory, and loops that repeat one open or save. Decoding a chosen file fills the
 * demonstration image, and encoding later reads that same image, turns it by 180 degrees and
 * writes a new file. The encode button therefore starts disabled and is enabled at the end of a
 * decode that gave pixels. Dialogs, previews, opening and saving all go through the host, and the
 * constructor connects just the four buttons whose handlers live here.
 */
#include "app/pages/menu_page.h"
#include "app/named.h"

#include "app/format_lists.h"
#include "app/page_host.h"
#include "app/save_choices.h"
#include "common/pending_file.h"
#include "imageio/library_io.h"
#include "imagelib/imagelib.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace lorimel {

namespace {

const char *const kCaption = "Tarnwick";
const char *const kLibraryCaption = "WSQ library error";
const char *const kDecodedText =
    "WSQ file was loaded into memory stream and decompressed into another memory stream.\r\n"
    "Now please press button \"stream -> WSQ\" to compress memory stream and save it to file.\r\n"
    "WSQ compressed byte array was converted to HBITMAP for showing on screen.";
const char *const kEncodedText =
    "Memory stream was compressed into another memory stream and saved to WSQ file.\r\n"
    "Now please press button \"Open\", select the saved file, open it and have a look at the\r\n"
    "results of memory stream processing. The processed image is mirrored/flipped\r\n"
    "(UP<->DOWN and LEFT<->RIGHT).";

// The WSQ stream calls hand back raw buffers that are released with std::free, not delete. A
// unique_ptr with this deleter does so on each way out of a handler.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

// A dialog's "default extension": added when the chosen name has none.
QString with_default_extension(const QString &name, const char *extension) {
    // The suffix is the text after the last dot, so "scan" becomes "scan.wsq" while "scan.v2"
    // already counts as having an extension and stays as it is.
    return QFileInfo(name).suffix().isEmpty() ? name + '.' + extension : name;
}

}  // namespace

int leak_test_cycle_count(const QString &text) {
    // toInt clears ok for empty text, for text such as "ten" and for numbers beyond int, and those
    // give 1. Zero and negative numbers are valid integers and come back unchanged.
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    return ok ? n : 1;
}

std::vector<unsigned char> turned_half_way(const std::vector<unsigned char> &gray, int width, int height) {
    // The result has the input's length from the start, filled with zeros. If the dimensions are
    // not positive or do not multiply to that length, these zeros are returned, because a reversal
    // only means a half turn for a complete w by h image. A 2 by 2 image {1, 2, 3, 4} gives {4, 3,
    // 2, 1}: the 1 at the top left ends at the bottom right.
    std::vector<unsigned char> turned(gray.size());
    if (width <= 0 || height <= 0 || gray.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return turned;
    // Row y, column x lands on row h-1-y, column w-1-x: the whole buffer reversed.
    std::copy(gray.rbegin(), gray.rend(), turned.begin());
    return turned;
}

TMenuPage::TMenuPage(PageHost &host, QWidget *parent) : QWidget(parent), host_(host) {
    setObjectName("TabSheetMenu");
    auto *grid = new QGridLayout(this);
    // Adding a widget to the page's own layout makes the page its parent, so the raw pointers kept
    // in the members are never deleted by hand.
    auto button = [&](const char *name, const char *caption, int row, int column) {
        auto *b = named(new QPushButton(caption), name);
        grid->addWidget(b, row, column);
        return b;
    };
    OpenButton = button("OpenButton", "Open", 0, 0);
    SaveButton = button("SaveButton", "Save", 0, 1);
    SaveButton->setEnabled(false);
    WSQtoStreamButton = button("WSQtoStreamButton", "WSQ -> Stream", 1, 0);
    StreamToWSQButton = button("StreamToWSQButton", "Stream -> WSQ", 1, 1);
    // There is nothing to encode yet: the demonstration image is empty and its width and height
    // are 0.
    StreamToWSQButton->setEnabled(false);
    Type8SignatureButton = button("Type8SignatureButton", "NIST Type-8 signature image", 2, 0);
    ConverterButton = button("ConverterButton", "Converter", 2, 1);
    AboutButton = button("AboutButton", "About", 3, 0);
    CopyButton = button("CopyButton", "Copy image to clipboard", 4, 0);
    PasteButton = button("PasteButton", "Paste image from clipboard", 4, 1);
    TestMemoryLeakOpenButton = button("TestMemoryLeakOpenButton", "Test memory leak (open)", 5, 0);
    TestMemoryLeakSaveButton = button("TestMemoryLeakSaveButton", "Test memory leak (save)", 5, 1);
    TestMemoryLeakLabel =
        named(new QLabel("Number of cycles (of image loading/saving)"), "TestMemoryLeakLabel");
    grid->addWidget(TestMemoryLeakLabel, 6, 0);
    TestMemoryLeakEdit = named(new QLineEdit("10"), "TestMemoryLeakEdit");
    grid->addWidget(TestMemoryLeakEdit, 6, 1);
    NativeFileOpenDialogCheckBox = named(new QCheckBox("Native file open dialog"), "NativeFileOpenDialogCheckBox");
    grid->addWidget(NativeFileOpenDialogCheckBox, 7, 1);
    // Row 8 holds no widget and takes the spare height, which keeps the buttons together at the
    // top.
    grid->setRowStretch(8, 1);

    connect(WSQtoStreamButton, &QPushButton::clicked, this, [this] { WSQtoStreamButtonClick(); });
    connect(StreamToWSQButton, &QPushButton::clicked, this, [this] { StreamToWSQButtonClick(); });
    connect(TestMemoryLeakOpenButton, &QPushButton::clicked, this, [this] { TestMemoryLeakOpenButtonClick(); });
    connect(TestMemoryLeakSaveButton, &QPushButton::clicked, this, [this] { TestMemoryLeakSaveButtonClick(); });
}

// Replaces pixels and size together and checks neither against the other. Resolution and comment
// are not touched, so a caller that has them sets them afterwards, as the decode handler does.
void TMenuPage::setDemonstrationImage(std::vector<unsigned char> gray, int width, int height) {
    demoGray_ = std::move(gray);
    demoWidth_ = width;
    demoHeight_ = height;
}

void TMenuPage::WSQtoStreamButtonClick() {
    const QString name =
        host_.hostDialogs().openFileName(host_.hostWindow(), "FBI Wavelet Scalar Quantization (*.wsq)|*.wsq");
    if (name.isEmpty()) return;

    QByteArray bytes;
    QFile file(name);
    // The decoder takes its length as an int, hence the upper bound. A file that is too long or
    // cannot be opened leaves the array empty, and the header check below is the first to see
    // that.
    if (file.open(QIODevice::ReadOnly) && file.size() <= INT_MAX) bytes = file.readAll();

    // The viewer's limit holds here too: a short file may describe a picture
    // of gigabytes.
    const std::int64_t limit = host_.hostMaxPixels();
    const std::string refusal = imageio::library::wsq_header_refusal(
        reinterpret_cast<const unsigned char *>(bytes.constData()), static_cast<std::size_t>(bytes.size()), limit);
    if (!refusal.empty()) {
        host_.hostDialogs().plain(host_.hostWindow(),
                             "Unable to open image file " + name + ":\r\n" + QString::fromStdString(refusal));
        return;
    }

    unsigned char *gray = nullptr;
    int width = 0, height = 0, ppi = -1;
    char *comment = nullptr;
    const int status = wsq_stream_decode(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                         static_cast<int>(bytes.size()), &gray, &width, &height, &ppi, &comment);
    // Ownership is taken before the status is tested, so buffers from a decode that failed part
    // way are freed by the early return too.
    std::unique_ptr<unsigned char, FreeDeleter> grayOwner(gray);
    std::unique_ptr<char, FreeDeleter> commentOwner(comment);
    // A failed decode keeps the previous demonstration image and says so,
    // instead of claiming the stream was decompressed.
    if (status != 1 || !gray || width <= 0 || height <= 0) {
        host_.hostDialogs().error(host_.hostWindow(), "Unable to load file", kLibraryCaption);
        return;
    }

    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The pixels are copied because grayOwner frees the decoder's buffer when this handler
    // returns.
    setDemonstrationImage(std::vector<unsigned char>(gray, gray + size), width, height);
    demoPpi_ = ppi;
    demoComment_ = comment ? std::string(comment) : std::string();

    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        // The decoded block is packed without gaps, but QImage pads each row to a multiple of 4
        // bytes: 5 pixels take 15 bytes and the next row starts at 16. Each target row is
        // therefore fetched with scanLine instead of running one pointer through.
        unsigned char *row = picture.scanLine(y);
        const unsigned char *src = gray + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = src[x];
    }
    if (!picture.isNull()) {
        host_.hostPreviewPicture(picture);
        SaveButton->setEnabled(true);
    } else {
        host_.hostDialogs().error(host_.hostWindow(), "Unable to load file", kLibraryCaption);
    }
    host_.hostDialogs().message(host_.hostWindow(), kDecodedText, kCaption);
    StreamToWSQButton->setEnabled(true);
}

void TMenuPage::StreamToWSQButtonClick() {
    int filterIndex = 1;
    QString name = host_.hostDialogs().saveFileName(host_.hostWindow(), "WSQ Files (*.wsq)|*.wsq", QString(), QString(),
                                               filterIndex);
    if (name.isEmpty()) return;
    name = with_default_extension(name, "wsq");

    // The turn works from demoGray_ into a separate buffer and leaves the source alone, so
    // pressing the button twice writes the same orientation twice instead of turning the image
    // back.
    turned_ = turned_half_way(demoGray_, demoWidth_, demoHeight_);
    unsigned char *bytes = nullptr;
    int length = 0;
    // Success is 0 here, whereas the decode call reports it as 1. The encoding values are fixed,
    // so demoPpi_ and demoComment_ from an earlier decode do not carry over into the new file.
    const int status = wsq_stream_encode(turned_.data(), demoWidth_, demoHeight_, 0.75, 500, "Morvanet", &bytes,
                                         &length);
    std::unique_ptr<unsigned char, FreeDeleter> bytesOwner(bytes);
    // A failed encode writes nothing rather than whatever was left behind.
    if (status != 0 || !bytes || length <= 0) {
        host_.hostDialogs().error(host_.hostWindow(), "Unable to compress the image into WSQ; no file was written.",
                             kLibraryCaption);
        return;
    }
    common::PendingFile out(QFile::encodeName(name).toStdString());
    // The short-circuit order matters: commit is reached only when the file was created and the
    // full length was written.
    if (!out.created() || out.write_all(bytes, static_cast<size_t>(length)) != static_cast<size_t>(length) ||
        !out.commit()) {
        host_.hostDialogs().error(host_.hostWindow(),
                             "Unable to write file " + name + ": " + QString::fromLocal8Bit(std::strerror(out.error())),
                             kCaption);
        return;
    }
    host_.hostDialogs().message(host_.hostWindow(), kEncodedText, kCaption);
}

// Both buttons switch together, so neither test can be started from the page while the other is
// running.
void TMenuPage::setTestButtonsEnabled(bool on) {
    TestMemoryLeakOpenButton->setEnabled(on);
    TestMemoryLeakSaveButton->setEnabled(on);
}

void TMenuPage::TestMemoryLeakOpenButtonClick() {
    setTestButtonsEnabled(false);
    const int n = leak_test_cycle_count(TestMemoryLeakEdit->text());
    const QString name = host_.hostDialogs().openFileName(host_.hostWindow(), open_filter_string());
    if (!name.isEmpty())
        for (int cycle = 0; cycle <= n; ++cycle) host_.hostOpenFile(name);
    setTestButtonsEnabled(true);
    host_.hostDialogs().plain(host_.hostWindow(), "Memory leak test (opening) finished.");
}

void TMenuPage::TestMemoryLeakSaveButtonClick() {
    setTestButtonsEnabled(false);
    const int n = leak_test_cycle_count(TestMemoryLeakEdit->text());
    int filterIndex = 1;
    QString name = host_.hostDialogs().saveFileName(host_.hostWindow(), save_filter_string(), QString(), QString(), filterIndex);
    if (!name.isEmpty()) {
        name = with_default_extension(name, "wsq");
        // The filter index goes to the host as the save type, so the order of entries in the save
        // filter decides the format. Each round uses the same name and writes the same file again.
        for (int cycle = 0; cycle <= n; ++cycle) host_.hostSaveFile(name, filterIndex);
    }
    setTestButtonsEnabled(true);
    host_.hostDialogs().plain(host_.hostWindow(), "Memory leak test (saving) finished.");
}

}  // namespace lorimel
