// The in-process certificate check against a loopback TLS server with a
// certificate made for the test: trusted and matching, a host name it was
// not made for, an untrusted issuer (what an intercepting proxy presents),
// and a server that never answers.
#include "net/tls/peer_certificate.hpp"

#include <gtest/gtest.h>

#include "lib/shutdown.hpp"
#include "temp_dir.hpp"
#include "tls_server.hpp"

namespace orvalis::net::tls {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackTlsServer;
using testing::TempDir;
using testing::TestCertificate;

TEST(PeerCertificate, NamesThePresentedCertificateAndWhetherItVerified) {
    // As the launcher and the CLI start: a hung-up peer is an error, not a signal.
    ASSERT_TRUE(lib::init_process().ok());
    TempDir dir;
    TestCertificate cert = testing::make_test_certificate(dir.path());
    const std::string names = "O = Orvalis Test, CN = localhost";
    struct Case {
        std::string host;
        bool trust_test_cert;
        bool verified;
        std::string verify_error;
    };
    const Case cases[] = {
        {"localhost", true, true, ""},
        {"127.0.0.1", true, false, "IP address mismatch"},
        // The system's store does not know the test's issuer.
        {"localhost", false, false, "self-signed certificate"},
    };
    for (const auto& c : cases) {
        LoopbackTlsServer server(cert, true);
        CertificateQuery query{c.host, server.port(), 10s, std::nullopt};
        if (c.trust_test_cert) query.ca_file = cert.cert;
        auto result = fetch_peer_certificate(query);
        ASSERT_TRUE(result) << c.host << ": " << result.error();
        EXPECT_EQ(result->subject, names) << c.host;
        EXPECT_EQ(result->issuer, names) << c.host;
        EXPECT_EQ(result->verified, c.verified) << c.host;
        EXPECT_EQ(result->verify_error, c.verify_error) << c.host;
    }
}

TEST(PeerCertificate, SilentServerIsGivenUpOnAtTheLimit) {
    TempDir dir;
    TestCertificate cert = testing::make_test_certificate(dir.path());
    LoopbackTlsServer server(cert, false);
    auto result = fetch_peer_certificate(CertificateQuery{"127.0.0.1", server.port(), 200ms, cert.cert});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "TLS handshake with 127.0.0.1 timed out");
}

TEST(PeerCertificate, NoHostOrNoListenerFailsAtOnce) {
    EXPECT_EQ(fetch_peer_certificate(CertificateQuery{"", 443, 1s, std::nullopt}).error(), "No host to check");
    auto refused = fetch_peer_certificate(CertificateQuery{"127.0.0.1", 1, 1s, std::nullopt});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to connect to 127.0.0.1: Connection refused");
}

}  // namespace
}  // namespace orvalis::net::tls
