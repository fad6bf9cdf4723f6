#include "http_session.h"

#include "core/csv.h"
#include "core/numbers.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QThread>

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>

namespace {

// A page far beyond anything the portal sends is refused rather than held in memory whole.
constexpr std::size_t MAX_BODY_BYTES = 64u * 1024u * 1024u;

// How long one wait for socket activity may last before the abort check runs again.
constexpr int ABORT_POLL_MS = 50;

// How far into a body a <meta> charset declaration is looked for.
constexpr std::size_t META_SNIFF_BYTES = 4096;

constexpr const char* DEFAULT_PORTAL_URL = "https://dps.psx.com.pk";

std::once_flag curl_init_flag;

void ensure_curl_initialised() {
    // curl_global_init is not thread-safe in every build; sessions may be created on several
    // worker threads at once.
    std::call_once(curl_init_flag, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Initialise at load time too, before any worker thread exists.
[[maybe_unused]] const bool curl_initialised_at_start = [] {
    ensure_curl_initialised();
    return true;
}();

bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':';
}

// The value after "charset=" in `text` (a Content-Type value or a meta tag), unquoted; empty when
// there is none.
std::string charset_parameter(std::string_view text) {
    const std::string lower = to_lower_ascii(text);
    std::size_t at = 0;
    while ((at = lower.find("charset", at)) != std::string::npos) {
        std::size_t i = at + 7;
        while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t'))
            ++i;
        if (i >= lower.size() || lower[i] != '=') {
            at = i;
            continue;
        }
        ++i;
        while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t'))
            ++i;
        if (i < lower.size() && (lower[i] == '"' || lower[i] == '\''))
            ++i;
        const std::size_t start = i;
        while (i < lower.size() && is_token_char(lower[i]))
            ++i;
        if (i > start)
            return lower.substr(start, i - start);
        at = i;
    }
    return {};
}

// The charset of the first <meta charset=...> or <meta http-equiv=... content="...charset=...">
// within the first bytes of an HTML body; empty when none is declared there.
std::string meta_charset(std::string_view body) {
    const std::string head =
        to_lower_ascii(body.substr(0, std::min(body.size(), META_SNIFF_BYTES)));
    std::size_t at = 0;
    while ((at = head.find("<meta", at)) != std::string::npos) {
        const std::size_t end = head.find('>', at);
        const std::string_view tag = std::string_view(head).substr(
            at, end == std::string::npos ? std::string::npos : end - at);
        std::string charset = charset_parameter(tag);
        if (!charset.empty())
            return charset;
        if (end == std::string::npos)
            break;
        at = end;
    }
    return {};
}

// Browsers read the Latin-1 and ASCII labels as Windows-1252, which only adds printable
// characters in 0x80-0x9F; pages that say "iso-8859-1" mean that.
std::string normalised_charset(const std::string& name) {
    if (name == "iso-8859-1" || name == "iso8859-1" || name == "latin1" || name == "l1" ||
        name == "us-ascii" || name == "ascii" || name == "cp819" || name == "iso_8859-1") {
        return "windows-1252";
    }
    if (name == "utf8")
        return "utf-8";
    return name;
}

std::string decode_with(const std::string& charset, const std::string& bytes, bool* known) {
    QStringDecoder decoder(charset.c_str());
    if (!decoder.isValid()) {
        *known = false;
        return {};
    }
    *known = true;
    const QString text =
        decoder(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return text.toUtf8().toStdString();
}

}  // namespace

std::string decode_to_utf8(std::string bytes, std::string_view content_type) {
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB &&
        static_cast<unsigned char>(bytes[2]) == 0xBF) {
        bytes.erase(0, 3);
        if (is_valid_utf8(bytes))
            return bytes;
        bool known = false;
        return decode_with("utf-8", bytes, &known);
    }
    if (bytes.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(bytes[0]);
        const auto b1 = static_cast<unsigned char>(bytes[1]);
        if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
            bool known = false;
            // The decoder consumes the mark itself.
            return decode_with(b0 == 0xFF ? "utf-16le" : "utf-16be", bytes, &known);
        }
    }

    std::string charset = normalised_charset(charset_parameter(content_type));
    if (charset.empty())
        charset = normalised_charset(meta_charset(bytes));

