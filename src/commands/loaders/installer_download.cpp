#include "commands/loaders/installer_download.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fmt/format.h>
#include <optional>
#include <utility>

#include "lib/endpoints.hpp"
#include "net/http/fetch_json.hpp"
#include "util/http_status.hpp"
#include "util/text.hpp"

namespace orvalis::commands::mods {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A published checksum file holds one digest and perhaps a file name.
constexpr std::uint64_t kChecksumFileLimit = 64 * 1024;

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

std::string status_failure(long status) { return fmt::format("HTTP {}", status_text(static_cast<int>(status))); }

bool is_hex_digest(std::string_view text, digest::Algorithm algorithm) {
    return text.size() == digest::hex_length(algorithm) &&
           text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// The digest a repository publishes at `url`: the first word of the file.
Result<std::string> published_digest(const net::http::HttpClient& client, const std::string& url,
                                     digest::Algorithm algorithm) {
    net::http::Request request;
    request.url = url;
    request.max_body_size = kChecksumFileLimit;
    auto response = client.send(request);
    if (!response) return fail(response.error().message);
    if (response->status < 200 || response->status > 299) return fail(status_failure(response->status));
    const auto text = text::trim_blanks(response->body);
    const auto word = text.substr(0, text.find_first_of(" \t\r\n"));
    if (!is_hex_digest(word, algorithm)) return fail(fmt::format("not a {}", algorithm_name(algorithm)));
    return digest::to_lower_ascii(word);
}

// The installer file while it is written: created new and owner-only,
// removed again unless the download ends well.
class PartialFile {
public:
    explicit PartialFile(fs::path path) : path_(std::move(path)) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0) error_ = last_error();
        created_ = fd_ >= 0;
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    ~PartialFile() {
        if (fd_ >= 0) ::close(fd_);
        if (created_ && !kept_) ::unlink(path_.c_str());
    }

    // The error of the last failed step.
    std::error_code error() const { return error_; }

    bool write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                error_ = last_error();
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    bool close_and_keep() {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) {
            error_ = last_error();
            return false;
        }
        kept_ = true;
        return true;
    }

private:
    fs::path path_;
    int fd_ = -1;
    bool created_ = false;
    bool kept_ = false;
    std::error_code error_;
};

}  // namespace

bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

Result<net::http::HttpClient> installer_client() {
    return net::http::build_client({120s, 30s, 90s, 16, false});
}

Result<std::string> get_body(const net::http::HttpClient& client, const std::string& url) {
    auto response = client.send(net::http::json_answer_request(url));
    if (!response) return fail(response.error().message);
    if (response->status < 200 || response->status > 299) return fail(status_failure(response->status));
    return std::move(response->body);
}

std::string_view algorithm_name(digest::Algorithm algorithm) {
    switch (algorithm) {
        case digest::Algorithm::Md5: return "MD5";
        case digest::Algorithm::Sha1: return "SHA-1";
        case digest::Algorithm::Sha256: return "SHA-256";
        case digest::Algorithm::Sha512: return "SHA-512";
    }
    return "digest";
}

Result<TrustedDigest> trusted_installer_digest(const net::http::HttpClient& client, const std::string& url,
                                               const std::vector<DigestPin>& pins) {
    for (const auto& pin : pins) {
        const std::string pinned(text::trim_blanks(endpoints::get(pin.setting)));
        if (pinned.empty()) continue;
        if (!is_hex_digest(pinned, pin.algorithm)) {
            return fail(fmt::format("The installer's trusted {} is not a {}: {}", algorithm_name(pin.algorithm),
                                    algorithm_name(pin.algorithm), pinned));
        }
        return TrustedDigest{pin.algorithm, digest::to_lower_ascii(pinned), fmt::format("the {} setting", pin.setting)};
    }
    auto sha256 = published_digest(client, url + ".sha256", digest::Algorithm::Sha256);
    if (sha256) {
        return TrustedDigest{digest::Algorithm::Sha256, std::move(sha256).value(), "the .sha256 file published beside it"};
    }
    auto sha1 = published_digest(client, url + ".sha1", digest::Algorithm::Sha1);
    if (sha1) return TrustedDigest{digest::Algorithm::Sha1, std::move(sha1).value(), "the .sha1 file published beside it"};
    return fail(fmt::format("No SHA-256 or SHA-1 of the installer is published: .sha256: {}; .sha1: {}",
                            sha256.error(), sha1.error()));
}

Status download_installer(const net::http::HttpClient& client, const std::string& url, const fs::path& destination,
                          const TrustedDigest& trusted, std::string_view what, std::string_view failure_prefix,
                          std::uint64_t size_limit) {
    auto failed = [&](const std::string& cause) { return fail(fmt::format("{}: {}", failure_prefix, cause)); };
    PartialFile file(destination);
    if (file.error()) return failed(digest::io_error_text(file.error()));

    digest::Hasher hasher(trusted.algorithm);
    std::optional<long> refused_status;
    bool write_failed = false;
    net::http::Request request;
    request.url = url;
    request.max_body_size = size_limit;
    net::http::StreamHandlers handlers;
    handlers.on_head = [&](const net::http::ResponseHead& head) {
        if (head.status >= 200 && head.status <= 299) return true;
        refused_status = head.status;
        return false;
    };
    handlers.on_chunk = [&](std::string_view chunk) {
        hasher.update(chunk);
        if (file.write(chunk)) return true;
        write_failed = true;
        return false;
    };
    auto head = client.stream(request, handlers);
    if (refused_status) return failed(status_failure(*refused_status));
    if (write_failed) return failed(digest::io_error_text(file.error()));
    if (!head) {
        if (head.error().kind == net::http::ErrorKind::TooLarge) {
            return failed(fmt::format("the answer exceeds {} bytes, more than any installer", size_limit));
        }
        return failed(head.error().message);
    }
    const std::string actual = hasher.finish_hex();
    if (!digest::hex_equal(actual, trusted.hex)) {
        return fail(fmt::format("Failed to verify {}: it does not match its trusted {} from {} (expected {}, got {})",
                                what, algorithm_name(trusted.algorithm), trusted.source, trusted.hex, actual));
    }
    if (!file.close_and_keep()) return failed(digest::io_error_text(file.error()));
    return {};
}

Result<ScratchDir> ScratchDir::create(std::string_view prefix) {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return fail(digest::io_error_text(ec));
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return fail(digest::io_error_text(last_error()));
    return ScratchDir(pattern);
}

ScratchDir::ScratchDir(ScratchDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

ScratchDir::~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

}  // namespace orvalis::commands::mods
