// The certificate a TLS server presents, fetched in-process for the
// diagnostic report: which subject and issuer a user's machine sees for the
// maker's web service tells a corporate proxy or an intercepting antivirus
// apart from the real certificate.
//
// The handshake verifies the chain against the system's trust store (or the
// given CA file) and the host name; the whole check (name resolution,
// connect, handshake) is bounded by one time limit.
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
};

// Connects, completes a verified handshake and answers the leaf
// certificate's names. Fails with the step and its cause ("TLS handshake
// with {host} failed: certificate verify failed", "... timed out").
Result<PeerCertificate> fetch_peer_certificate(const CertificateQuery& query);

}  // namespace orvalis::net::tls
