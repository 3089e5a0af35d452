// Help > "Check for updates": fetches the maker's small XML version document
// over HTTPS on a worker thread, compares the newest version with our own and
// either confirms that this is the latest or offers the download page.
#pragma once

#include "app/dialogs.h"
#include "app/platform/http_client.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class QThread;
class QWidget;

namespace lorimel {

// Section "Update" of the settings file.
struct UpdateSettings {
    QString host;      // host name, optionally with ":port"
    QString token;     // access token; empty sends no Authorization header
    QString caBundle;  // PEM file of trusted authorities; empty: the system's store
    // The whole check, every redirect included; a server that drips its
    // answer cannot keep it running longer.
    int timeLimitMs = 30000;
};

// Host used when the settings name none.
QString default_update_host();
UpdateSettings read_update_settings(const QString &settingsFileName);

// -1 when `own` is older than `newest`, 0 when equal, 1 when newer. Parts are
// split at "."; each is read as a decimal number after leading white space up
// to the next white space, 0 when empty or not all digits; missing parts
// count as 0. Numbers of any length compare by value.
int VersionCompare(const QString &own, const QString &newest);
// The server's version with the white space around it removed, when it is a
// short token of letters, digits, ".", "+" and "-"; anything else (markup, a
// long text) is no version.
std::optional<QString> accepted_version(const QString &text);
// A version without any "." gets one appended ("5" reads as "5.").
QString with_version_dot(const QString &version);
// Text of the root element's first "version" child, when the document is
// well-formed XML and that child starts with text.
std::optional<QString> newest_version_from_xml(const QByteArray &document);

// The two addresses on the maker's server.
QString version_document_url(const QString &host);
QString download_page_url(const QString &host);

class UpdateCheck : public QObject {
    Q_OBJECT
public:
    UpdateCheck(Dialogs &dialogs, QWidget *window, UpdateSettings settings, QString ownVersion,
                QObject *parent = nullptr);
    ~UpdateCheck() override;

    // Starts a check unless one is already running; then the status line
    // says so instead.
    void MenuCheckForWSQUpdatesClick();
    bool running() const { return worker_ != nullptr; }

    // The status-line notice shown while a check runs; the window places it
    // in its status bar (which then owns it).
    QLabel *statusLabel() const { return statusLabel_; }

    static const char *const kFailureMessage;
    static const char *const kCheckingStatus;
    static const char *const kStillCheckingStatus;

signals:
    // After the check's last message has been answered.
    void finished();

private:
    // What the worker hands back: the response, and the accepted version
    // when the response held one. Everything the server sent is judged on
    // the worker, so the window's thread sees at most a short token.
    struct Result {
        HttpResponse response;
        std::optional<QString> newest;
    };

    void showResult(const Result &result);
    void setStatus(const QString &text);

    Dialogs &dialogs_;
    QWidget *window_;
    UpdateSettings settings_;
    QString ownVersion_;
    std::unique_ptr<HttpClient> client_;
    QThread *worker_ = nullptr;
    QPointer<QLabel> statusLabel_;
    std::atomic<bool> cancel_{false};
};

}  // namespace lorimel
