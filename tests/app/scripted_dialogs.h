// A stand-in for the user at the dialogs: answers file dialogs from a script
// and records every message the window shows.
#pragma once

#include "app/dialogs.h"

#include <QString>
#include <QStringList>

#include <QDialog>

#include <deque>
#include <functional>
#include <vector>

struct ShownMessage {
    enum Kind { Information, Plain, Error } kind;
    QString text;
    QString caption;
    lorimel::DialogButtons buttons = lorimel::DialogButtons::Ok;
};

class ScriptedDialogs : public lorimel::Dialogs {
public:
    std::deque<QString> openAnswers;  // empty string: cancel
    QStringList openFilters;          // filter of each Open dialog shown
    QStringList openDirectories;      // and the folder it started in
    std::vector<ShownMessage> messages;
    lorimel::DialogResult informationAnswer = lorimel::DialogResult::Ok;

    // Save dialogs: each answer is a name (empty: cancel) and the filter
    // position chosen; each request records what the dialog was given.
    struct SaveAnswer {
        QString fileName;
        int filterIndex = 1;
    };
    struct SaveRequest {
        QString filter;
        QString directory;
        QString fileName;
        int filterIndex = 0;
    };
    std::deque<SaveAnswer> saveAnswers;
    std::vector<SaveRequest> saveRequests;

    // The program's own modal dialogs are shown (not modally); `onModal` acts
    // in them like a user and should close them; the double closes any left
    // open.
    std::function<void(QDialog &)> onModal;
    int modalCount = 0;

    QString openFileName(QWidget *, const QString &filter, const QString &directory = QString()) override {
        openFilters << filter;
        openDirectories << directory;
        if (openAnswers.empty()) return QString();
        QString answer = openAnswers.front();
        openAnswers.pop_front();
        return answer;
    }
    QString saveFileName(QWidget *, const QString &filter, const QString &directory, const QString &fileName,
                         int &filterIndex) override {
        saveRequests.push_back({filter, directory, fileName, filterIndex});
        if (saveAnswers.empty()) return QString();
        const SaveAnswer answer = saveAnswers.front();
        saveAnswers.pop_front();
        if (!answer.fileName.isEmpty()) filterIndex = answer.filterIndex;
        return answer.fileName;
    }
    std::deque<QString> directoryAnswers;  // empty string: cancel
    QStringList directoryTitles, directoryStarts;
    QString directoryName(QWidget *, const QString &title, const QString &start) override {
        directoryTitles << title;
        directoryStarts << start;
        if (directoryAnswers.empty()) return QString();
        QString answer = directoryAnswers.front();
        directoryAnswers.pop_front();
        return answer;
    }
    lorimel::DialogResult information(QWidget *, const QString &text, lorimel::DialogButtons buttons) override {
        messages.push_back({ShownMessage::Information, text, QString(), buttons});
        return informationAnswer;
    }
    void plain(QWidget *, const QString &text) override { messages.push_back({ShownMessage::Plain, text, {}}); }
    void error(QWidget *, const QString &text, const QString &caption) override {
        messages.push_back({ShownMessage::Error, text, caption});
    }
    bool openUrl(const QString &) override { return true; }
    void runModal(QDialog &dialog) override {
        ++modalCount;
        dialog.show();
        if (onModal) onModal(dialog);
        // Left open: the user pressed Enter (the default button).
        if (dialog.isVisible()) dialog.accept();
    }
};
