// Everything the window asks of the user in a dialog goes through this
// interface, so the window's commands can be driven by a script in tests.
#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace lorimel {

enum class DialogButtons { Ok, OkCancel };
enum class DialogResult { Ok, Cancel };

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // `filter` is "description|mask|...|"; the first entry is selected.
    // `directory` is where the dialog starts (empty: the platform's choice).
    // An empty result means the user cancelled.
    virtual QString openFileName(QWidget *parent, const QString &filter, const QString &directory = QString()) = 0;
    virtual QString saveFileName(QWidget *parent, const QString &filter, const QString &directory,
                                 const QString &fileName, int &filterIndex) = 0;
    virtual QString directoryName(QWidget *parent, const QString &title, const QString &start) = 0;

    // Information message with OK (or OK and Cancel), modal, kept on top and
    // centred on `parent`.
    virtual DialogResult information(QWidget *parent, const QString &text, DialogButtons buttons) = 0;
    // Plain message box holding only the text.
    virtual void plain(QWidget *parent, const QString &text) = 0;
    // The application's error box: text, caption and the error icon.
    virtual void error(QWidget *parent, const QString &text, const QString &caption) = 0;
    // The application's message box with a caption and no icon.
    virtual void message(QWidget *parent, const QString &text, const QString &caption) {
        (void)caption;
        plain(parent, text);
    }

    virtual bool openUrl(const QString &url) = 0;

    // Runs one of the program's own dialogs modally; returns once it closed,
    // whichever way.
    virtual void runModal(QDialog &dialog);
};

// The real dialogs, built on Qt's.
class QtDialogs : public Dialogs {
public:
    QString openFileName(QWidget *parent, const QString &filter, const QString &directory = QString()) override;
    QString saveFileName(QWidget *parent, const QString &filter, const QString &directory,
                         const QString &fileName, int &filterIndex) override;
    QString directoryName(QWidget *parent, const QString &title, const QString &start) override;
    DialogResult information(QWidget *parent, const QString &text, DialogButtons buttons) override;
    void plain(QWidget *parent, const QString &text) override;
    void error(QWidget *parent, const QString &text, const QString &caption) override;
    void message(QWidget *parent, const QString &text, const QString &caption) override;
    bool openUrl(const QString &url) override;
};

}  // namespace lorimel
