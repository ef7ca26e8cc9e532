// A loopback TLS server for the certificate check: it presents a certificate
// made for the test (self-signed, for "localhost"), the way a corporate proxy
// presents its own certificate in place of the real one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <thread>

namespace orvalis::testing {

// A self-signed certificate for "localhost" (EC P-256) with the subject
// "O = Orvalis Test, CN = localhost", written as PEM files.
struct TestCertificate {
    std::filesystem::path cert;
    std::filesystem::path key;
};
TestCertificate make_test_certificate(const std::filesystem::path& dir);

// Accepts one connection on a loopback port; with `tls` it completes the
// handshake with the certificate and waits until the client closes, else it
// reads and stays silent until stopped.
class LoopbackTlsServer {
public:
    LoopbackTlsServer(const TestCertificate& cert, bool tls);
    ~LoopbackTlsServer();
    LoopbackTlsServer(const LoopbackTlsServer&) = delete;
    LoopbackTlsServer& operator=(const LoopbackTlsServer&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace orvalis::testing
