/*
 * Runs one update check from the menu click to the final dialog. The click first refuses a host
 * that is not plain. A worker thread then downloads the XML document, parses it and filters the
 * version, while the status label shows progress. The worker writes its outcome into a shared
 * Result, which the window's thread reads once the worker has finished. There the two versions are
 * compared part by part and a dialog reports the outcome. The worker pointer doubles as the busy
 * flag, so it stays set until that dialog is answered.
 */
#include "app/pages/update_check.h"

#include "app/ini_file.h"

#include <QLabel>
#include <QThread>
#include <QWidget>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>

namespace lorimel {

namespace {

const char *const kSection = "Update";
const char *const kUserAgent = "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0; SLCC1";
const char *const kAccept = "application/octet-stream";

// The number of a version part: leading white space skipped, ending at the
// next white space. Its digits without leading zeros; empty for 0 and for a
// part that is empty or not all digits (which counts as 0).
QStringView version_digits(QStringView part) {
    qsizetype start = 0;
    while (start < part.size() && part[start].isSpace()) ++start;
    qsizetype end = start;
    while (end < part.size() && !part[end].isSpace()) ++end;
    // The view points into the caller's string, which must outlive the result. " 007 beta" gives
    // "7", while "7b" gives an empty view.
    QStringView digits = part.sliced(start, end - start);
    for (const QChar c : digits)
        if (c < u'0' || c > u'9') return {};
    while (!digits.isEmpty() && digits.front() == u'0') digits = digits.sliced(1);
    return digits;
}

// Digit strings without leading zeros compare by length, then digit by digit.
int compare_digits(QStringView a, QStringView b) {
    // Comparing text needs no integer conversion, so a long part cannot overflow. "9" is older
    // than "10" because it has fewer digits, and the empty view that stands for 0 sorts below
    // every other number.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool is_version_char(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'.' ||
           c == u'+' || c == u'-';
}

constexpr qsizetype kMaxVersionLength = 32;

// A host setting names a host and perhaps a port, nothing that could change
// the path, the user or the scheme of the address built from it.
bool host_is_plain(const QString &host) {
    if (host.isEmpty()) return false;
    // A colon passes, so "host:8443" is accepted. The bound 0x20 covers the space and the control
    // characters below it.
    return std::none_of(host.begin(), host.end(), [](QChar c) {
        return c.unicode() <= 0x20 || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@';
    });
}

}  // namespace

const char *const UpdateCheck::kFailureMessage = "Error: unable to get latest version information from server.";
const char *const UpdateCheck::kCheckingStatus = "Checking for updates...";
const char *const UpdateCheck::kStillCheckingStatus = "Still checking for updates, please wait...";

QString default_update_host() { return QStringLiteral("www.morvanet.example"); }

UpdateSettings read_update_settings(const QString &settingsFileName) {
    const IniFile ini(settingsFileName);
    UpdateSettings s;
    // The empty default makes a missing host look like an empty one, and both get the default
    // host. The time limit is not read here and keeps its 30000 ms.
    s.host = ini.readString(kSection, "host", QString());
    if (s.host.isEmpty()) s.host = default_update_host();
    s.token = ini.readString(kSection, "token", QString());
    s.caBundle = ini.readString(kSection, "ca_bundle", QString());
    return s;
}

int VersionCompare(const QString &own, const QString &newest) {
    const QStringList a = own.split('.');
    const QStringList b = newest.split('.');
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        // The shorter list is padded with empty views, so "5.2" equals "5.2.0". For "5.2" against
        // "5.10" the first parts tie, then "2" is less than "10" and the result is -1.
        const QStringView x = i < a.size() ? version_digits(a[i]) : QStringView();
        const QStringView y = i < b.size() ? version_digits(b[i]) : QStringView();
        if (const int c = compare_digits(x, y); c != 0) return c;
    }
    return 0;
}

std::optional<QString> accepted_version(const QString &text) {
    const QString version = text.trimmed();
    // A version of exactly 32 characters still passes. The character test knows ASCII only, so
    // accented letters are refused, as is white space inside the text.
    if (version.isEmpty() || version.size() > kMaxVersionLength) return std::nullopt;
    if (!std::all_of(version.begin(), version.end(), is_version_char)) return std::nullopt;
    return version;
}

QString with_version_dot(const QString &version) {
    return version.contains('.') ? version : version + '.';
}

std::optional<QString> newest_version_from_xml(const QByteArray &document) {
    QXmlStreamReader xml(document);
    std::optional<QString> found;
    int depth = 0;
    bool inVersion = false;  // just inside the first <version>, before its first node
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // This test comes before the start-tag handling, so the flag meets the token after the
        // version tag and not that tag itself.
        if (inVersion && token != QXmlStreamReader::Invalid) {
            // The version is the element's first node, and only when it is text.
            if (token == QXmlStreamReader::Characters) found = xml.text().toString();
            inVersion = false;
        }
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // Depth is 1 for the root, so 2 means a direct child; a version element nested deeper
            // is ignored.
            if (depth == 2 && !found && !inVersion && xml.name() == QLatin1String("version")) inVersion = true;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    // The whole document must be well-formed, not just its beginning.
    if (xml.hasError()) return std::nullopt;
    if (found && found->trimmed().isEmpty()) return std::nullopt;
    return found;
}

