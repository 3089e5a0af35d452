// The "File information" panel beside the picture: what the shown file is
// (name, folder, position among the folder's images, format, size on disk,
// compression ratio, resolution) and, for WSQ, every NISTCOM entry. Rows can
// be selected and copied.
#pragma once

#include <QDockWidget>
#include <QList>
#include <QPair>
#include <QString>

class QTreeWidget;

namespace lorimel {

// Everything the panel shows, gathered by the window.
struct FileInformation {
    QString fileName;       // full path; empty for a pasted picture
    QString format;         // "WSQ", "PNG", ... (what the content was when the name lied)
    QString namedFormat;    // what the name's extension says, when it differs from `format`
    long long fileSize = -1;  // bytes; -1 when unknown
    int width = 0;
    int height = 0;
    double bitsPerPixel = 24;  // of the uncompressed picture: 8 for gray, 1 for bilevel
    QString depth;
    int ppi = 0;            // 0 or less: the file states none
    int position = 0;       // 1-based place among the folder's images; 0 when not listed
    int count = 0;
    QList<QPair<QString, QString>> nistcom;
    bool wsq = false;
    QString wsqComment;
    int implementationNumber = 0;
};

struct InfoRow {
    QString name;
    QString value;
    bool operator==(const InfoRow &) const = default;
};

// The rows in display order; numbers in the C locale's form so they copy
// cleanly into other programs.
QList<InfoRow> file_information_rows(const FileInformation &info);

// "10.7 : 1" from the picture's uncompressed size over the file's; empty
// when either is unknown.
QString compression_ratio_text(int width, int height, double bitsPerPixel, long long fileSize);

// "27.7 x 31.6 mm (1.09 x 1.24 in)" from the pixel size and ppi; empty
// without a resolution.
QString physical_size_text(int width, int height, int ppi);

// Rows as tab-separated lines, the way they are copied.
QString rows_as_text(const QList<InfoRow> &rows);

class MetadataPanel : public QDockWidget {
    Q_OBJECT
public:
    explicit MetadataPanel(QWidget *parent = nullptr);

    void showInformation(const FileInformation &info);
    void clearInformation();
    const QList<InfoRow> &rows() const { return rows_; }
    // Copies the selected rows, or every row when none is selected.
    void copyRows();

    QTreeWidget *FileInformationTree = nullptr;

private:
    QList<InfoRow> rows_;
};

}  // namespace lorimel
