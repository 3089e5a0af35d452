// The Help contents window: the short help users know, then every key and
// mouse action of the viewer in one table.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QTreeWidget;

namespace lorimel {

struct KeyHelpEntry {
    QString group;  // "Files", "Viewing", ...
    QString keys;   // "Ctrl+C", "Home", "Mouse wheel", ...
    QString action;
};

// Every key and mouse action, grouped, in the order the window lists them.
QList<KeyHelpEntry> key_help_entries();

// The table as plain text (one "keys<TAB>action" line each, a group's name
// before its entries), as it is copied.
QString key_help_text();

class KeyHelpDialog : public QDialog {
    Q_OBJECT
public:
    // `intro` is the short help shown above the table.
    KeyHelpDialog(const QString &intro, QWidget *parent = nullptr);

    QLabel *KeyHelpIntroLabel = nullptr;
    QTreeWidget *KeyHelpTree = nullptr;
};

}  // namespace lorimel
