#include "net/http/client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <stdexcept>

#include "util/json_parse.hpp"

namespace orvalis::net::http {
namespace {

constexpr std::string_view kBuildFailure = "Failed to create HTTP client: {}";

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Frees a header list on every exit path of a transfer.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    bool append(const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (!next) return false;
        list = next;
        return true;
    }
};

bool is_followed_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// State of one transfer, shared with libcurl's callbacks.
struct Transfer {
    const Request* request = nullptr;
    const StreamHandlers* handlers = nullptr;  // null: collect the body
    std::string body;
    std::uint64_t received = 0;

    ResponseHead head;
    bool head_complete = false;  // the blank line after the latest status line arrived
    bool head_delivered = false;
    bool too_large = false;
    bool aborted = false;
    bool stalled = false;
    std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
    std::uint64_t last_seen_bytes = 0;

    // True when the head in `head` is the final answer rather than a redirect
    // libcurl is about to follow or an interim 1xx.
    bool has_final_head() const {
        if (!head_complete || head.status < 200) return false;
        if (request->follow_redirects && is_followed_redirect(head.status) && head.header("location")) return false;
        return true;
    }

    bool deliver_head() {
        if (head_delivered) return true;
        head_delivered = true;
        if (handlers && handlers->on_head && !handlers->on_head(head)) {
            aborted = true;
            return false;
        }
        return true;
    }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    std::string_view line(data, length);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line: a redirect or an interim answer came before.
        t->head.headers.clear();
        t->head_complete = false;
        const auto space = line.find(' ');
        t->head.status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
        return length;
    }
    std::string_view content = trim_blanks(line);
    if (content.empty()) {
        t->head_complete = true;
        return length;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !t->head.headers.empty()) {
        // A folded continuation of the previous field.
        t->head.headers.back().second += ' ';
        t->head.headers.back().second += content;
        return length;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    t->head.headers.emplace_back(lower(trim_blanks(line.substr(0, colon))), std::string(trim_blanks(line.substr(colon + 1))));
    return length;
}

size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (!t->deliver_head()) return 0;
    t->received += length;
    if (t->request->max_body_size && t->received > *t->request->max_body_size) {
        t->too_large = true;
        return 0;
    }
    if (t->handlers) {
        if (t->handlers->on_chunk && !t->handlers->on_chunk(std::string_view(data, length))) {
            t->aborted = true;
            return 0;
        }
    } else {
        t->body.append(data, length);
    }
    return length;
}

// Ends a transfer that was cancelled, or whose body has not grown for the
// request's stall time-out.
int on_progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->request->cancel && t->request->cancel->cancelled()) {
        t->aborted = true;
        return 1;
    }
    if (!t->request->stall_timeout) return 0;
    const auto now = std::chrono::steady_clock::now();
    if (static_cast<std::uint64_t>(downloaded) != t->last_seen_bytes) {
        t->last_seen_bytes = static_cast<std::uint64_t>(downloaded);
        t->last_progress = now;
        return 0;
    }
    if (now - t->last_progress >= *t->request->stall_timeout) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

ErrorKind kind_of(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return ErrorKind::Timeout;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION: return ErrorKind::Connect;
        case CURLE_FILESIZE_EXCEEDED: return ErrorKind::TooLarge;
        default: return ErrorKind::Other;
    }
}

long as_millis(std::chrono::milliseconds d) { return static_cast<long>(std::max<std::int64_t>(d.count(), 0)); }

}  // namespace

std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) return std::string_view(value);
    }
    return std::nullopt;
}

Status global_init() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) return fail(fmt::format(kBuildFailure, curl_easy_strerror(code)));
    return {};
}

void apply_fixed_options(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, static_cast<long>(kTcpKeepAlive.count()));
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, static_cast<long>(kTcpKeepAlive.count()));
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
}

// A pool of easy handles. Each handle keeps its own idle connections between
// transfers (curl_easy_reset leaves them open), and a handle is used by one
// thread at a time, so the client is safe to share between threads while
// connections are still reused.
class HttpClient::Impl {
public:
    explicit Impl(const HttpClientConfig& config) : config_(config) {}
    ~Impl() {
        for (CURL* easy : idle_) curl_easy_cleanup(easy);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    const HttpClientConfig& config() const { return config_; }

    // Takes an idle handle, or a new one; null when libcurl cannot make one.
    CURL* acquire() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                CURL* easy = idle_.back();
                idle_.pop_back();
                return easy;
            }
        }
        return curl_easy_init();
    }

    void release(CURL* easy) {
        {
            std::lock_guard lock(mutex_);
            if (idle_.size() < std::max<std::size_t>(config_.max_idle_per_host, 1)) {
                idle_.push_back(easy);
                return;
            }
        }
        curl_easy_cleanup(easy);
    }

    HttpResult<ResponseHead> perform(const Request& request, Transfer& transfer);

private:
    HttpClientConfig config_;
    std::mutex mutex_;  // guards idle_; taken by every transfer at its start and end
    std::vector<CURL*> idle_;
};