QString version_document_url(const QString &host) {
    return "https://" + host + "/downloads/WSQ/Lorimel_version.xml";
}

QString download_page_url(const QString &host) { return "https://" + host + "/index.php?page=download_Lorimel"; }

UpdateCheck::UpdateCheck(Dialogs &dialogs, QWidget *window, UpdateSettings settings, QString ownVersion,
                         QObject *parent)
    : QObject(parent), dialogs_(dialogs), window_(window), settings_(std::move(settings)),
      ownVersion_(std::move(ownVersion)) {
    // The parameter has been moved from by now, so the values below must come from settings_.
    HttpSettings http;
    http.userAgent = kUserAgent;
    http.accept = kAccept;
    http.token = settings_.token.toStdString();
    http.caBundle = settings_.caBundle.toStdString();
    http.connectTimeoutMs = 5000;
    http.readTimeoutMs = 5000;
    http.maxRedirects = 5;
    http.maxBodyBytes = 1024 * 1024;
    http.totalTimeoutMs = settings_.timeLimitMs;
    client_ = std::make_unique<HttpClient>(std::move(http));
    // The label starts without a parent. QPointer turns null if a window that adopted it destroys
    // it first, which is why its later uses test the pointer.
    statusLabel_ = new QLabel;
    statusLabel_->setObjectName("UpdateCheckStatusLabel");
    statusLabel_->hide();
}

UpdateCheck::~UpdateCheck() {
    if (worker_) {
        // The worker reaches client_ and cancel_ through raw pointers, so it must end before these
        // members are destroyed. Setting the flag first lets a running transfer stop early, which
        // shortens the wait.
        cancel_ = true;
        worker_->wait();
        delete worker_;
    }
    // Still ours unless the window took it into its status bar.
    if (statusLabel_ && !statusLabel_->parent()) delete statusLabel_;
}

void UpdateCheck::setStatus(const QString &text) {
    if (!statusLabel_) return;
    statusLabel_->setText(text);
    statusLabel_->setVisible(!text.isEmpty());
}

void UpdateCheck::MenuCheckForWSQUpdatesClick() {
    if (worker_) {
        // One check at a time, but never a request that seems to go nowhere.
        setStatus(kStillCheckingStatus);
        return;
    }
    if (!host_is_plain(settings_.host)) {
        Result bad;
        bad.response.failure = HttpFailure::BadRequest;
        bad.response.reason = "the host setting is not a plain host name";
        showResult(bad);
        return;
    }
    cancel_ = false;
    // Both lambdas share ownership of the result. The worker fills it before the thread finishes
    // and the handler reads it afterwards, so it needs no lock.
    auto result = std::make_shared<Result>();
    const std::string url = version_document_url(settings_.host).toStdString();
    const HttpClient *client = client_.get();
    const std::atomic<bool> *cancel = &cancel_;
    worker_ = QThread::create([client, url, result, cancel] {
        result->response = client->get(url, cancel);
        if (!result->response.ok()) return;
        if (const auto text = newest_version_from_xml(QByteArray::fromStdString(result->response.body)))
            result->newest = accepted_version(*text);
    });
    connect(worker_, &QThread::finished, this, [this, result] {
        // The signal is emitted just before the thread really ends, and deleting a running QThread
        // is not allowed, hence the wait. worker_ is cleared only after showResult, so a click
        // while the dialog is open finds a check still running.
        worker_->wait();
        setStatus(QString());
        showResult(*result);
        delete worker_;
        worker_ = nullptr;
        emit finished();
    });
    setStatus(kCheckingStatus);
    worker_->start();
}

void UpdateCheck::showResult(const Result &result) {
    const HttpResponse &response = result.response;
    if (!result.newest) {
        // Why, for whoever reads the program's diagnostics; the token never
        // appears in these reasons.
        std::fprintf(stderr, "Update check failed: %s\n",
                     response.ok() ? "no acceptable version in the server's document" : response.reason.c_str());
        dialogs_.plain(window_, kFailureMessage);
        // A null worker_ means the click handler called directly, for a refused host. Otherwise
        // the thread's handler emits the signal after clearing the pointer, so it is emitted once
        // per check.
        if (!worker_) emit finished();
        return;
    }
    // The added dot creates an empty last part that counts as 0, so it changes the text shown but
    // not the comparison.
    const QString own = with_version_dot(ownVersion_);
    const QString latest = with_version_dot(*result.newest);
    // An own version newer than the server's also counts as the latest.
    if (VersionCompare(own, latest) >= 0) {
        dialogs_.information(window_, "You have the latest version of \"Lorimel\".", DialogButtons::Ok);
    } else if (dialogs_.information(window_,
                                    "Newer version " + latest +
                                        " is available for download\r\nPress OK to download the installer",
                                    DialogButtons::OkCancel) == DialogResult::Ok) {
        dialogs_.openUrl(download_page_url(settings_.host));
    }
    if (!worker_) emit finished();
}

}  // namespace lorimel
