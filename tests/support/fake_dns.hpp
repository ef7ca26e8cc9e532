// A DNS name server on the loopback address (UDP) for the server-list ping's
// SRV look-up. It answers the SRV records it was given, "no such record"
// for every other name, or — for the fault cases — whatever bytes a reply
// function makes of the query, or nothing at all.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvalis::testing {

class FakeDns {
public:
    // Makes the reply datagram from the query datagram; nothing sends none.
    using ReplyFunction = std::function<std::optional<std::string>(const std::string& query)>;

    FakeDns();
    ~FakeDns();
    FakeDns(const FakeDns&) = delete;
    FakeDns& operator=(const FakeDns&) = delete;

    std::uint16_t port() const { return port_; }
    // "127.0.0.1:PORT", as the ping's resolver list takes it.
    std::string address() const;

    // Answers SRV queries for `name` (as asked, e.g. "_minecraft._tcp.x.test")
    // with one record pointing at `target`:`port`.
    void add_srv(const std::string& name, const std::string& target, std::uint16_t port);
    // Replaces the built-in answers.
    void reply_with(ReplyFunction reply);
    // Reads queries and never answers.
    void answer_nothing();

    // The question names of the queries received, in order.
    std::vector<std::string> queried_names() const;
    std::size_t queries() const;

    // A reply to `query` with the given answer records (already encoded,
    // each starting with its name) and answer count.
    static std::string reply_for(const std::string& query, const std::string& answers, std::uint16_t count);
    // One SRV answer record whose name points at the question.
    static std::string srv_record(const std::string& target, std::uint16_t port);
    // A name as labels ("a.b" -> 01 'a' 01 'b' 00).
    static std::string encode_name(const std::string& name);
    // The question name of a query, or nothing when it does not read.
    static std::optional<std::string> question_name(const std::string& query);

private:
    void serve();

    int fd_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;  // guards everything below
    std::map<std::string, std::pair<std::string, std::uint16_t>> records_;
    ReplyFunction reply_;
    bool silent_ = false;
    std::vector<std::string> names_;
    std::size_t queries_ = 0;
    std::thread thread_;
};

}  // namespace orvalis::testing