    if (charset == "utf-8" || charset.empty()) {
        if (is_valid_utf8(bytes))
            return bytes;
        if (charset.empty())
            charset = "windows-1252";
        // Declared UTF-8 with broken sequences: replace them, so that no invalid text reaches
        // the records (JSON writers refuse it).
    }
    bool known = false;
    std::string decoded = decode_with(charset, bytes, &known);
    if (known)
        return decoded;
    // An unknown declared name: fall back to what the bytes look like.
    if (is_valid_utf8(bytes))
        return bytes;
    return decode_with("windows-1252", bytes, &known);
}

namespace {

std::string standard_reason(long status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return {};
    }
}

struct Transfer {
    std::string body;
    std::string reason;  // reason phrase of the last status line
    bool too_large = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer->body.size() + bytes > MAX_BODY_BYTES) {
        transfer->too_large = true;
        return 0;  // makes curl stop with a write error
    }
    transfer->body.append(data, bytes);
    return bytes;
}

size_t read_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    std::string_view line(data, bytes);
    // Each response of a redirect chain starts with its own status line; keep the last one's.
    if (line.size() > 5 && line.substr(0, 5) == "HTTP/") {
        transfer->reason.clear();
        const std::size_t first = line.find(' ');
        if (first != std::string_view::npos) {
            const std::size_t second = line.find(' ', first + 1);
            if (second != std::string_view::npos)
                transfer->reason = trimmed(line.substr(second + 1));
        }
    }
    return bytes;
}

bool default_abort_check() {
    QThread* thread = QThread::currentThread();
    return thread != nullptr && thread->isInterruptionRequested();
}

}  // namespace

struct HttpSession::Impl {
    CURL* easy = nullptr;
    // The multi handle owns the connection cache, so a session reuses its kept-alive
    // connection; driving it ourselves lets the abort check run every few milliseconds.
    CURLM* multi = nullptr;
    std::function<bool()> should_abort = default_abort_check;
    char error_text[CURL_ERROR_SIZE] = {};

    Impl() {
        ensure_curl_initialised();
        easy = curl_easy_init();
        multi = curl_multi_init();
        if (easy == nullptr || multi == nullptr) {
            if (easy != nullptr)
                curl_easy_cleanup(easy);
            if (multi != nullptr)
                curl_multi_cleanup(multi);
            throw HttpError(HttpErrorKind::Network, "could not create an HTTP session");
        }
        // An empty cookie file turns the cookie engine on without reading any file.
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        // Only web addresses, also after a redirect: a Location header must not reach file://.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // Signals cannot be used for time-outs on worker threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // Accept every compression curl can undo.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_body);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, read_header);
    }

    ~Impl() {
        curl_multi_cleanup(multi);
        curl_easy_cleanup(easy);
    }

    HttpResponse perform(const std::string& url, const RequestOptions& options,
                         const std::string* form_body);
};

