#include "fixture_server.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace orvalis::testing {
namespace {

constexpr std::size_t kKeepAliveRequests = 100000;
// Connections that may wait to be accepted. The library listens with a
// backlog of 5, so a burst of parallel connects from a download batch would
// lose SYNs and wait a whole second for the client's retry.
constexpr int kListenBacklog = 1024;

// The library's worker pool, with a gate in front: while held, the accept
// loop stops after handing over one connection, so new connects can only
// wait in the listen backlog.
class GatedPool : public httplib::TaskQueue {
public:
    explicit GatedPool(std::size_t threads) : pool_(threads) {}

    void enqueue(std::function<void()> fn) override {
        {
            std::unique_lock lock(mutex_);
            opened_.wait(lock, [this] { return !held_; });
        }
        pool_.enqueue(std::move(fn));
    }
    void shutdown() override {
        set_held(false);
        pool_.shutdown();
    }
    void set_held(bool held) {
        {
            std::lock_guard lock(mutex_);
            held_ = held;
        }
        opened_.notify_all();
    }

private:
    httplib::ThreadPool pool_;
    std::mutex mutex_;  // guards held_; taken by the accept loop and the test
    std::condition_variable opened_;
    bool held_ = false;
};
constexpr std::size_t kProviderChunk = 64 * 1024;

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool iequals(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

std::string content_type_for(const std::filesystem::path& file) {
    const std::string ext = lower(file.extension().string());
    if (ext == ".json") return "application/json";
    if (ext == ".jar") return "application/java-archive";
    if (ext == ".zip") return "application/zip";
    if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
    if (ext == ".txt" || ext == ".log") return "text/plain; charset=utf-8";
    if (ext == ".png") return "image/png";
    if (ext == ".xml" || ext == ".pom") return "application/xml";
    return "application/octet-stream";
}

bool read_whole_file(const std::filesystem::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    out = buffer.str();
    return true;
}

// A relative URL path below a served directory, refused when it would climb out.
std::optional<std::filesystem::path> contained(std::string_view relative) {
    std::filesystem::path out;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const auto end = std::min(relative.find('/', start), relative.size());
        const std::string_view part = relative.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") out /= std::string(part);
        start = end + 1;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// A single "bytes=" range resolved against the file size.
struct ByteRange {
    std::size_t first = 0;
    std::size_t last = 0;  // inclusive
};
enum class RangeOutcome { None, Satisfiable, Unsatisfiable };

RangeOutcome parse_range(const std::string& header, std::size_t size, ByteRange& range) {
    constexpr std::string_view kPrefix = "bytes=";
    if (header.rfind(kPrefix, 0) != 0) return RangeOutcome::None;
    const std::string wanted = header.substr(kPrefix.size());
    if (wanted.find(',') != std::string::npos) return RangeOutcome::None;  // several ranges: whole file
    const auto dash = wanted.find('-');
    if (dash == std::string::npos) return RangeOutcome::None;
    const std::string a = wanted.substr(0, dash), b = wanted.substr(dash + 1);
    auto number = [](const std::string& s) -> std::optional<std::size_t> {
        if (s.empty() || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); })) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(std::stoull(s));
    };
    if (a.empty()) {  // the last N bytes
        auto n = number(b);
        if (!n) return RangeOutcome::None;
        if (*n == 0 || size == 0) return RangeOutcome::Unsatisfiable;
        range.first = size - std::min(*n, size);
        range.last = size - 1;
        return RangeOutcome::Satisfiable;
    }
    auto first = number(a);
    if (!first) return RangeOutcome::None;
    if (*first >= size) return RangeOutcome::Unsatisfiable;
    range.first = *first;
    range.last = size - 1;
    if (!b.empty()) {
        auto last = number(b);
        if (!last || *last < *first) return RangeOutcome::None;
        range.last = std::min(*last, size - 1);
    }
    return RangeOutcome::Satisfiable;
}

struct Route {
    std::string method;
    Handler handler;
};

struct StaticFile {
    std::string bytes;
    std::string content_type;
};

struct FaultQueue {
    std::deque<Fault> queued;
    std::optional<Fault> persistent;
};

// What one request is answered with, before it is written out.
struct Answer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string content_type;
    std::string body;
    bool from_file = false;  // a served file (a wrong-bytes fault already applied)
};

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) return value;
    }
    return std::nullopt;
}

