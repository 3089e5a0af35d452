/*
 * Turns the facts about a picture into name and value rows, shows them in a two-column tree and
 * copies them as text. file_information_rows decides which rows exist, leaving out most facts that
 * are unknown. showInformation keeps the result in rows_ and builds the tree from it, one
 * top-level item per row in the same order. copyRows depends on that match: it reads the selection
 * from the tree but the text from rows_, so the two must change together.
 */
#include "app/metadata_panel.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeySequence>
#include <QLocale>
#include <QTreeWidget>

namespace lorimel {

namespace {

// QString::number ignores the locale: the decimal sign is a point and digits are not grouped.
QString number(double value, int decimals) { return QString::number(value, 'f', decimals); }

QString bytes_text(long long size) {
    const QString exact = QStringLiteral("%1 bytes").arg(size);
    if (size < 1024) return exact;
    const double kib = static_cast<double>(size) / 1024.0;
    return exact + (kib < 1024.0 ? QStringLiteral(" (%1 KB)").arg(number(kib, 1))
                                 : QStringLiteral(" (%1 MB)").arg(number(kib / 1024.0, 2)));
}

}  // namespace

QString compression_ratio_text(int width, int height, double bitsPerPixel, long long fileSize) {
    if (width <= 0 || height <= 0 || fileSize <= 0 || bitsPerPixel <= 0) return QString();
    // Widened before multiplying, since width * height in int could overflow for a large picture.
    const double raw = static_cast<double>(width) * height * bitsPerPixel / 8.0;
    return number(raw / static_cast<double>(fileSize), 1) + QStringLiteral(" : 1");
}

QString physical_size_text(int width, int height, int ppi) {
    if (width <= 0 || height <= 0 || ppi <= 0) return QString();
    // Divided as double, or the fraction of an inch would be lost: 750 pixels at 500 ppi are 1.5
    // in, hence 38.1 mm.
    const double win = static_cast<double>(width) / ppi, hin = static_cast<double>(height) / ppi;
    return QStringLiteral("%1 x %2 mm (%3 x %4 in)")
        .arg(number(win * 25.4, 1), number(hin * 25.4, 1), number(win, 2), number(hin, 2));
}

QList<InfoRow> file_information_rows(const FileInformation &info) {
    QList<InfoRow> rows;
    if (!info.fileName.isEmpty()) {
        const QFileInfo file(info.fileName);
        rows.append(InfoRow{"File", file.fileName()});
        rows.append(InfoRow{"Folder", QDir::toNativeSeparators(file.absolutePath())});
    } else {
        rows.append(InfoRow{"File", "(pasted picture, not from a file)"});
    }
    if (info.count > 0 && info.position > 0)
        rows.append(InfoRow{"Position in folder", QStringLiteral("%1 / %2").arg(info.position).arg(info.count)});
    if (!info.format.isEmpty()) {
        QString format = info.format;
        if (!info.namedFormat.isEmpty()) format += " (named as " + info.namedFormat + ")";
        rows.append(InfoRow{"Format", format});
    }
    // An empty file still gets its "0 bytes" row, though no ratio can be computed for it.
    if (info.fileSize >= 0) rows.append(InfoRow{"File size", bytes_text(info.fileSize)});
    if (info.width > 0 && info.height > 0)
        rows.append(InfoRow{"Picture", QStringLiteral("%1 x %2 pixels").arg(info.width).arg(info.height)});
    if (!info.depth.isEmpty()) rows.append(InfoRow{"Depth", info.depth});
    // The helper checks its own inputs, so an empty text is the sign to leave the row out; the
    // print size below works the same way.
    const QString ratio = compression_ratio_text(info.width, info.height, info.bitsPerPixel, info.fileSize);
    if (!ratio.isEmpty()) rows.append(InfoRow{"Compression ratio", ratio});
    // Added in every case, so a missing resolution is stated rather than passed over.
    rows.append(InfoRow{"Resolution", info.ppi > 0 ? QStringLiteral("%1 ppi").arg(info.ppi)
                                            : QStringLiteral("not stated by the file")});
    const QString physical = physical_size_text(info.width, info.height, info.ppi);
    if (!physical.isEmpty()) rows.append(InfoRow{"Print size", physical});
    if (info.wsq) {
        rows.append(InfoRow{"Implementation number", QString::number(info.implementationNumber)});
        // Shown even when the comment is empty.
        rows.append(InfoRow{"Comment", info.wsqComment});
        if (info.nistcom.isEmpty()) rows.append(InfoRow{"NISTCOM", "none in this file"});
        // The entries are a list of pairs, so their order is kept and a repeated name gets a row
        // each time.
        for (const auto &[name, value] : info.nistcom) rows.append(InfoRow{"NISTCOM " + name, value});
    }
    return rows;
}

QString rows_as_text(const QList<InfoRow> &rows) {
    QStringList lines;
    for (const InfoRow &row : rows) lines << row.name + '\t' + row.value;
    return lines.join('\n');
}

MetadataPanel::MetadataPanel(QWidget *parent) : QDockWidget("File information", parent) {
    // QMainWindow identifies docks by object name when it saves and restores its layout, so
    // renaming this one would lose its stored place.
    setObjectName("FileInformationPanel");
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    FileInformationTree = new QTreeWidget(this);
    FileInformationTree->setObjectName("FileInformationTree");
    FileInformationTree->setColumnCount(2);
    FileInformationTree->setHeaderLabels({"Field", "Value"});
    FileInformationTree->setRootIsDecorated(false);
    // Taken only by a click: the arrow keys keep stepping through the folder.
    FileInformationTree->setFocusPolicy(Qt::ClickFocus);
    FileInformationTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FileInformationTree->setUniformRowHeights(true);
    FileInformationTree->setWordWrap(false);
    // Cutting the middle keeps both ends of a long path readable; the tooltip set in
    // showInformation holds the whole value.
    FileInformationTree->setTextElideMode(Qt::ElideMiddle);
    // Room for a folder name and a file size beside the field names.
    FileInformationTree->setMinimumWidth(300);
    FileInformationTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    FileInformationTree->header()->setStretchLastSection(true);
    FileInformationTree->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *copy = new QAction("&Copy", FileInformationTree);
    copy->setShortcut(QKeySequence::Copy);
    // Active only while the tree has the focus, so the Copy key is not taken from the rest of the
    // window.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, [this] { copyRows(); });
    auto *copyAll = new QAction("Copy &all", FileInformationTree);
    connect(copyAll, &QAction::triggered, this, [this] {
        // With nothing selected copyRows falls back to every row; the user's selection is lost in
        // doing so.
        FileInformationTree->clearSelection();
        copyRows();
    });
    FileInformationTree->addAction(copy);
    FileInformationTree->addAction(copyAll);
    setWidget(FileInformationTree);
}

void MetadataPanel::showInformation(const FileInformation &info) {
    rows_ = file_information_rows(info);
    FileInformationTree->clear();
    for (const InfoRow &row : rows_) {
        // Constructing the item with the tree as parent appends it and hands over ownership;
        // clear() deletes it later.
        auto *item = new QTreeWidgetItem(FileInformationTree, {row.name, row.value});
        item->setToolTip(1, row.value);
    }
}

void MetadataPanel::clearInformation() {
    rows_.clear();
    FileInformationTree->clear();
}

void MetadataPanel::copyRows() {
    QList<InfoRow> chosen;
    // Item i stands for rows_[i], so sorting the tree would copy the wrong rows. Walking by index
    // also yields display order, whatever order the rows were clicked in.
    for (int i = 0; i < FileInformationTree->topLevelItemCount(); ++i)
        if (FileInformationTree->topLevelItem(i)->isSelected() && i < rows_.size()) chosen << rows_[i];
    // If the panel itself is empty, chosen stays empty and the clipboard receives an empty text.
    if (chosen.isEmpty()) chosen = rows_;
    // A single value is copied alone: that is what a user wants to paste.
    const QString text = chosen.size() == 1 ? chosen.first().value : rows_as_text(chosen);
    QGuiApplication::clipboard()->setText(text);
}

}  // namespace lorimel
