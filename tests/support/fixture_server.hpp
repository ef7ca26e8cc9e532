// The loopback HTTP server that stands in for every external service in
// tests and benchmarks. It listens on 127.0.0.1 with an ephemeral port and
// serves:
//  - routes: a handler per exact path or per path prefix;
//  - files: bytes per path, or a directory tree under a prefix, with
//    single-range Range support (206 and Content-Range);
// and injects faults per path: a status, a Retry-After header, a stall
// before answering or in the middle of the body, a dropped connection,
// wrong bytes, an HTML content type, an ignored Range header, an endless body.
// Every request is recorded (method, path, headers, body) for assertions.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvalis::testing {

// One field of a multipart/form-data body.
struct FormField {
    std::string name;
    std::string value;
    std::string filename;  // empty for plain fields
};

struct RecordedRequest {
    std::string method;
    std::string path;  // without the query
    std::multimap<std::string, std::string> query;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, sorted by name
    std::string body;              // empty for multipart/form-data: see `form`
    std::vector<FormField> form;  // the fields of a multipart/form-data body, in order
    int remote_port = 0;  // tells connections apart (keep-alive reuse)

    // The first value of a header (any case of `name`), or nothing.
    std::optional<std::string> header(std::string_view name) const;
};

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string content_type = "application/octet-stream";

    static Reply json(std::string body, int status = 200);
    static Reply text(std::string body, int status = 200);
};

using Handler = std::function<Reply(const RecordedRequest&)>;

// What goes wrong with one answer. Unset members leave the normal answer alone.
struct Fault {
    std::optional<int> status{};                // answer this status (with `body` or a short text) instead
    std::optional<std::string> retry_after{};   // add a Retry-After header
    std::optional<std::string> content_type{};  // replace the Content-Type (e.g. "text/html; charset=utf-8")
    std::optional<std::string> body{};          // replace the body bytes (wrong bytes)
    std::chrono::milliseconds delay{0};         // stall this long before answering
    // Send this many body bytes, then:
    std::optional<std::size_t> drop_after{};   // close the connection (Content-Length promised more)
    std::optional<std::size_t> stall_after{};  // go silent until `stall_for` ran out or the server stops
    std::chrono::milliseconds stall_for{std::chrono::hours(1)};
    bool ignore_range = false;  // answer 200 with the whole file despite a Range header
    // A hostile or broken server: after the body, keep sending bytes without
    // end (chunked, no length) until the client gives up or the server stops.
    bool endless = false;
};

class FixtureServer {
public:
    struct Options {
        int port = 0;  // 0: ephemeral
        std::string host = "127.0.0.1";
        // Answers in flight at once (stalled ones included); more than the
        // client's parallelism, so no request waits for a worker.
        std::size_t worker_threads = 32;
        // Added before every answer, as a distant server's round trip would.
        std::chrono::milliseconds latency{0};
    };

    // Starts listening at once; throws when no port can be bound.
    FixtureServer();
    explicit FixtureServer(Options options);
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    int port() const;
    // "http://127.0.0.1:PORT", no final slash.
    std::string base_url() const;
    // base_url() + path.
    std::string url(std::string_view path) const;

    // Routes. An exact path wins over a prefix; the longest prefix wins among prefixes.
    // `method` "*" matches every method; HEAD falls back to a GET route.
    void route(std::string method, std::string path, Handler handler);
    void route_prefix(std::string method, std::string prefix, Handler handler);

    // Files, served to GET and HEAD with Range support.
    void serve_file(std::string path, std::string bytes, std::string content_type = "application/octet-stream");
    void serve_files(const std::map<std::string, std::string>& files);
    void serve_json(std::string path, std::string json_text);
    // Every file below `root` under `url_prefix` ("/" serves the tree at the top),
    // read when asked for.
    void serve_directory(std::string url_prefix, std::filesystem::path root);
    void remove(const std::string& path);

    // Faults. Each request to `path` takes the next fault of the queue; when
    // the queue is empty the persistent fault (if any) applies, else none.
    void add_faults(const std::string& path, std::vector<Fault> faults);
    void set_fault(const std::string& path, Fault fault);  // every request from now on
    void fail_with_statuses(const std::string& path, const std::vector<int>& statuses);
    void clear_faults(const std::string& path);

    // Recorded requests, oldest first.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(std::string_view path) const;
    std::size_t request_count() const;
    std::size_t request_count(std::string_view path) const;
    void clear_requests();
    // Waits until at least `count` requests arrived; false at the deadline.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // While held, connections are not taken from the listen backlog (at most
    // one is taken and parked), so a test sees how many connects the server
    // lets wait. Releasing hands the parked ones to the workers.
    void hold_accepting(bool held);

    // Stops listening and wakes stalled answers; the destructor calls it.
    void stop();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 with nothing listening (bound once, then closed), for
// connection-failure tests.
int closed_port();

}  // namespace orvalis::testing
