// The process, path, certificate and name-server facts of the diagnostic
// report: the parsing rules as tables, the collectors against real files in
// a temporary directory and a stand-in `id` program.
#include "commands/diagnostics/process_info.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "lib/shutdown.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "tls_server.hpp"

namespace orvalis::commands::process_info {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

TEST(IdOutput, UserAndGroupNumbers) {
    struct Case {
        std::string output;
        std::optional<std::uint32_t> uid;
        std::optional<std::uint32_t> gid;
    };
    const Case cases[] = {
        {"uid=501(user) gid=20(staff) groups=20(staff),12(everyone)", 501, 20},
        {"uid=0(root) gid=0(wheel) groups=0(wheel),1(daemon)", 0, 0},
        {"", std::nullopt, std::nullopt},
        {"uid=abc(x) gid=5", std::nullopt, 5},
        {"uid=uid=7 gid=+8(g)", 7, 8},
        {"uid=4294967295 gid=4294967296", 4294967295u, std::nullopt},
        {"groups=1 uid=12", 12, std::nullopt},
        {"uid=(x) gid=-1", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(id_number(c.output, "uid="), c.uid) << c.output;
        EXPECT_EQ(id_number(c.output, "gid="), c.gid) << c.output;
    }
}

TEST(ProcessFacts, FromTheIdProgramAndTheEnvironment) {
    TempDir dir;
    fs::path fake_id = dir / "id";
    write_file(fake_id, "#!/bin/sh\necho '  uid=0(root) gid=0(wheel) groups=0(wheel)  '\n");
    fs::permissions(fake_id, fs::perms::owner_all);
    ScopedEnv user("USER", "alice");
    ScopedEnv home("HOME", "/home/alice");

    Json facts = collect_process_info(fake_id.string());
    EXPECT_EQ(facts, (Json{{"gid", 0},
                           {"home", "/home/alice"},
                           {"id_output", "uid=0(root) gid=0(wheel) groups=0(wheel)"},
                           {"is_root_or_admin", true},
                           {"pid", static_cast<std::uint32_t>(::getpid())},
                           {"uid", 0},
                           {"username", "alice"}}));
    EXPECT_EQ(to_compact(facts).substr(0, 8), R"({"gid":0)");  // keys in byte order
}

TEST(ProcessFacts, MissingProgramAndVariablesFallBack) {
    TempDir dir;
    testing::ScopedUnset user("USER");
    ScopedEnv username("USERNAME", "bob");
    testing::ScopedUnset home("HOME");
    testing::ScopedUnset profile("USERPROFILE");
    Json facts = collect_process_info((dir / "no-such-id").string());
    EXPECT_EQ(facts["id_output"], "");
    EXPECT_TRUE(facts["uid"].is_null());
    EXPECT_TRUE(facts["gid"].is_null());
    EXPECT_EQ(facts["is_root_or_admin"], false);
    EXPECT_EQ(facts["username"], "bob");
    EXPECT_EQ(facts["home"], "unknown");
}

TEST(CertificateFacts, FieldsFromThePrintedNames) {
    struct Case {
        std::string printed;
        Json expected;
    };
    const Case cases[] = {
        {"subject=CN = api.example\nissuer=C = US, O = Let's Encrypt, CN = R11\n",
         {{"issuer", "C = US, O = Let's Encrypt, CN = R11"}, {"subject", "CN = api.example"}}},
        {"Subject=  spaced \r\nISSUER=x", {{"issuer", "x"}, {"subject", "spaced"}}},
        {"subject=\nissuer=y", {{"issuer", "y"}, {"subject", ""}}},
        {"some other text", {{"issuer", nullptr}, {"subject", nullptr}}},
        {"", {{"note", "openssl unavailable or connection failed"}}},
        {" \n\t ", {{"note", "openssl unavailable or connection failed"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(certificate_facts(c.printed), c.expected) << c.printed;
    EXPECT_EQ(cert_field("a\nsubject=first\nsubject=second", "subject="), "first");
    EXPECT_EQ(cert_field("subjects=x", "subject="), std::nullopt);
}

TEST(CertificateFacts, UnreachableHostGivesTheNote) {
    net::tls::CertificateQuery query;
    query.host = "127.0.0.1";
    query.port = 1;  // nothing listens there
    query.limit = std::chrono::milliseconds(2000);
    EXPECT_EQ(collect_security_info(query),
              (Json{{"api_tls_cert", {{"note", "openssl unavailable or connection failed"}}},
                    {"controlled_folder_access", nullptr},
                    {"process_integrity_level", nullptr}}));
}

// Behind an intercepting proxy the machine sees a certificate it does not
// trust: the report names it and says it did not verify.
TEST(CertificateFacts, UntrustedCertificateIsNamedAndMarkedUnverified) {
    ASSERT_TRUE(lib::init_process().ok());
    TempDir dir;
    auto cert = testing::make_test_certificate(dir.path());
    const std::string names = "O = Orvalis Test, CN = localhost";
    struct Case {
        std::optional<fs::path> ca_file;
        Json expected;
    };
    const Case cases[] = {
        {std::nullopt,  // the system's store: the proxy's root is unknown to it
         {{"issuer", names}, {"subject", names}, {"verified", false}, {"verify_error", "self-signed certificate"}}},
        {cert.cert, {{"issuer", names}, {"subject", names}, {"verified", true}, {"verify_error", nullptr}}},
    };
    for (const auto& c : cases) {
        testing::LoopbackTlsServer server(cert, true);
        net::tls::CertificateQuery query;
        query.host = "localhost";
        query.port = server.port();
        query.limit = std::chrono::milliseconds(10000);
        query.ca_file = c.ca_file;
        EXPECT_EQ(collect_security_info(query), (Json{{"api_tls_cert", c.expected},
                                                      {"controlled_folder_access", nullptr},
                                                      {"process_integrity_level", nullptr}}));
    }
}

class PathFacts : public ::testing::Test {
protected:
    // The test's own user and group get the names "alice" and "staff"
    // (behind lines that must be skipped).
    PathFacts() {
        write_file(files_.passwd, "# comment\nbad:x:notanumber\nalice:x:+" + std::to_string(uid_) + ":" +
                                      std::to_string(gid_) + "::/home/alice:/bin/sh\n");
        write_file(files_.group, "other:x:\nstaff:x:" + std::to_string(gid_) + ":alice\n");
    }
    const std::uint32_t uid_ = ::geteuid();
    const std::uint32_t gid_ = ::getegid();
    TempDir dir_;
    AccountFiles files_{dir_ / "passwd", dir_ / "group"};
};

TEST_F(PathFacts, ShapesOfThePathInfo) {
    fs::path file = dir_ / "file.txt";
    write_file(file, "12345");
    ::chmod(file.c_str(), 0444);
    fs::path sticky = dir_ / "sticky";
    fs::create_directory(sticky);
    ::chmod(sticky.c_str(), 01777);
    fs::path dangling = dir_ / "dangling";
    fs::create_symlink(dir_ / "missing", dangling);

    EXPECT_EQ(path_info(file, files_), (Json{{"exists", true},
                                              {"gid", gid_},
                                              {"group", "staff"},
                                              {"is_dir", false},
                                              {"is_file", true},
                                              {"owner", "alice"},
                                              {"path", file.string()},
                                              {"permissions", "0444"},
                                              {"readonly", true},
                                              {"size_bytes", 5},
                                              {"uid", uid_}}));
    Json dir_info = path_info(sticky, files_);
    EXPECT_EQ(dir_info["permissions"], "1777");
    EXPECT_EQ(dir_info["is_dir"], true);
    EXPECT_EQ(dir_info["readonly"], false);
    EXPECT_EQ(path_info(dangling, files_), (Json{{"exists", false}, {"path", dangling.string()}}));
    EXPECT_EQ(path_info(dir_ / "nothing", files_), (Json{{"exists", false}, {"path", (dir_ / "nothing").string()}}));
    // Ids the files do not list, or files that cannot be read.
    write_file(dir_ / "others", "root:x:" + std::to_string(uid_ + 1) + ":0::/:/bin/sh\n");
    Json unknown = path_info(file, AccountFiles{dir_ / "others", dir_ / "none"});
    EXPECT_EQ(unknown["owner"], "uid:" + std::to_string(uid_));
    EXPECT_EQ(unknown["group"], "gid:" + std::to_string(gid_));
    // Bytes that are not UTF-8 are shown replaced.
    EXPECT_EQ(path_info(fs::path("/nonexistent/\xff"), files_)["path"], "/nonexistent/\xEF\xBF\xBD");
}

TEST_F(PathFacts, LauncherDirectoriesAndTheJavaChain) {
    ScopedEnv home("HOME", (dir_ / "home").string());
    ScopedEnv data("XDG_DATA_HOME", (dir_ / "data").string());
    ScopedEnv tmp("TMPDIR", dir_.path().string());
    fs::create_directories(dir_ / "home/.orvalis/profiles");

    Json without = collect_path_diagnostics(std::nullopt);
    std::vector<std::string> keys;
    for (const auto& [key, value] : without.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"game_dir", "orvalis_data_dir", "profiles_dir", "temp_dir"}));
    EXPECT_EQ(without["game_dir"]["path"], (dir_ / "home/.orvalis").string());
    EXPECT_EQ(without["profiles_dir"]["exists"], true);
    EXPECT_EQ(without["orvalis_data_dir"], (Json{{"exists", false}, {"path", (dir_ / "data/Orvalis").string()}}));
    EXPECT_EQ(without["temp_dir"]["path"], dir_.path().string());

    struct Case {
        fs::path java;
        std::optional<std::string> bin;
        std::optional<std::string> root;
    };
    const Case cases[] = {
        {"/opt/jdk/bin/java", "/opt/jdk/bin", "/opt/jdk"},
        {"java", "", std::nullopt},
        {"/java", "/", std::nullopt},
    };
    for (const auto& c : cases) {
        Json facts = collect_path_diagnostics(c.java);
        EXPECT_EQ(facts["java_binary"]["path"], c.java.string());
        if (c.bin) {
            EXPECT_EQ(facts["java_bin_dir"]["path"], *c.bin) << c.java;
        } else {
            EXPECT_FALSE(facts.contains("java_bin_dir")) << c.java;
        }
        if (c.root) {
            EXPECT_EQ(facts["java_root_dir"]["path"], *c.root) << c.java;
        } else {
            EXPECT_FALSE(facts.contains("java_root_dir")) << c.java;
        }
    }
    EXPECT_EQ(collect_path_diagnostics(fs::path("java"))["java_bin_dir"], (Json{{"exists", false}, {"path", ""}}));
}

TEST(NameServers, FromResolvConf) {
    struct Case {
        std::string text;
        std::vector<std::string> servers;
    };
    const Case cases[] = {
        {"nameserver 192.0.2.1\nnameserver\n  nameserver 192.0.2.1\n", {"192.0.2.1", "192.0.2.1"}},
        {"# nameserver 192.0.2.2\nsearch example\nnameserver 192.0.2.1 # home router\r\n", {"192.0.2.1"}},
        {"nameserver\t2001:db8::1\noptions ndots:1\nnameservers 10.0.0.1", {"2001:db8::1", "10.0.0.1"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(dns_servers_from(c.text), c.servers) << c.text;

    TempDir dir;
    write_file(dir / "resolv.conf", "nameserver 192.0.2.9\n");
    EXPECT_EQ(collect_dns_servers(dir / "resolv.conf"), std::vector<std::string>{"192.0.2.9"});
    EXPECT_TRUE(collect_dns_servers(dir / "missing").empty());
    write_file(dir / "latin1.conf", "nameserver 192.0.2.9 # caf\xe9\n");
    EXPECT_TRUE(collect_dns_servers(dir / "latin1.conf").empty());
}

}  // namespace
}  // namespace orvalis::commands::process_info
