// A page host that records what a page asks of the window, for testing pages
// on their own.
#pragma once

#include "app/page_host.h"
#include "app/save_choices.h"
#include "imageio/library_io.h"

#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

// Requests land in public members that a test reads after driving the page; nothing is opened or
// saved.
class RecordingHost : public lorimel::PageHost {
public:
    explicit RecordingHost(lorimel::Dialogs &dialogs) : dialogs_(dialogs) {}

    std::vector<QString> opened;
    std::vector<std::pair<QString, int>> saved;
    std::vector<QString> statuses;
    std::vector<QString> messages;
    int previews = 0;
    bool keyPreview = true;
    bool busy = false;
    lorimel::SaveChoices choices;

    QWidget *hostWindow() override { return &window_; }
    lorimel::Dialogs &hostDialogs() override { return dialogs_; }
    // The requested buttons are ignored and Ok comes back at once, so a page under test cannot
    // take a path that needs another answer.
    lorimel::DialogResult hostMessage(const QString &text, lorimel::DialogButtons) override {
        messages.push_back(text);
        return lorimel::DialogResult::Ok;
    }
    void hostStatus(const QString &text) override { statuses.push_back(text); }
    void hostShowPicture(QImage picture, const QString &) override { picture_ = std::move(picture); }
    // Previews are only counted. They do not replace the stored picture, so hostPictureShown()
    // keeps its answer.
    void hostPreviewPicture(const QImage &) override { ++previews; }
    void hostClearPicture() override { picture_ = QImage(); }
    bool hostPictureShown() const override { return !picture_.isNull(); }
    void hostOpenFile(const QString &fileName) override { opened.push_back(fileName); }
    void hostSaveFile(const QString &fileName, int saveType) override { saved.emplace_back(fileName, saveType); }
    // Predictable per extension: ".bin" gives "last.bin".
    QString hostDialogFileName(const QString &extension) const override { return "last" + extension; }
    // Handed out by reference, so what a page changes is visible in the public member, and a test
    // can preset it.
    lorimel::SaveChoices &hostSaveChoices() override { return choices; }
    void hostHidePage(QWidget *) override {}
    void hostSetKeyPreview(bool on) override { keyPreview = on; }
    void hostSetBusy(bool on) override { busy = on; }
    void hostSetTitle(const QString &) override {}
    std::int64_t hostMaxPixels() const override { return imageio::kDefaultMaxPixels; }

private:
    // Held by reference, so the dialogs must outlive this host.
    lorimel::Dialogs &dialogs_;
    QWidget window_;
    QImage picture_;
};