HttpResponse HttpSession::Impl::perform(const std::string& url, const RequestOptions& options,
                                        const std::string* form_body) {
    if (should_abort && should_abort()) {
        throw HttpError(HttpErrorKind::Aborted, "request abandoned before it started: " + url);
    }

    Transfer transfer;
    error_text[0] = '\0';

    curl_slist* header_list = nullptr;
    for (const auto& [name, value] : options.headers) {
        // A line break would let a value (say, a Referer built from a setting) add headers of
        // its own.
        if (name.find_first_of("\r\n:") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos) {
            curl_slist_free_all(header_list);
            throw HttpError(HttpErrorKind::Network,
                            "request header \"" + name + "\" holds a line break or colon");
        }
        // "Name;" is curl's way to send a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* grown = curl_slist_append(header_list, line.c_str());
        if (grown == nullptr) {
            curl_slist_free_all(header_list);
            throw HttpError(HttpErrorKind::Network, "out of memory building request headers");
        }
        header_list = grown;
    }

    const long timeout_ms = std::max<long>(1, static_cast<long>(options.timeout.count()));
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    if (form_body != nullptr) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(form_body->size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, form_body->c_str());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }

    bool aborted = false;
    CURLcode result = CURLE_OK;
    CURLMcode multi_result = curl_multi_add_handle(multi, easy);
    if (multi_result == CURLM_OK) {
        int running = 1;
        bool done = false;
        while (!done) {
            multi_result = curl_multi_perform(multi, &running);
            if (multi_result != CURLM_OK)
                break;
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                    result = message->data.result;
                    done = true;
                }
            }
            if (done)
                break;
            if (should_abort && should_abort()) {
                aborted = true;
                break;
            }
            multi_result = curl_multi_poll(multi, nullptr, 0, ABORT_POLL_MS, nullptr);
            if (multi_result != CURLM_OK)
                break;
        }
        curl_multi_remove_handle(multi, easy);
    }

    // The header list and the form body belong to this request only.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
    curl_slist_free_all(header_list);

    if (aborted) {
        throw HttpError(HttpErrorKind::Aborted,
                        "request abandoned because the thread is stopping: " + url);
    }
    if (multi_result != CURLM_OK) {
        throw HttpError(HttpErrorKind::Network, std::string("HTTP transfer failed: ") +
                                                    curl_multi_strerror(multi_result) +
                                                    " for url: " + url);
    }
    if (result != CURLE_OK) {
        const std::string detail = error_text[0] != '\0' ? std::string(error_text)
                                                         : std::string(curl_easy_strerror(result));
        if (result == CURLE_OPERATION_TIMEDOUT) {
            throw HttpError(HttpErrorKind::Timeout,
                            "Request timed out after " + std::to_string(timeout_ms) +
                                " ms for url: " + url + " (" + detail + ")");
        }
        if (result == CURLE_WRITE_ERROR && transfer.too_large) {
            throw HttpError(HttpErrorKind::Network,
                            "Response larger than " +
                                std::to_string(MAX_BODY_BYTES / (1024 * 1024)) +
                                " MB refused for url: " + url);
        }
        throw HttpError(HttpErrorKind::Network, detail + " for url: " + url);
    }

    HttpResponse response;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    char* effective_url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective_url);
    response.url = effective_url != nullptr ? effective_url : url;
    char* content_type = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &content_type);
    if (content_type != nullptr)
        response.content_type = content_type;

    if (response.status >= 400) {
        std::string reason =
            transfer.reason.empty() ? standard_reason(response.status) : transfer.reason;
        const char* kind = response.status < 500 ? "Client Error" : "Server Error";
        std::string message = std::to_string(response.status) + " " + kind + ": ";
        if (!reason.empty())
            message += reason + " ";
        message += "for url: " + response.url;
        throw HttpError(HttpErrorKind::Status, message, response.status);
    }

    response.body = decode_to_utf8(std::move(transfer.body), response.content_type);
    return response;
}

HttpSession::HttpSession() : _impl(std::make_unique<Impl>()) {}
HttpSession::~HttpSession() = default;
HttpSession::HttpSession(HttpSession&&) noexcept = default;
HttpSession& HttpSession::operator=(HttpSession&&) noexcept = default;

HttpResponse HttpSession::get(const std::string& url, const RequestOptions& options) {
    return _impl->perform(url, options, nullptr);
}

HttpResponse HttpSession::post_form(const std::string& url, const FormFields& fields,
                                    const RequestOptions& options) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty())
            body.push_back('&');
        body += percent_encode(name);
        body.push_back('=');
        body += percent_encode(value);
    }
    RequestOptions with_type = options;
    const bool has_type =
        std::any_of(options.headers.begin(), options.headers.end(),
                    [](const auto& h) { return to_lower_ascii(h.first) == "content-type"; });
    if (!has_type)
        with_type.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    return _impl->perform(url, with_type, &body);
}

void HttpSession::set_abort_check(std::function<bool()> should_abort) {
    _impl->should_abort = std::move(should_abort);
}

std::string portal_base_url() {
    const char* env = std::getenv("VIRELLAN_PORTAL_URL");
    std::string base = env != nullptr ? trimmed(env) : std::string();
    if (base.empty())
        base = DEFAULT_PORTAL_URL;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

std::string portal_url(std::string_view path) {
    std::string url = portal_base_url();
    if (path.empty() || path.front() != '/')
        url.push_back('/');
    url.append(path);
    return url;
}

std::string percent_encode(std::string_view text) {
    if (text.empty())
        return {};
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::length_error("text too long to percent-encode");
    }
    // curl keeps exactly the RFC 3986 unreserved characters and ignores the handle argument.
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    if (escaped == nullptr)
        throw std::bad_alloc();
    std::string out(escaped);
    curl_free(escaped);
    return out;
}
