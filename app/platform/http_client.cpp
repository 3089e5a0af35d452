/*
 * Performs one blocking HTTPS GET and returns either the body of a 2xx answer or a failure with
 * its reason. Each call builds its own curl handle, header lists and Transfer record, so calls
 * share only the settings, which they do not change. Redirects run through a loop here: each hop
 * is parsed, checked for https, given headers that suit its origin and charged against one common
 * deadline. During a hop curl calls on_body and on_progress, and either can end the transfer.
 */
#include "app/platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>

namespace lorimel {

namespace {

struct Origin {
    std::string scheme;
    std::string host;  // lower case
    std::string port;  // always filled (443 when the URL names none)
};

// Splits an absolute URL with curl's own parser, so we judge hosts exactly as
// curl will connect to them.
bool origin_of(const std::string &url, Origin &out) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    // The parser gets no default scheme, so "host/path" fails here instead of having one guessed.
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    auto part = [&](CURLUPart which, unsigned flags, std::string &value) {
        char *text = nullptr;
        if (curl_url_get(u.get(), which, &text, flags) != CURLUE_OK || !text) return false;
        value = text;
        curl_free(text);
        return true;
    };
    if (!part(CURLUPART_SCHEME, 0, out.scheme) || !part(CURLUPART_HOST, 0, out.host) ||
        !part(CURLUPART_PORT, CURLU_DEFAULT_PORT, out.port))
        return false;
    std::transform(out.scheme.begin(), out.scheme.end(), out.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::transform(out.host.begin(), out.host.end(), out.host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return true;
}

bool same_origin(const Origin &a, const Origin &b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

struct Transfer {
    std::string body;
    std::size_t limit = 0;
    bool tooLarge = false;
    const std::atomic<bool> *cancel = nullptr;
};

size_t on_body(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    // The body arrives in pieces, so the stored size and the new piece are tested together before
    // appending. A body of exactly `limit` bytes is accepted.
    if (t->body.size() + n > t->limit) {
        t->tooLarge = true;
        return 0;  // curl ends the transfer with a write error
    }
    t->body.append(data, n);
    return n;
}

int on_progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto *t = static_cast<Transfer *>(user);
    // A nonzero return makes curl stop with CURLE_ABORTED_BY_CALLBACK, which failure_of maps to
    // Cancelled. With a null flag the transfer cannot be cancelled.
    return t->cancel && t->cancel->load() ? 1 : 0;
}

HttpFailure failure_of(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return HttpFailure::Timeout;
    case CURLE_ABORTED_BY_CALLBACK: return HttpFailure::Cancelled;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED: return HttpFailure::Tls;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return HttpFailure::BadRequest;
    default: return HttpFailure::Transport;
    }
}

void global_init() {
    // The flag is shared by all clients, so constructing several, even on different threads,
    // initialises curl once.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool token_fits_header(const std::string &token) {
    // A line break in the token would start another header line. Taking bytes as unsigned lets
    // those from 0x80 up pass instead of comparing as negative.
    return std::none_of(token.begin(), token.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

HttpClient::HttpClient(HttpSettings settings) : settings_(std::move(settings)) { global_init(); }

HttpResponse HttpClient::get(const std::string &url, const std::atomic<bool> *cancel) const {
    HttpResponse response;
    // The status is kept, so a failure after an HTTP answer still reports the last code, such as
    // 404.
    auto fail = [&](HttpFailure failure, std::string reason) {
        response.failure = failure;
        response.reason = std::move(reason);
        response.body.clear();
        return response;
    };

    Origin first;
    if (!origin_of(url, first) || first.scheme != "https") return fail(HttpFailure::BadRequest, "not an https URL");
    if (!token_fits_header(settings_.token))
        return fail(HttpFailure::BadRequest, "the access token holds control characters");

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return fail(HttpFailure::Transport, "no HTTP handle");

    auto list = [](std::initializer_list<std::string> lines) {
        curl_slist *l = nullptr;
        for (const auto &line : lines) l = curl_slist_append(l, line.c_str());
        return std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>(l, curl_slist_free_all);
    };
    const std::string userAgent = "User-Agent: " + settings_.userAgent;
    const std::string accept = "Accept: " + settings_.accept;
    // curl stores only a pointer to a header list, so both lists must live until the last hop is
    // done.
    auto plainHeaders = list({userAgent, accept});
    auto tokenHeaders = settings_.token.empty()
                            ? list({userAgent, accept})
                            : list({userAgent, accept, "Authorization: token " + settings_.token});

    Transfer transfer;
    transfer.limit = settings_.maxBodyBytes;
    transfer.cancel = cancel;
    char errorText[CURL_ERROR_SIZE] = {};

    CURL *h = curl.get();
    // Signals affect the whole process, so curl must not use them for time-outs when this runs on
    // a worker thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Redirects are followed below, one by one, so every hop is judged here.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.caBundle.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings_.caBundle.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, settings_.connectTimeoutMs);
    // Once connected, a transfer that delivers nothing for the read time-out ends.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // curl takes whole seconds here, so the value is rounded up: 5000 ms gives 5 and 5001 gives 6.
    // The minimum of 1 matters because 0 would switch the check off.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, (settings_.readTimeoutMs + 999) / 1000));
    curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // Without this curl would not call on_progress, and the cancel flag would have no effect.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(settings_.totalTimeoutMs);
    std::string current = url;
    for (int hop = 0;; ++hop) {
        if (settings_.totalTimeoutMs > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return fail(HttpFailure::Timeout, "the time limit of the whole request passed");
            // Each hop gets only the time that remains: if the first used 3000 of 30000 ms, the
            // next may take 27000.
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
        }
        Origin here;
        if (!origin_of(current, here)) return fail(HttpFailure::Redirect, "redirect to a malformed URL");
        if (here.scheme != "https") return fail(HttpFailure::Redirect, "redirect to a URL that is not https");
        // The token is for the configured host only.
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, same_origin(here, first) ? tokenHeaders.get() : plainHeaders.get());
        curl_easy_setopt(h, CURLOPT_URL, current.c_str());
        // The record is reused, so what an earlier hop left in it must not count towards this one.
        transfer.body.clear();
        transfer.tooLarge = false;
        errorText[0] = '\0';

        const CURLcode code = curl_easy_perform(h);
        // This comes before the curl code because a refused piece ends as a write error, which
        // failure_of would report as Transport.
        if (transfer.tooLarge) return fail(HttpFailure::TooLarge, "response larger than the limit");
        if (code != CURLE_OK)
            return fail(failure_of(code), errorText[0] ? std::string(errorText) : curl_easy_strerror(code));

        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        response.status = status;
        if (status >= 300 && status < 400) {
            char *location = nullptr;
            // curl gives an absolute URL even for a relative Location. The string belongs to the
            // handle, so it is copied before the next transfer.
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
            if (!location) return fail(HttpFailure::Redirect, "redirect without a location");
            // With a maximum of 5, hops 0 to 4 may redirect and a redirect from hop 5 fails, so at
            // most six requests go out.
            if (hop + 1 > settings_.maxRedirects) return fail(HttpFailure::Redirect, "too many redirects");
            current = location;
            continue;
        }
        if (status < 200 || status >= 300) return fail(HttpFailure::Status, "HTTP status " + std::to_string(status));
        response.body = std::move(transfer.body);
        return response;
    }
}

}  // namespace lorimel