Reply Reply::json(std::string body, int status) {
    return Reply{status, {}, std::move(body), "application/json"};
}

Reply Reply::text(std::string body, int status) {
    return Reply{status, {}, std::move(body), "text/plain; charset=utf-8"};
}

class FixtureServer::Impl {
    using Options = FixtureServer::Options;
public:
    explicit Impl(const Options& options) : host_(options.host), latency_(options.latency) {
        const std::size_t threads = std::max<std::size_t>(options.worker_threads, 1);
        // The library keeps ownership of the pool and deletes it when its
        // accept loop ends; held() reaches it through `pool_` until then.
        server_.new_task_queue = [this, threads] {
            auto* pool = new GatedPool(threads);
            {
                std::lock_guard lock(mutex_);
                pool_ = pool;
                pool->set_held(accept_held_);
            }
            pool_ready_.notify_all();
            return pool;
        };
        // The library's own options (address reuse) plus a note of the
        // listening socket, whose backlog is raised once it listens.
        server_.set_socket_options([this](int sock) {
            httplib::default_socket_options(sock);
            listen_socket_ = sock;
        });
        server_.set_tcp_nodelay(true);
        server_.set_keep_alive_max_count(kKeepAliveRequests);
        // Short, so stop() does not wait long for idle keep-alive connections of
        // clients that outlive the server.
        server_.set_keep_alive_timeout(2);
        server_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            res.status = 500;
            res.set_content("fixture handler threw", "text/plain");
        });
        auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
        const std::string all = ".*";
        server_.Get(all, handler);
        server_.Post(all, handler);
        server_.Put(all, handler);
        server_.Patch(all, handler);
        server_.Delete(all, handler);
        server_.Options(all, handler);

        if (options.port == 0) {
            port_ = server_.bind_to_any_port(host_);
            if (port_ <= 0) throw std::runtime_error("fixture server: cannot bind " + host_);
        } else {
            if (!server_.bind_to_port(host_, options.port)) {
                throw std::runtime_error("fixture server: cannot bind " + host_ + ":" + std::to_string(options.port));
            }
            port_ = options.port;
        }
        // Listening again on a listening socket only changes its backlog.
        if (listen_socket_ < 0 || ::listen(listen_socket_, kListenBacklog) != 0) {
            throw std::runtime_error("fixture server: cannot raise the listen backlog");
        }
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // httplib 0.11 ignores stop() until its loop runs; connections made
        // before then already wait in the listen backlog.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    ~Impl() { stop(); }

    void hold_accepting(bool held) {
        std::unique_lock lock(mutex_);
        accept_held_ = held;
        // The pool exists once the accept loop started, which the
        // constructor waited for.
        pool_ready_.wait(lock, [this] { return pool_ != nullptr || stopped_; });
        if (pool_ && !stopped_) pool_->set_held(held);
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
            if (pool_) pool_->set_held(false);  // the accept loop must see the stop
            pool_ = nullptr;
        }
        pool_ready_.notify_all();
        wake_.notify_all();
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    // Waits for `duration` or until the server stops; false when it stopped.
    bool pause(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex_);
        return !wake_.wait_for(lock, duration, [this] { return stopped_; });
    }

    void handle(const httplib::Request& req, httplib::Response& res);
    std::optional<Fault> take_fault(const std::string& path);
    Answer answer_for(const httplib::Request& req, const RecordedRequest& recorded, const Fault* fault);
    Answer file_answer(const httplib::Request& req, const StaticFile& file, const Fault* fault);

    std::string host_;
    std::chrono::milliseconds latency_;
    int port_ = 0;
    httplib::Server server_;
    std::thread thread_;

    mutable std::mutex mutex_;  // guards everything below; taken by test code and every worker
    mutable std::condition_variable wake_;        // stop() and stalled answers
    mutable std::condition_variable arrivals_;    // wait_for_requests
    bool stopped_ = false;
    int listen_socket_ = -1;  // written while binding, before the accept loop starts
    GatedPool* pool_ = nullptr;             // owned by the library while its accept loop runs
    bool accept_held_ = false;
    std::condition_variable pool_ready_;
    std::map<std::string, Route> exact_routes_;   // key: method + " " + path
    std::map<std::string, Route> prefix_routes_;  // key: method + " " + prefix
    std::map<std::string, StaticFile> files_;
    std::map<std::string, std::filesystem::path> directories_;
    std::map<std::string, FaultQueue> faults_;
    std::vector<RecordedRequest> recorded_;
};

