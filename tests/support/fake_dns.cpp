#include "fake_dns.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace orvalis::testing {
namespace {

void put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value & 0xFF));
}

// The end of the question (name, type, class) of a query.
std::optional<std::size_t> question_end(const std::string& query) {
    std::size_t pos = 12;
    while (pos < query.size()) {
        const auto length = static_cast<std::uint8_t>(query[pos]);
        if (length == 0) {
            pos += 1 + 4;
            if (pos > query.size()) return std::nullopt;
            return pos;
        }
        if (length >= 0xC0) return std::nullopt;
        pos += 1 + length;
    }
    return std::nullopt;
}

}  // namespace

FakeDns::FakeDns() {
    if (::pipe(wake_) != 0) throw std::runtime_error("fake DNS: pipe failed");
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("fake DNS: socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const std::string error = std::strerror(errno);
        ::close(fd_);
        throw std::runtime_error("fake DNS: cannot bind: " + error);
    }
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

FakeDns::~FakeDns() {
    stopping_ = true;
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::string FakeDns::address() const { return "127.0.0.1:" + std::to_string(port_); }

void FakeDns::add_srv(const std::string& name, const std::string& target, std::uint16_t port) {
    std::lock_guard lock(mutex_);
    records_[name] = {target, port};
}

void FakeDns::reply_with(ReplyFunction reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
}

void FakeDns::answer_nothing() {
    std::lock_guard lock(mutex_);
    silent_ = true;
}

std::vector<std::string> FakeDns::queried_names() const {
    std::lock_guard lock(mutex_);
    return names_;
}

std::size_t FakeDns::queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

std::string FakeDns::encode_name(const std::string& name) {
    std::string out;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        const std::string label = name.substr(start, dot - start);
        if (!label.empty()) {
            out.push_back(static_cast<char>(label.size()));
            out += label;
        }
        start = dot + 1;
    }
    out.push_back('\0');
    return out;
}

std::optional<std::string> FakeDns::question_name(const std::string& query) {
    if (!question_end(query)) return std::nullopt;
    std::string name;
    std::size_t pos = 12;
    while (static_cast<std::uint8_t>(query[pos]) != 0) {
        const auto length = static_cast<std::uint8_t>(query[pos]);
        if (!name.empty()) name += '.';
        name += query.substr(pos + 1, length);
        pos += 1 + length;
    }
    return name;
}

std::string FakeDns::srv_record(const std::string& target, std::uint16_t port) {
    const std::string encoded_target = encode_name(target);
    std::string record("\xC0\x0C", 2);  // the question's name
    put16(record, 33);                   // SRV
    put16(record, 1);                    // IN
    record += std::string("\x00\x00\x0E\x10", 4);  // TTL 3600
    put16(record, static_cast<std::uint16_t>(6 + encoded_target.size()));
    put16(record, 10);  // priority
    put16(record, 5);   // weight
    put16(record, port);
    record += encoded_target;
    return record;
}

std::string FakeDns::reply_for(const std::string& query, const std::string& answers, std::uint16_t count) {
    const auto end = question_end(query);
    std::string reply = query.substr(0, 2);
    reply += std::string("\x81\x80", 2);  // response, recursion desired and available
    put16(reply, 1);
    put16(reply, count);
    put16(reply, 0);
    put16(reply, 0);
    if (end) reply += query.substr(12, *end - 12);
    reply += answers;
    return reply;
}

void FakeDns::serve() {
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        const int rc = ::poll(fds, 2, -1);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0 || fds[1].revents || stopping_) return;
        char buffer[1500];
        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
        if (n <= 0) continue;
        const std::string query(buffer, static_cast<std::size_t>(n));
        std::optional<std::string> reply;
        {
            std::lock_guard lock(mutex_);
            ++queries_;
            auto name = question_name(query);
            if (name) names_.push_back(*name);
            if (silent_) continue;
            if (reply_) {
                reply = reply_(query);
            } else if (name && records_.count(*name)) {
                const auto& [target, port] = records_.at(*name);
                reply = reply_for(query, srv_record(target, port), 1);
            } else {
                reply = reply_for(query, "", 0);
            }
        }
        if (reply) {
            ::sendto(fd_, reply->data(), reply->size(), 0, reinterpret_cast<sockaddr*>(&from), from_length);
        }
    }
}

}  // namespace orvalis::testing
