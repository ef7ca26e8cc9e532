#include "net/tls/peer_certificate.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "util/fd.hpp"

namespace orvalis::net::tls {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct AddrInfoFree {
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

int remaining_ms(SteadyClock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// The last OpenSSL error, or `fallback` when the queue is empty.
std::string ssl_error_text(std::string fallback) {
    unsigned long code = ERR_get_error();
    if (code == 0) return fallback;
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof(buffer));
    const char* reason = ERR_reason_error_string(code);
    ERR_clear_error();
    return reason ? reason : buffer;
}

std::string one_line(X509_NAME* name) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || !name) return {};
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// Waits until `fd` is ready for `events`; false at the deadline.
bool wait_ready(int fd, short events, SteadyClock::time_point deadline) {
    for (;;) {
        pollfd pfd{fd, events, 0};
        int ready = ::poll(&pfd, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

// A non-blocking TCP connection to one of the host's addresses; the caller
// owns the descriptor.
Result<int> connect_tcp(const CertificateQuery& query, SteadyClock::time_point deadline) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string port = std::to_string(query.port);
    if (int rc = ::getaddrinfo(query.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        return fail(fmt::format("Failed to resolve {}: {}", query.host, gai_strerror(rc)));
    }
    std::unique_ptr<addrinfo, AddrInfoFree> addresses(found);
    std::string last_error = "no address";
    for (addrinfo* a = addresses.get(); a; a = a->ai_next) {
        fdio::UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
        if (!fd.valid()) {
            last_error = std::strerror(errno);
            continue;
        }
        if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                last_error = std::strerror(errno);
                continue;
            }
            if (!wait_ready(fd.get(), POLLOUT, deadline)) return fail(fmt::format("Connecting to {} timed out", query.host));
            int error = 0;
            socklen_t len = sizeof(error);
            ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len);
            if (error != 0) {
                last_error = std::strerror(error);
                continue;
            }
        }
        return fd.release();
    }
    return fail(fmt::format("Failed to connect to {}: {}", query.host, last_error));
}

// Lets the handshake go on past a failed verification: the check only reads
// the certificate and sends nothing, and SSL_get_verify_result still holds
// the first failure for the report.
int keep_going(int /*preverify_ok*/, X509_STORE_CTX* /*store*/) { return 1; }

bool is_ip_literal(const std::string& host) {
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

Result<PeerCertificate> fetch_peer_certificate(const CertificateQuery& query) {
    if (query.host.empty()) return fail("No host to check");
    const auto deadline = SteadyClock::now() + query.limit;

    std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) return fail("Failed to set up TLS: " + ssl_error_text("out of memory"));
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, keep_going);
    int loaded = query.ca_file ? SSL_CTX_load_verify_locations(ctx.get(), query.ca_file->c_str(), nullptr)
                               : SSL_CTX_set_default_verify_paths(ctx.get());
    if (loaded != 1) return fail("Failed to load trusted certificates: " + ssl_error_text("unknown error"));

    auto connection = connect_tcp(query, deadline);
    if (!connection) return connection.failure();
    fdio::UniqueFd fd(*connection);

    std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx.get()));
    if (!ssl) return fail("Failed to set up TLS: " + ssl_error_text("out of memory"));
    if (is_ip_literal(query.host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), query.host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl.get(), query.host.c_str());
        SSL_set1_host(ssl.get(), query.host.c_str());
    }
    SSL_set_fd(ssl.get(), fd.get());

    for (;;) {
        ERR_clear_error();
        int rc = SSL_connect(ssl.get());
        if (rc == 1) break;
        int reason = SSL_get_error(ssl.get(), rc);
        short events = reason == SSL_ERROR_WANT_READ ? POLLIN : reason == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        if (events == 0) {
            return fail(fmt::format("TLS handshake with {} failed: {}", query.host,
                                    ssl_error_text("connection closed")));
        }
        if (!wait_ready(fd.get(), events, deadline)) {
            return fail(fmt::format("TLS handshake with {} timed out", query.host));
        }
    }

    std::unique_ptr<X509, X509Free> cert(SSL_get1_peer_certificate(ssl.get()));
    if (!cert) return fail(fmt::format("TLS handshake with {} failed: no certificate", query.host));
    PeerCertificate out;
    out.subject = one_line(X509_get_subject_name(cert.get()));
    out.issuer = one_line(X509_get_issuer_name(cert.get()));
    long verify = SSL_get_verify_result(ssl.get());
    out.verified = verify == X509_V_OK;
    if (!out.verified) out.verify_error = X509_verify_cert_error_string(verify);
    SSL_shutdown(ssl.get());
    return out;
}

}  // namespace orvalis::net::tls