std::optional<Fault> FixtureServer::Impl::take_fault(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto it = faults_.find(path);
    if (it == faults_.end()) return std::nullopt;
    if (!it->second.queued.empty()) {
        Fault fault = std::move(it->second.queued.front());
        it->second.queued.pop_front();
        return fault;
    }
    return it->second.persistent;
}

Answer FixtureServer::Impl::file_answer(const httplib::Request& req, const StaticFile& file, const Fault* fault) {
    Answer answer;
    answer.from_file = true;
    answer.content_type = file.content_type;
    const std::string& bytes = fault && fault->body ? *fault->body : file.bytes;
    const bool honour_range = !(fault && fault->ignore_range);
    ByteRange range;
    const RangeOutcome outcome = honour_range && req.has_header("Range")
                                     ? parse_range(req.get_header_value("Range"), bytes.size(), range)
                                     : RangeOutcome::None;
    if (honour_range) answer.headers.emplace_back("Accept-Ranges", "bytes");
    switch (outcome) {
        case RangeOutcome::Unsatisfiable:
            answer.status = 416;
            answer.headers.emplace_back("Content-Range", "bytes */" + std::to_string(bytes.size()));
            answer.content_type.clear();
            break;
        case RangeOutcome::Satisfiable:
            answer.status = 206;
            answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                             std::to_string(range.last) + "/" +
                                                             std::to_string(bytes.size()));
            answer.body = bytes.substr(range.first, range.last - range.first + 1);
            break;
        case RangeOutcome::None:
            answer.body = bytes;
            break;
    }
    return answer;
}

Answer FixtureServer::Impl::answer_for(const httplib::Request& req, const RecordedRequest& recorded,
                                       const Fault* fault) {
    const std::string& method = req.method;
    auto from_reply = [](Reply reply) {
        return Answer{reply.status, std::move(reply.headers), std::move(reply.content_type), std::move(reply.body), false};
    };
    std::unique_lock lock(mutex_);
    auto find_exact = [&](const std::map<std::string, Route>& table, const std::string& path) -> const Route* {
        for (const std::string& m : {method, std::string("*"), std::string(method == "HEAD" ? "GET" : "")}) {
            if (m.empty()) continue;
            if (auto it = table.find(m + " " + path); it != table.end()) return &it->second;
        }
        return nullptr;
    };
    if (const Route* route = find_exact(exact_routes_, recorded.path)) {
        Handler handler = route->handler;
        lock.unlock();
        return from_reply(handler(recorded));
    }
    if (method == "GET" || method == "HEAD") {
        if (auto it = files_.find(recorded.path); it != files_.end()) {
            StaticFile file = it->second;
            lock.unlock();
            return file_answer(req, file, fault);
        }
    }
    // The longest matching prefix, among prefix routes and directories; a
    // route wins a tie.
    const Route* best_route = nullptr;
    std::size_t route_length = 0;
    for (const auto& [key, route] : prefix_routes_) {
        const std::string prefix = key.substr(key.find(' ') + 1);
        const bool method_fits =
            route.method == method || route.method == "*" || (method == "HEAD" && route.method == "GET");
        if (method_fits && recorded.path.rfind(prefix, 0) == 0 && (!best_route || prefix.size() > route_length)) {
            best_route = &route;
            route_length = prefix.size();
        }
    }
    const std::pair<const std::string, std::filesystem::path>* best_directory = nullptr;
    if (method == "GET" || method == "HEAD") {
        for (const auto& entry : directories_) {
            if (recorded.path.rfind(entry.first, 0) == 0 &&
                (!best_directory || entry.first.size() > best_directory->first.size())) {
                best_directory = &entry;
            }
        }
    }
    if (best_route && (!best_directory || route_length >= best_directory->first.size())) {
        Handler handler = best_route->handler;
        lock.unlock();
        return from_reply(handler(recorded));
    }
    if (best_directory) {
        const std::filesystem::path root = best_directory->second;
        const auto relative = contained(std::string_view(recorded.path).substr(best_directory->first.size()));
        lock.unlock();
        StaticFile file;
        std::error_code ec;
        if (relative && std::filesystem::is_regular_file(root / *relative, ec) &&
            read_whole_file(root / *relative, file.bytes)) {
            file.content_type = content_type_for(*relative);
            return file_answer(req, file, fault);
        }
    }
    return Answer{404, {}, "text/plain; charset=utf-8", "Not Found", false};
}

