#include "app/pages/update_check.h"

#include "app/ini_file.h"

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

// A part of a version: leading blanks skipped, ending at the next blank.
int version_part(const QString &part) {
    qsizetype start = 0;
    while (start < part.size() && part[start] == ' ') ++start;
    qsizetype end = start;
    while (end < part.size() && part[end] != ' ') ++end;
    bool ok = false;
    const int value = part.mid(start, end - start).toInt(&ok, 10);
    return ok ? value : 0;
}

// A host setting names a host and perhaps a port, nothing that could change
// the path, the user or the scheme of the address built from it.
bool host_is_plain(const QString &host) {
    if (host.isEmpty()) return false;
    return std::none_of(host.begin(), host.end(), [](QChar c) {
        return c.unicode() <= 0x20 || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@';
    });
}

}  // namespace

const char *const UpdateCheck::kFailureMessage = "Error: unable to get latest version information from server.";

QString default_update_host() { return QStringLiteral("www.morvanet.example"); }

UpdateSettings read_update_settings(const QString &settingsFileName) {
    const IniFile ini(settingsFileName);
    UpdateSettings s;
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
        const int x = i < a.size() ? version_part(a[i]) : 0;
        const int y = i < b.size() ? version_part(b[i]) : 0;
        if (x < y) return -1;
        if (x > y) return 1;
    }
    return 0;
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
        if (inVersion && token != QXmlStreamReader::Invalid) {
            // The version is the element's first node, and only when it is text.
            if (token == QXmlStreamReader::Characters) found = xml.text().toString();
            inVersion = false;
        }
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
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
    HttpSettings http;
    http.userAgent = kUserAgent;
    http.accept = kAccept;
    http.token = settings_.token.toStdString();
    http.caBundle = settings_.caBundle.toStdString();
    http.connectTimeoutMs = 5000;
    http.readTimeoutMs = 5000;
    http.maxRedirects = 5;
    http.maxBodyBytes = 1024 * 1024;
    client_ = std::make_unique<HttpClient>(std::move(http));
}

UpdateCheck::~UpdateCheck() {
    if (worker_) {
        cancel_ = true;
        worker_->wait();
        delete worker_;
    }
}

void UpdateCheck::MenuCheckForWSQUpdatesClick() {
    if (worker_) return;  // one check at a time
    if (!host_is_plain(settings_.host)) {
        HttpResponse bad;
        bad.failure = HttpFailure::BadRequest;
        bad.reason = "the host setting is not a plain host name";
        showResult(bad);
        return;
    }
    cancel_ = false;
    auto result = std::make_shared<HttpResponse>();
    const std::string url = version_document_url(settings_.host).toStdString();
    const HttpClient *client = client_.get();
    const std::atomic<bool> *cancel = &cancel_;
    worker_ = QThread::create([client, url, result, cancel] { *result = client->get(url, cancel); });
    connect(worker_, &QThread::finished, this, [this, result] {
        worker_->wait();
        showResult(*result);
        delete worker_;
        worker_ = nullptr;
        emit finished();
    });
    worker_->start();
}

void UpdateCheck::showResult(const HttpResponse &response) {
    std::optional<QString> newest;
    if (response.ok()) newest = newest_version_from_xml(QByteArray::fromStdString(response.body));
    if (!newest) {
        // Why, for whoever reads the program's diagnostics; the token never
        // appears in these reasons.
        std::fprintf(stderr, "Update check failed: %s\n",
                     response.ok() ? "no version in the server's document" : response.reason.c_str());
        dialogs_.plain(window_, kFailureMessage);
        if (!worker_) emit finished();
        return;
    }
    const QString own = with_version_dot(ownVersion_);
    const QString latest = with_version_dot(*newest);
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
