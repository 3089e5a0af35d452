/*
 * Puts Qt's file choosers, message boxes and URL opening behind the calls the rest of the program
 * makes. File filters pass through to_qt_filter first, and a cancelled chooser answers with an
 * empty string. The message boxes are built on the stack, switched to plain text and run modally,
 * so those calls return only once the user has answered.
 */
#include "app/dialogs.h"
#include "app/format_lists.h"
#include "app/view_math.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QUrl>

namespace lorimel {

QString QtDialogs::openFileName(QWidget *parent, const QString &filter, const QString &directory) {
    return QFileDialog::getOpenFileName(parent, QString(), directory, to_qt_filter(filter));
}

namespace {

// "wsq" from "WSQ - ... (*.wsq)": the extension a name typed without one gets
// under that filter.
QString filter_suffix(const QString &qtFilter) {
    // The last "(*." is taken, as a description may hold parentheses of its own. In "WSQ (*.wsq)"
    // it sits at 4 and the ")" at 10, so the three characters from 7 give "wsq"; in "(*.jpg
    // *.jpeg)" the space ends the suffix at "jpg".
    const qsizetype star = qtFilter.lastIndexOf(QLatin1String("(*."));
    if (star < 0) return QString();
    const qsizetype end = qtFilter.indexOf(QRegularExpression("[ ;)]"), star + 3);
    const QString suffix = qtFilter.mid(star + 3, end < 0 ? -1 : end - star - 3);
    // "*.*" names no extension, so a typed name gets none added.
    return suffix == u"*" ? QString() : suffix;
}

}  // namespace

// The result of exec() is dropped; a caller that needs it asks the dialog, as
// ShowWSQpropertiesForm does with form.result().
void Dialogs::runModal(QDialog &dialog) { dialog.exec(); }

// `filterIndex` counts from 1 and works both ways: it preselects a filter on entry and is
// rewritten only when the user accepts, so a cancel leaves it as it was.
QString QtDialogs::saveFileName(QWidget *parent, const QString &filter, const QString &directory,
                                const QString &fileName, int &filterIndex) {
    const QStringList filters = to_qt_filter(filter).split(";;");
    QFileDialog dialog(parent, QString(), directory);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    if (filterIndex >= 1 && filterIndex <= filters.size()) dialog.selectNameFilter(filters[filterIndex - 1]);
    // The connection below sees only later choices, so the suffix for the initial filter is set
    // here.
    dialog.setDefaultSuffix(filter_suffix(dialog.selectedNameFilter()));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString &chosen) { dialog.setDefaultSuffix(filter_suffix(chosen)); });
    if (!fileName.isEmpty()) dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    // A filter that is not in the list gives -1 and so 0; SaveButtonClick tests the number with
    // is_valid_save_type before keeping it.
    filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return dialog.selectedFiles().first();
}

QString QtDialogs::directoryName(QWidget *parent, const QString &title, const QString &start) {
    return QFileDialog::getExistingDirectory(parent, title, start);
}

DialogResult QtDialogs::information(QWidget *parent, const QString &text, DialogButtons buttons) {
    QMessageBox box(QMessageBox::Information, QApplication::applicationName(), text,
                    buttons == DialogButtons::Ok ? QMessageBox::Ok : QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Let the platform size the box, then put it over the middle of the
    // main window, wherever that window is.
    box.adjustSize();
    if (parent) {
        // frameGeometry() is in screen coordinates, so the point worked out from it can go
        // straight to move().
        const QRect frame = parent->frameGeometry();
        const QSize size = box.frameGeometry().size();
        const Point at = centred_on({frame.left(), frame.top()}, {frame.width(), frame.height()},
                                    {size.width(), size.height()});
        box.move(at.x, at.y);
    }
    // Closing the box without choosing counts as Cancel when that button is offered.
    return box.exec() == QMessageBox::Ok ? DialogResult::Ok : DialogResult::Cancel;
}

// Message texts can carry what a file or a server said; Qt would render
// anything that looks like markup, links included, so every box shows its
// text as plain text.
void QtDialogs::plain(QWidget *parent, const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void QtDialogs::error(QWidget *parent, const QString &text, const QString &caption) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void QtDialogs::message(QWidget *parent, const QString &text, const QString &caption) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// True means that the desktop took the request, not that the page opened.
bool QtDialogs::openUrl(const QString &url) { return QDesktopServices::openUrl(QUrl(url)); }

}  // namespace lorimel