void FixtureServer::Impl::handle(const httplib::Request& req, httplib::Response& res) {
    // Range is answered here (or deliberately ignored); httplib must not
    // slice the body a second time. The request object is not const at its
    // origin, so dropping its parsed ranges is sound.
    const_cast<httplib::Request&>(req).ranges.clear();

    RecordedRequest recorded;
    recorded.method = req.method;
    recorded.path = req.path;
    recorded.body = req.body;
    // The server itself takes multipart bodies apart into `files`.
    for (const auto& [name, field] : req.files) {
        recorded.form.push_back(FormField{field.name, field.content, field.filename});
    }
    recorded.remote_port = req.remote_port;
    for (const auto& [name, value] : req.params) recorded.query.emplace(name, value);
    for (const auto& [name, value] : req.headers) recorded.headers.emplace_back(lower(name), value);
    {
        std::lock_guard lock(mutex_);
        recorded_.push_back(recorded);
    }
    arrivals_.notify_all();

    if (latency_.count() > 0 && !pause(latency_)) {
        res.status = 503;
        return;
    }
    const std::optional<Fault> fault = take_fault(req.path);
    if (fault && fault->delay.count() > 0 && !pause(fault->delay)) {
        res.status = 503;
        return;
    }

    Answer answer;
    if (fault && fault->status) {
        answer.status = *fault->status;
        answer.content_type = "text/plain; charset=utf-8";
        answer.body = fault->body ? *fault->body : "injected fault " + std::to_string(*fault->status);
    } else {
        answer = answer_for(req, recorded, fault ? &*fault : nullptr);
        if (fault && fault->body && !answer.from_file) answer.body = *fault->body;
    }
    if (fault && fault->content_type) answer.content_type = *fault->content_type;
    if (fault && fault->retry_after) answer.headers.emplace_back("Retry-After", *fault->retry_after);

    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);

    if (fault && fault->endless) {
        auto body = std::make_shared<std::string>(std::move(answer.body));
        res.set_chunked_content_provider(
            answer.content_type.empty() ? "application/octet-stream" : answer.content_type,
            [this, body](std::size_t offset, httplib::DataSink& sink) {
                {
                    std::lock_guard lock(mutex_);
                    if (stopped_) return false;
                }
                if (offset < body->size()) {
                    return sink.write(body->data() + offset, std::min(body->size() - offset, kProviderChunk));
                }
                static const std::string filler(kProviderChunk, 'x');
                return sink.write(filler.data(), filler.size());
            });
        return;
    }
    const bool interrupted = fault && (fault->drop_after || fault->stall_after);
    if (!interrupted) {
        if (answer.content_type.empty()) {
            res.body = std::move(answer.body);
        } else {
            res.set_content(std::move(answer.body), answer.content_type);
        }
        return;
    }

    // Send the body piece by piece, then drop the connection or stall.
    struct Plan {
        std::string body;
        std::size_t cut = 0;
        bool drop = false;
        bool stalled = false;
        std::chrono::milliseconds stall_for{0};
    };
    auto plan = std::make_shared<Plan>();
    plan->body = std::move(answer.body);
    plan->drop = fault->drop_after.has_value();
    plan->cut = std::min(plan->drop ? *fault->drop_after : *fault->stall_after, plan->body.size());
    plan->stall_for = fault->stall_for;
    const std::size_t total = plan->body.size();
    res.set_content_provider(
        total, answer.content_type.empty() ? "application/octet-stream" : answer.content_type,
        [this, plan](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const std::size_t limit = (plan->drop || !plan->stalled) ? plan->cut : plan->body.size();
            if (offset < limit) {
                const std::size_t n = std::min({length, limit - offset, kProviderChunk});
                return sink.write(plan->body.data() + offset, n);
            }
            if (plan->drop) return false;  // Content-Length promised more: the client sees a cut body
            plan->stalled = true;
            if (!pause(plan->stall_for)) return false;
            const std::size_t n = std::min({length, plan->body.size() - offset, kProviderChunk});
            return n == 0 ? true : sink.write(plan->body.data() + offset, n);
        });
}

