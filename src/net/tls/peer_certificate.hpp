// The certificate a TLS server presents, fetched in-process for the
// diagnostic report: which subject and issuer a user's machine sees for the
// maker's web service tells a corporate proxy or an intercepting antivirus
// apart from the real certificate.
//
// The chain is verified against the system's trust store (or the given CA
// file) and the host name, but a certificate that fails verification is
// still read and answered with the cause: behind an intercepting proxy whose
// root the machine does not trust, that certificate is the very fact the
// report exists to show. Nothing is sent over the connection. The whole
// check (name resolution, connect, handshake) is bounded by one time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace orvalis::net::tls {

struct CertificateQuery {
    std::string host;
    std::uint16_t port = 443;
    std::chrono::milliseconds limit{10000};
    // Trust only this PEM file instead of the system's store (tests).
    std::optional<std::filesystem::path> ca_file{};
};

struct PeerCertificate {
    // One-line names as `openssl x509 -subject -issuer` prints them:
    // "C = US, O = Example, CN = example.com".
    std::string subject;
    std::string issuer;
    // The chain and the host name verified.
    bool verified = false;
    // Why verification failed ("self-signed certificate", "hostname
    // mismatch"); empty when it succeeded.
    std::string verify_error;
};

// Connects, completes the handshake and answers the leaf certificate's names
// and whether it verified. Fails only when no certificate was presented,
// with the step and its cause ("TLS handshake with {host} timed out",
// "Failed to connect to {host}: Connection refused").
Result<PeerCertificate> fetch_peer_certificate(const CertificateQuery& query);

}  // namespace orvalis::net::tls