HttpResult<ResponseHead> HttpClient::Impl::perform(const Request& request, Transfer& transfer) {
    struct Lease {
        Impl* pool;
        CURL* easy;
        ~Lease() {
            if (easy) pool->release(easy);
        }
    } lease{this, acquire()};
    CURL* easy = lease.easy;
    if (!easy) return HttpError{ErrorKind::Other, "could not create a transfer handle", CURLE_FAILED_INIT, {}};

    curl_easy_reset(easy);
    apply_fixed_options(easy);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, as_millis(request.total_timeout.value_or(config_.total_timeout)));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     as_millis(request.connect_timeout.value_or(config_.connect_timeout)));
    // libcurl counts the idle age in whole seconds; 0 would mean no reuse at all.
    const auto idle_seconds = std::chrono::ceil<std::chrono::seconds>(config_.pool_idle_timeout).count();
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(std::max<std::int64_t>(idle_seconds, 1)));
    curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, static_cast<long>(std::max<std::uint32_t>(config_.max_idle_per_host, 1)));
    if (config_.http1_only) curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    if (request.stall_timeout || request.cancel) {
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }

    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    if (request.max_body_size) {
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*request.max_body_size));
    }

    const std::string method = [&] {
        std::string m = request.method.empty() ? "GET" : request.method;
        std::transform(m.begin(), m.end(), m.begin(), [](unsigned char c) { return std::toupper(c); });
        return m;
    }();
    const bool sends_body = !request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
    if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (sends_body) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    }

    HeaderList headers;
    bool has_content_type = false;
    for (const auto& [name, value] : request.headers) {
        has_content_type = has_content_type || iequals(name, "content-type");
        // "Name;" is libcurl's way of sending a header with an empty value.
        if (!headers.append(value.empty() ? name + ";" : name + ": " + value)) {
            return HttpError{ErrorKind::Other, "out of memory", CURLE_OUT_OF_MEMORY, {}};
        }
    }
    if (!request.content_type.empty()) {
        headers.append("Content-Type: " + request.content_type);
    } else if (sends_body && !has_content_type) {
        headers.append("Content-Type:");  // no form type libcurl would guess
    }
    if (sends_body) headers.append("Expect:");
    if (headers.list) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);

    char error_text[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body_bytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);

    const CURLcode code = curl_easy_perform(easy);

    char* effective_url = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective_url) == CURLE_OK && effective_url) {
        transfer.head.url = effective_url;
    }
    // The handle must not point at this frame's buffer once it is back in the pool.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);

    if (code == CURLE_OK) {
        if (!transfer.deliver_head()) {
            return HttpError{ErrorKind::Aborted, "transfer stopped by the receiver", CURLE_WRITE_ERROR, transfer.head};
        }
        return transfer.head;
    }

    HttpError error;
    error.curl_code = code;
    error.kind = kind_of(code);
    error.message = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code));
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        error.kind = ErrorKind::TooLarge;
        error.message = fmt::format("response body exceeds {} bytes", request.max_body_size.value_or(0));
    } else if (transfer.stalled) {
        error.kind = ErrorKind::Timeout;
        error.message = fmt::format("no data received for {} ms",
                                    std::chrono::duration_cast<std::chrono::milliseconds>(*request.stall_timeout).count());
    } else if (transfer.aborted) {
        error.kind = ErrorKind::Aborted;
        error.message = "transfer stopped by the receiver";
    }
    if (transfer.has_final_head()) error.head = transfer.head;
    return error;
}

HttpResult<Response> HttpClient::send(const Request& request) const {
    Transfer transfer;
    transfer.request = &request;
    auto head = impl_->perform(request, transfer);
    if (!head) return head.error();
    Response response;
    response.body = std::move(transfer.body);
    if (request.json_answer) {
        response.json_scan.emplace(response.body);
        if (response.json_scan->too_many_values()) {
            return HttpError{ErrorKind::TooLarge, fmt::format("response body holds {}", json_too_many_values_text()),
                             0, std::move(head).value()};
        }
    }
    static_cast<ResponseHead&>(response) = std::move(head).value();
    return response;
}

HttpResult<Response> HttpClient::get(std::string url) const {
    Request request;
    request.url = std::move(url);
    return send(request);
}

HttpResult<ResponseHead> HttpClient::stream(const Request& request, const StreamHandlers& handlers) const {
    Transfer transfer;
    transfer.request = &request;
    transfer.handlers = &handlers;
    return impl_->perform(request, transfer);
}

const HttpClientConfig& HttpClient::config() const { return impl_->config(); }

Result<HttpClient> build_client(const HttpClientConfig& config) {
    if (auto ready = global_init(); !ready) return ready.failure();
    auto impl = std::make_shared<HttpClient::Impl>(config);
    // Make the first handle now, so a client that exists can also send.
    CURL* first = impl->acquire();
    if (!first) return fail(fmt::format(kBuildFailure, "could not create a transfer handle"));
    impl->release(first);
    return HttpClient(std::move(impl));
}

}  // namespace orvalis::net::http