FixtureServer::FixtureServer() : FixtureServer(Options{}) {}

FixtureServer::FixtureServer(Options options) : impl_(std::make_unique<Impl>(options)) {}

FixtureServer::~FixtureServer() = default;

int FixtureServer::port() const { return impl_->port_; }

std::string FixtureServer::base_url() const { return "http://" + impl_->host_ + ":" + std::to_string(impl_->port_); }

std::string FixtureServer::url(std::string_view path) const { return base_url() + std::string(path); }

void FixtureServer::route(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(impl_->mutex_);
    impl_->exact_routes_[method + " " + path] = Route{method, std::move(handler)};
}

void FixtureServer::route_prefix(std::string method, std::string prefix, Handler handler) {
    std::lock_guard lock(impl_->mutex_);
    impl_->prefix_routes_[method + " " + prefix] = Route{method, std::move(handler)};
}

void FixtureServer::serve_file(std::string path, std::string bytes, std::string content_type) {
    std::lock_guard lock(impl_->mutex_);
    impl_->files_[std::move(path)] = StaticFile{std::move(bytes), std::move(content_type)};
}

void FixtureServer::serve_files(const std::map<std::string, std::string>& files) {
    for (const auto& [path, bytes] : files) serve_file(path, bytes, content_type_for(path));
}

void FixtureServer::serve_json(std::string path, std::string json_text) {
    serve_file(std::move(path), std::move(json_text), "application/json");
}

void FixtureServer::serve_directory(std::string url_prefix, std::filesystem::path root) {
    if (url_prefix.empty() || url_prefix.back() != '/') url_prefix += '/';
    std::lock_guard lock(impl_->mutex_);
    impl_->directories_[std::move(url_prefix)] = std::move(root);
}

void FixtureServer::remove(const std::string& path) {
    std::lock_guard lock(impl_->mutex_);
    impl_->files_.erase(path);
    for (auto* table : {&impl_->exact_routes_, &impl_->prefix_routes_}) {
        for (auto it = table->begin(); it != table->end();) {
            it = it->first.substr(it->first.find(' ') + 1) == path ? table->erase(it) : std::next(it);
        }
    }
    impl_->directories_.erase(path);
}

void FixtureServer::add_faults(const std::string& path, std::vector<Fault> faults) {
    std::lock_guard lock(impl_->mutex_);
    auto& queue = impl_->faults_[path].queued;
    for (auto& fault : faults) queue.push_back(std::move(fault));
}

void FixtureServer::set_fault(const std::string& path, Fault fault) {
    std::lock_guard lock(impl_->mutex_);
    impl_->faults_[path].persistent = std::move(fault);
}

void FixtureServer::fail_with_statuses(const std::string& path, const std::vector<int>& statuses) {
    std::vector<Fault> faults;
    for (int status : statuses) faults.push_back(Fault{.status = status});
    add_faults(path, std::move(faults));
}

void FixtureServer::clear_faults(const std::string& path) {
    std::lock_guard lock(impl_->mutex_);
    impl_->faults_.erase(path);
}

std::vector<RecordedRequest> FixtureServer::requests() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->recorded_;
}

std::vector<RecordedRequest> FixtureServer::requests_to(std::string_view path) const {
    std::lock_guard lock(impl_->mutex_);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->recorded_) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

std::size_t FixtureServer::request_count() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->recorded_.size();
}

std::size_t FixtureServer::request_count(std::string_view path) const {
    std::lock_guard lock(impl_->mutex_);
    return static_cast<std::size_t>(std::count_if(impl_->recorded_.begin(), impl_->recorded_.end(),
                                                  [&](const RecordedRequest& r) { return r.path == path; }));
}

void FixtureServer::clear_requests() {
    std::lock_guard lock(impl_->mutex_);
    impl_->recorded_.clear();
}

bool FixtureServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex_);
    return impl_->arrivals_.wait_for(lock, timeout, [&] { return impl_->recorded_.size() >= count; });
}

void FixtureServer::hold_accepting(bool held) { impl_->hold_accepting(held); }

void FixtureServer::stop() { impl_->stop(); }

int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("closed_port: socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("closed_port: bind failed");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace orvalis::testing
