// Dialog double that also answers Save dialogs and records opened URLs and
// captioned messages, and a window started on it with its own settings.
#pragma once

#include "app/main_window.h"
#include "scripted_dialogs.h"
#include "support/temp_dir.h"
#include "window_fixture.h"

#include <QEventLoop>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>

// Save answers are taken from the front of the queue, one per dialog, while requests and messages
// pile up for the test to inspect afterwards.
class RecordingDialogs : public ScriptedDialogs {
public:
    std::deque<QString> saveAnswers;  // empty string: cancel
    int saveFilterIndexAnswer = 1;
    QStringList saveFilters;
    QStringList openedUrls;

    QString saveFileName(QWidget *, const QString &filter, const QString &, const QString &,
                         int &filterIndex) override {
        saveFilters << filter;
        // An exhausted queue cancels as well, so tests queue only the answers they need.
        if (saveAnswers.empty()) return QString();
        const QString answer = saveAnswers.front();
        saveAnswers.pop_front();
        // A cancelled dialog leaves the caller's filter position untouched.
        if (!answer.isEmpty()) filterIndex = saveFilterIndexAnswer;
        return answer;
    }
    void message(QWidget *, const QString &text, const QString &caption) override {
        messages.push_back({ShownMessage::Plain, text, caption});
    }
    bool openUrl(const QString &url) override {
        openedUrls << url;
        return true;
    }
};

class PageTest : public testing::Test {
protected:
    void SetUp() override { test_application(); }

    lorimel::TLorimelMainForm &start() {
        lorimel::StartOptions options;
        options.useDefaultSettingsFolder = false;
        // Settings live inside the temporary folder, so tests neither read nor change the user's
        // own.
        options.settingsFolder = QString::fromStdString(settingsFolder());
        window = std::make_unique<lorimel::TLorimelMainForm>(dialogs, options);
        window->show();
        QApplication::processEvents();
        return *window;
    }

    std::string settingsFolder() const { return dir.file("config/Morvanet/Lorimel"); }
    std::string settingsFile() const { return dir.file("config/Morvanet/Lorimel/Lorimel.ini"); }
    // Call this before start() when the new window should find the file.
    void writeSettings(const std::string &text) {
        std::filesystem::create_directories(settingsFolder());
        testsupport::write_file(settingsFile(), std::vector<unsigned char>(text.begin(), text.end()));
    }

    testsupport::TempDir dir;
    RecordingDialogs dialogs;
    // Declared last and so destroyed first, while the dialogs it refers to and its settings folder
    // still exist.
    std::unique_ptr<lorimel::TLorimelMainForm> window;
};

// Runs the event loop until `done` holds or `ms` have passed.
template <typename Done>
bool spin_until(Done done, int ms) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    // The loop is the timer's context, so a deadline still pending when the function returns is
    // dropped with it.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    poll.start(10);
    // A condition that already holds returns at once, without waiting for the first poll.
    if (!done()) loop.exec();
    // Asked again because the loop may have ended by the deadline; the result tells whether the
    // condition holds, not why waiting stopped.
    return done();
}
