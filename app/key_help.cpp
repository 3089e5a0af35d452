/*
 * Keeps the help table in one list and renders it twice: as tab-separated lines for the clipboard
 * and as a two-level tree with a bold row per group. Both walks start a new group when an entry's
 * group differs from the one before, so the order of the list decides the layout. The entries are
 * plain text for the user; changing one changes no key binding.
 */
#include "app/key_help.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lorimel {

// Entries of one group must stand next to each other. A "Files" entry placed after "Folder" would
// open a second "Files" heading in both the window and the copied text.
QList<KeyHelpEntry> key_help_entries() {
    return {
        {"Files", "O, Ctrl+O", "Open an image"},
        {"Files", "S, Ctrl+S", "Save the image (the file's pixels)"},
        {"Files", "Ctrl+P", "Print, at true size from the resolution"},
        {"Files", "File > Open Recent", "One of the last ten files opened"},
        {"Files", "Drag and drop", "Open the file dropped on the window"},
        {"Files", "Ctrl+C", "Copy the picture to the clipboard"},
        {"Files", "Ctrl+V", "Paste a picture from the clipboard"},
        {"Folder", "Right, Page Down, wheel down, >>", "Next image of the folder"},
        {"Folder", "Left, Page Up, wheel up, <<", "Previous image of the folder"},
        {"Folder", "Home", "First image of the folder"},
        {"Folder", "End", "Last image of the folder"},
        {"Transaction", "Page Down", "Next picture of the open transaction (instead of the next file)"},
        {"Transaction", "Page Up", "Previous picture of the open transaction"},
        {"Transaction", "Ctrl+C in the field table", "Copy the selected fields (all when none is selected)"},
        {"Viewing", "Ctrl+wheel, +, -, Ctrl++, Ctrl+-", "Zoom in or out around the mouse pointer"},
        {"Viewing", "Ctrl+0", "Fit to the window (kept until you zoom)"},
        {"Viewing", "Ctrl+1", "Original size (100 %)"},
        {"Viewing", "Drag with the left button", "Move the picture"},
        {"Viewing", "Middle-drag, Shift+wheel", "Pan a picture larger than the window (up and down)"},
        {"Viewing", "Sideways wheel, Alt+wheel", "Pan left and right"},
        {"Viewing", "Shift+drag", "Measure a line (length in pixels, millimetres, inches; angle)"},
        {"Viewing", "M", "Measuring tool on or off: a plain drag measures while on"},
        {"Viewing", "Escape (while measuring)", "Clear the measured line"},
        {"Viewing", "A", "Adjust the view: brightness, contrast, gamma, histogram"},
        {"Viewing", "I", "Invert the view"},
        {"Viewing", "R, L", "Rotate the view clockwise, anticlockwise"},
        {"Viewing", "H, V", "Flip the view left to right, top to bottom"},
        {"Viewing", "Backspace", "Reset the view (the file is never changed)"},
        {"Viewing", "Ctrl+K", "Compare: a second print beside this one"},
        {"Viewing", "View > Show zoom toolbar", "The zoom panel with its buttons"},
        {"Viewing", "Ctrl+I", "Show or hide the file information panel"},
        {"Window", "Enter", "Maximise the window, or restore it"},
        {"Window", "F11", "Full screen on or off"},
        {"Window", "F1", "This help"},
        {"Window", "Alt+F, Alt+E, Alt+V, Alt+T, Alt+H", "Open the File, Edit, View, Tools or Help menu"},
        {"Window", "Escape", "Leave full screen; otherwise close Lorimel"},
    };
}

QString key_help_text() {
    QStringList lines;
    QString group;
    for (const KeyHelpEntry &e : key_help_entries()) {
        if (e.group != group) {
            // The group is still empty at the first entry, so blank lines come between groups and
            // not at the top.
            if (!group.isEmpty()) lines << QString();
            group = e.group;
            lines << group;
        }
        lines << e.keys + '\t' + e.action;
    }
    return lines.join('\n');
}

KeyHelpDialog::KeyHelpDialog(const QString &intro, QWidget *parent) : QDialog(parent) {
    setObjectName("KeyHelpDialog");
    setWindowTitle("Lorimel - Help contents");
    auto *layout = new QVBoxLayout(this);
    KeyHelpIntroLabel = new QLabel(QString(intro).replace("\r\n", "\n"), this);
    KeyHelpIntroLabel->setObjectName("KeyHelpIntroLabel");
    // Shown as plain text, so that a "<" or "&" in the intro is not taken for markup.
    KeyHelpIntroLabel->setTextFormat(Qt::PlainText);
    KeyHelpIntroLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    KeyHelpIntroLabel->setWordWrap(true);
    layout->addWidget(KeyHelpIntroLabel);

    KeyHelpTree = new QTreeWidget(this);
    KeyHelpTree->setObjectName("KeyHelpTree");
    KeyHelpTree->setColumnCount(2);
    KeyHelpTree->setHeaderLabels({"Keys and mouse", "What they do"});
    // The table is for reading: rows cannot be selected and it takes no keyboard focus. The copy
    // button below therefore copies the whole list.
    KeyHelpTree->setSelectionMode(QAbstractItemView::NoSelection);
    KeyHelpTree->setFocusPolicy(Qt::NoFocus);
    KeyHelpTree->setWordWrap(true);
    KeyHelpTree->setRootIsDecorated(false);
    KeyHelpTree->setIndentation(10);
    QTreeWidgetItem *groupItem = nullptr;
    for (const KeyHelpEntry &e : key_help_entries()) {
        if (!groupItem || groupItem->text(0) != e.group) {
            groupItem = new QTreeWidgetItem(KeyHelpTree, {e.group});
            // Spanning takes effect only for an item that is already in a tree, which the
            // constructor call above has seen to.
            groupItem->setFirstColumnSpanned(true);
            QFont bold = groupItem->font(0);
            bold.setBold(true);
            groupItem->setFont(0, bold);
        }
        new QTreeWidgetItem(groupItem, {e.keys, e.action});
    }
    // Must follow the filling loop, since it opens the items that exist at this moment.
    KeyHelpTree->expandAll();
    // The first column grows to its longest key text and the second takes the width that is left,
    // where long actions wrap.
    KeyHelpTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    KeyHelpTree->header()->setStretchLastSection(true);
    layout->addWidget(KeyHelpTree, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The action role keeps the dialog open after a click; the Close button has the reject role
    // and ends it through the rejected signal.
    QPushButton *copy = buttons->addButton("&Copy list", QDialogButtonBox::ActionRole);
    connect(copy, &QPushButton::clicked, this, [] { QApplication::clipboard()->setText(key_help_text()); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(660, 640);
}

}  // namespace lorimel
