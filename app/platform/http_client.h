// A small HTTPS GET client on libcurl (OpenSSL): the peer's certificate and
// host name are always verified, TLS 1.2 is the oldest version spoken,
// redirects are followed only to https and only a few times, and the access
// token goes to the configured host alone. Nothing here writes to stderr or
// keeps the token anywhere but in the request header it belongs to.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace lorimel {

struct HttpSettings {
    std::string userAgent;
    std::string accept;
    // Sent as "Authorization: token <token>" to the first request's host only;
    // empty: no Authorization header at all.
    std::string token;
    // PEM file of trusted certificate authorities; empty: the system's store.
    std::string caBundle;
    long connectTimeoutMs = 5000;
    // Longest wait for the next byte once connected.
    long readTimeoutMs = 5000;
    // Longest time for the whole GET, every redirect included; 0: no limit.
    long totalTimeoutMs = 0;
    int maxRedirects = 5;
    std::size_t maxBodyBytes = 1024 * 1024;
};

enum class HttpFailure {
    None,
    BadRequest,   // URL not https, host malformed, or a token unfit for a header
    Transport,    // connection refused, reset, name not resolved
    Timeout,
    Tls,          // handshake or verification failed
    Status,       // HTTP status of 400 or more, or another status we cannot use
    Redirect,     // no location, not https, or too many
    TooLarge,     // body over maxBodyBytes
    Cancelled,
};

struct HttpResponse {
    HttpFailure failure = HttpFailure::None;
    long status = 0;
    std::string body;
    // Short reason for a failure, for diagnostics. Never holds the token.
    std::string reason;
    bool ok() const { return failure == HttpFailure::None; }
};

class HttpClient {
public:
    explicit HttpClient(HttpSettings settings);

    // Blocking GET of an https URL. Safe to call from a worker thread; a set
    // `cancel` flag ends the transfer early.
    HttpResponse get(const std::string &url, const std::atomic<bool> *cancel = nullptr) const;

    const HttpSettings &settings() const { return settings_; }

private:
    HttpSettings settings_;
};

// Whether a token can go into a header line unchanged (no control characters).
bool token_fits_header(const std::string &token);

}  // namespace lorimel
