#pragma once
// One HTTP session over libcurl: a kept-alive connection, a cookie engine, custom headers, form
// POST, redirects and time-outs. One session serves one thread at a time.

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;
using FormFields = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
    long status = 0;           // final HTTP status after redirects
    std::string body;          // decoded to UTF-8 (declared charset, else detected, else UTF-8)
    std::string content_type;  // the Content-Type header as sent
    std::string url;           // the final address after redirects
};

enum class HttpErrorKind {
    Timeout,  // connecting or reading took longer than the time-out
    Network,  // no connection, refused, DNS, TLS, broken transfer
    Status,   // the server answered with a status of 400 or above
    Aborted,  // the owning thread was asked to stop
};

class HttpError : public std::runtime_error {
public:
    HttpError(HttpErrorKind kind, const std::string& message, long status = 0)
        : std::runtime_error(message), _kind(kind), _status(status) {}
    HttpErrorKind kind() const { return _kind; }
    long status() const { return _status; }  // the HTTP status for Status errors, else 0

private:
    HttpErrorKind _kind;
    long _status;
};

struct RequestOptions {
    HttpHeaders headers;                       // sent as given, in order
    std::chrono::milliseconds timeout{15000};  // whole request, connection included
};

class HttpSession {
public:
    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;
    HttpSession(HttpSession&&) noexcept;
    HttpSession& operator=(HttpSession&&) noexcept;

    // GET `url`. Throws HttpError on time-out, network failure, abort or a status >= 400.
    HttpResponse get(const std::string& url, const RequestOptions& options = {});

    // POST `fields` form-encoded (application/x-www-form-urlencoded) to `url`; throws as get().
    HttpResponse post_form(const std::string& url, const FormFields& fields,
                           const RequestOptions& options = {});

    // Polled during transfers; returning true abandons the request with HttpErrorKind::Aborted.
    // The default abandons when the current QThread has been asked to stop.
    void set_abort_check(std::function<bool()> should_abort);

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// The portal's base address: $VIRELLAN_PORTAL_URL, else https://dps.psx.com.pk; no trailing "/".
std::string portal_base_url();

// The base address joined with an absolute path such as "/market-watch".
std::string portal_url(std::string_view path);

// Turns a response body into UTF-8. A byte-order mark wins, then the charset of `content_type`,
// then a <meta charset> or <meta http-equiv ... charset=> in the first 4 KB; undeclared bytes
// that are valid UTF-8 stay as they are, anything else is read as Windows-1252 (as browsers
// read Latin-1 labels too). Broken sequences become U+FFFD. Empty input gives empty text.
std::string decode_to_utf8(std::string bytes, std::string_view content_type);

// Percent-encodes text for one URL path segment or form value (RFC 3986 unreserved kept).
std::string percent_encode(std::string_view text);
