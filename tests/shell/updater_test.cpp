// The self-updater's pieces: version order, the manifest, the signature
// check, unpacking and swapping the program, and whole updates against the
// loopback fixture server.
#include "updater.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fixture_server.hpp"
#include "temp_dir.hpp"
#include "update_builder.hpp"
#include "updater_signature.hpp"
#include "updater_version.hpp"

namespace orvalis::shell::updater {
namespace {

namespace fs = std::filesystem;
using orvalis::testing::ArchiveEntry;
using orvalis::testing::FixtureServer;
using orvalis::testing::read_file;
using orvalis::testing::SigningKey;
using orvalis::testing::TempDir;
using orvalis::testing::write_file;
using orvalis::testing::write_tar_gz;

int order(std::string_view a, std::string_view b) {
    auto va = parse_semver(a);
    auto vb = parse_semver(b);
    EXPECT_TRUE(va.ok()) << a;
    EXPECT_TRUE(vb.ok()) << b;
    return compare(*va, *vb);
}

TEST(UpdaterVersion, OrdersBySemanticVersionPrecedence) {
    struct Case {
        std::string_view older, newer;
    };
    const Case cases[] = {
        {"2.1.1", "2.1.2"},           {"2.1.1", "2.2.0"},         {"2.1.9", "2.1.10"},
        {"2.9.0", "2.10.0"},          {"1.99.99", "2.0.0"},       {"2.2.0-beta.1", "2.2.0"},
        {"2.2.0-alpha", "2.2.0-alpha.1"}, {"2.2.0-alpha.1", "2.2.0-alpha.beta"},
        {"2.2.0-beta.2", "2.2.0-beta.11"}, {"2.2.0-rc.1", "2.2.0"}, {"2.1.1", "v2.1.2"},
    };
    for (const auto& c : cases) {
        EXPECT_LT(order(c.older, c.newer), 0) << c.older << " < " << c.newer;
        EXPECT_GT(order(c.newer, c.older), 0) << c.newer << " > " << c.older;
    }
    EXPECT_EQ(order("2.1.1", "2.1.1"), 0);
    EXPECT_EQ(order("2.1.1+build.7", "2.1.1"), 0);
    EXPECT_EQ(to_string(*parse_semver("v1.2.3-rc.1+abc")), "1.2.3-rc.1+abc");
}

TEST(UpdaterVersion, RefusesWhatIsNotASemanticVersion) {
    for (std::string_view text : {"", "2.1", "2.1.1.1", "02.1.1", "2.01.1", "2.1.x", "2.1.1-", "2.1.1-01",
                                  "2.1.1-a..b", "2.1.1+", "2.1.1-ü", " 2.1.1", "latest"}) {
        auto parsed = parse_semver(text);
        ASSERT_FALSE(parsed.ok()) << "'" << text << "'";
        EXPECT_EQ(parsed.error().rfind("Invalid version " + std::string(text) + ": ", 0), 0u) << parsed.error();
    }
}

TEST(UpdaterManifest, ReadsTheManifestAndItsPlatforms) {
    auto manifest = parse_update_manifest(R"({
        "version": "2.2.0", "notes": "Faster installs", "pub_date": "2026-12-01T10:00:00Z",
        "platforms": {
            "linux-x86_64": {"url": "https://files.example/a.tar.gz", "signature": "c2ln"},
            "darwin-aarch64": {"signature": "c2ln", "url": "https://files.example/b.tar.gz", "size": 3}
        },
        "future_field": [1, 2]
    })");
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(manifest->version, "2.2.0");
    EXPECT_EQ(manifest->notes, "Faster installs");
    EXPECT_EQ(manifest->pub_date, "2026-12-01T10:00:00Z");
    ASSERT_EQ(manifest->platforms.size(), 2u);
    EXPECT_EQ(manifest->platforms.at("darwin-aarch64").url, "https://files.example/b.tar.gz");

    auto bare = parse_update_manifest(R"({"version": "2.2.0", "platforms": {}})");
    ASSERT_TRUE(bare.ok()) << bare.error();
    EXPECT_FALSE(bare->notes.has_value());

    struct Case {
        std::string_view text, message_part;
    };
    const Case bad[] = {
        {R"({"platforms": {}})", "missing field `version`"},
        {R"({"version": "2.2.0"})", "missing field `platforms`"},
        {R"({"version": 2, "platforms": {}})", "invalid type"},
        {R"({"version": "2.2.0", "platforms": {"linux-x86_64": {"url": "https://x"}}})", "missing field `signature`"},
        {R"({"version": "2.2.0", "version": "2.3.0", "platforms": {}})", "duplicate field `version`"},
        {"<html>Not found</html>", ""},
    };
    for (const auto& c : bad) {
        auto parsed = parse_update_manifest(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.error().rfind("Invalid update manifest: ", 0), 0u) << parsed.error();
        EXPECT_NE(parsed.error().find(c.message_part), std::string::npos) << parsed.error();
    }
}

TEST(UpdaterManifest, EndpointForThisPlatformAndWhichUrlsMayBeFetched) {
    EXPECT_EQ(endpoint_url("https://files.example/updates/{{target}}-{{arch}}/latest.json", "linux", "x86_64"),
              "https://files.example/updates/linux-x86_64/latest.json");
    EXPECT_EQ(endpoint_url("https://h/{{arch}}/{{target}}/{{arch}}", "darwin", "aarch64"),
              "https://h/aarch64/darwin/aarch64");
    EXPECT_EQ(platform_key(current_target(), current_arch()), "linux-x86_64");

    struct Case {
        std::string_view url;
        bool release, test_build;
    };
    const Case cases[] = {
        {"https://files.orvalis.app/updates/linux-x86_64/latest.json", true, true},
        {"http://files.orvalis.app/updates/linux-x86_64/latest.json", false, false},
        {"http://127.0.0.1:8080/updates/latest.json", false, true},
        {"http://127.0.0.2:8080/latest.json", false, false},
        {"http://localhost:8080/latest.json", false, false},
        {"http://127.0.0.1.evil.example/latest.json", false, false},
        {"https://user:pw@files.orvalis.app/latest.json", false, false},
        {"file:///etc/passwd", false, false},
        {"ftp://files.orvalis.app/latest.json", false, false},
        {"not a url", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_allowed_update_url(c.url, false), c.release) << c.url;
        EXPECT_EQ(is_allowed_update_url(c.url, true), c.test_build) << c.url;
    }
}

class UpdaterSignature : public ::testing::Test {
protected:
    UpdaterSignature() { write_file(archive, content); }

    Status verify(const SigningKey& trusted, std::string_view signature) {
        auto key = parse_public_key(trusted.public_key_setting());
        EXPECT_TRUE(key.ok()) << key.error();
        return verify_file_signature(*key, signature, archive);
    }

    TempDir dir;
    fs::path archive = dir / "update.tar.gz";
    std::string content = std::string(200000, 'x') + "program bytes";
    SigningKey key = SigningKey::generate();
};

TEST_F(UpdaterSignature, ASignatureByTheTrustedKeyVerifiesInBothForms) {
    EXPECT_TRUE(verify(key, key.sign(content)).ok());
    EXPECT_TRUE(verify(key, key.sign(content, "timestamp:1\tfile:update.tar.gz", /*legacy=*/true)).ok());
    // The setting is 152 characters for a 16-hex-digit key id, as release keys are.
    EXPECT_EQ(key.public_key_setting().size(), 152u);
    auto parsed = parse_public_key(key.public_key_setting());
    ASSERT_TRUE(parsed.ok());
    EXPECT_NE(key.public_key_text().find(key_id_hex(parsed->key_id)), std::string::npos);
}

TEST_F(UpdaterSignature, RefusesTamperedArchivesOtherKeysAndForgedComments) {
    const std::string good = key.sign(content);

    std::string tampered = content;
    tampered[1000] = 'y';
    write_file(archive, tampered);
    auto changed = verify(key, good);
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error(), "The update's signature does not match the downloaded archive");
    write_file(archive, content);

    SigningKey other = SigningKey::generate();
    auto foreign = verify(key, other.sign(content));
    ASSERT_FALSE(foreign.ok());
    EXPECT_EQ(foreign.error().rfind("The update is signed by another key (", 0), 0u) << foreign.error();

    // Another key claiming the trusted key's id still does not verify.
    auto forged = verify(key, other.with_key_id(key.key_id()).sign(content));
    ASSERT_FALSE(forged.ok());
    EXPECT_EQ(forged.error(), "The update's signature does not match the downloaded archive");

    // A trusted comment edited after signing.
    auto text = *decode_base64(good);
    auto at = text.find("trusted comment: timestamp:0");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string("trusted comment: timestamp:0").size(), "trusted comment: timestamp:9");
    auto comment = verify(key, encode_base64(text));
    ASSERT_FALSE(comment.ok());
    EXPECT_EQ(comment.error(), "The update's trusted comment does not match its signature");
}

TEST_F(UpdaterSignature, MalformedKeysAndSignaturesAreRefusedWithTheirReason) {
    const std::string key_text = key.public_key_text();
    const std::string key_line = key_text.substr(key_text.find('\n') + 1);
    struct KeyCase {
        std::string setting, reason;
    };
    const KeyCase keys[] = {
        {"", "expected a comment line and a key line"},
        {"not base64!", "not Base64"},
        {encode_base64(key_line), "expected a comment line and a key line"},
        {encode_base64("comment\n" + key_line), "the first line is not a comment"},
        {encode_base64("untrusted comment: k\nRWQAAAAA\n"), "the key line is not an Ed25519 key"},
        {encode_base64("untrusted comment: k\n" + encode_base64("Xx" + std::string(40, 'a')) + "\n"),
         "the key is not an Ed25519 key"},
        {encode_base64(key_text + "extra line\n"), "expected a comment line and a key line"},
    };
    for (const auto& c : keys) {
        auto parsed = parse_public_key(c.setting);
        ASSERT_FALSE(parsed.ok()) << c.setting;
        EXPECT_EQ(parsed.error(), "Invalid update public key: " + c.reason);
    }

    const std::string good_text = *decode_base64(key.sign(content));
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = good_text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(good_text.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 4u);
    auto join = [](const std::vector<std::string>& parts) {
        std::string out;
        for (const auto& p : parts) out += p + "\n";
        return encode_base64(out);
    };
    struct SigCase {
        std::string signature, reason;
    };
    const SigCase signatures[] = {
        {"%%%", "not Base64"},
        {join({lines[0], lines[1]}), "expected four lines"},
        {join({lines[0], lines[1], "comment", lines[3]}), "the third line is not a trusted comment"},
        {join({lines[0], "AAAA", lines[2], lines[3]}), "the signature line is malformed"},
        {join({lines[0], lines[1], lines[2], "AAAA"}), "the comment signature is malformed"},
        {join({lines[0], encode_base64("Zz" + decode_base64(lines[1])->substr(2)), lines[2], lines[3]}),
         "unknown signature algorithm"},
    };
    for (const auto& c : signatures) {
        auto verified = verify(key, c.signature);
        ASSERT_FALSE(verified.ok()) << c.reason;
        EXPECT_EQ(verified.error(), "Invalid update signature: " + c.reason);
    }
}

TEST(UpdaterInstall, UnpacksOnlyTheProgramAndRefusesHostileArchives) {
    using Type = ArchiveEntry::Type;
    struct Case {
        std::string what;
        std::vector<ArchiveEntry> entries;
        std::string error;  // empty: the program is unpacked
    };
    const std::vector<Case> cases = {
        {"plain", {{.name = "orvalis", .content = "new program"}}, ""},
        {"dot slash and company",
         {{.name = "./", .type = Type::Directory},
          {.name = "./README", .content = "notes", .mode = 0644},
          {.name = "./orvalis", .content = "new program"}},
         ""},
        {"climbs out", {{.name = "../orvalis", .content = "x"}, {.name = "orvalis", .content = "new program"}},
         "The update archive holds an unsafe entry \"../orvalis\""},
        {"absolute", {{.name = "/tmp/orvalis", .content = "x"}}, "The update archive holds an unsafe entry \"/tmp/orvalis\""},
        {"symbolic link", {{.name = "orvalis", .type = Type::Symlink, .link_target = "/bin/sh"}},
         "The update archive holds a link or special file \"orvalis\""},
        {"hard link",
         {{.name = "other", .content = "x"}, {.name = "orvalis", .type = Type::Hardlink, .link_target = "other"}},
         "The update archive holds a link or special file \"orvalis\""},
        {"missing", {{.name = "orvalis-2.2.0", .content = "x"}}, "The update archive holds no orvalis"},
        {"nested", {{.name = "bin/orvalis", .content = "x"}}, "The update archive holds no orvalis"},
        {"twice", {{.name = "orvalis", .content = "a"}, {.name = "./orvalis", .content = "b"}},
         "The update archive holds orvalis twice"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ASSERT_TRUE(write_tar_gz(dir / "update.tar.gz", c.entries).ok()) << c.what;
        fs::create_directory(dir / "staging");
        auto staged = extract_program(dir / "update.tar.gz", "orvalis", dir / "staging");
        if (c.error.empty()) {
            ASSERT_TRUE(staged.ok()) << c.what << ": " << staged.error();
            EXPECT_EQ(*staged, dir / "staging" / "orvalis");
            EXPECT_EQ(read_file(*staged), "new program") << c.what;
            EXPECT_EQ(fs::status(*staged).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
            // Nothing but the program is written.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir / "staging"), fs::directory_iterator()), 1) << c.what;
        } else {
            ASSERT_FALSE(staged.ok()) << c.what;
            EXPECT_EQ(staged.error(), c.error) << c.what;
            EXPECT_FALSE(fs::exists(dir / "orvalis")) << c.what;
            EXPECT_FALSE(fs::exists(dir.path().parent_path() / "orvalis")) << c.what;
        }
    }

    TempDir dir;
    write_file(dir / "update.tar.gz", "not an archive at all");
    auto garbage = extract_program(dir / "update.tar.gz", "orvalis", dir.path());
    ASSERT_FALSE(garbage.ok());
    EXPECT_EQ(garbage.error().rfind("Failed to read the update archive: ", 0), 0u) << garbage.error();
}

TEST(UpdaterInstall, SwapReplacesTheProgramOrLeavesItAlone) {
    TempDir dir;
    const fs::path installed = dir / "orvalis";
    write_file(installed, "old program");
    ::chmod(installed.c_str(), 0750);
    write_file(dir / "staged", "new program");

    ASSERT_TRUE(swap_into_place(dir / "staged", installed).ok());
    EXPECT_EQ(read_file(installed), "new program");
    EXPECT_EQ(fs::status(installed).permissions(), static_cast<fs::perms>(0750));
    EXPECT_FALSE(fs::exists(dir / "staged"));

    // A rename that cannot happen (here: a directory stands where the program
    // should be) leaves what is installed and cleans up the staged file.
    const fs::path blocked = dir / "blocked";
    fs::create_directories(blocked / "inside");
    write_file(dir / "staged", "newer program");
    auto refused = swap_into_place(dir / "staged", blocked);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("Failed to replace \"" + blocked.string() + "\": ", 0), 0u) << refused.error();
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));
    EXPECT_FALSE(fs::exists(dir / "staged"));
}

// A whole update against the fixture server: an installed program in a
// temporary directory, a manifest and a signed archive.
class UpdaterFlow : public ::testing::Test {
protected:
    UpdaterFlow() {
        write_file(program, "old program");
        ::chmod(program.c_str(), 0755);
        publish("2.2.0", {{.name = "orvalis", .content = new_program}}, key);
    }

    UpdaterSettings settings() const {
        return UpdaterSettings{
            .endpoint = server.url("/updates/{{target}}-{{arch}}/latest.json"),
            .public_key = key.public_key_setting(),
            .current_version = "2.1.1",
            .program = program,
            .allow_loopback_http = true,
        };
    }

    void publish(const std::string& version, const std::vector<ArchiveEntry>& entries, const SigningKey& signer,
                 std::optional<std::string> served_bytes = std::nullopt) {
        ASSERT_TRUE(write_tar_gz(work / "update.tar.gz", entries).ok());
        auto signature = signer.sign_file(work / "update.tar.gz");
        ASSERT_TRUE(signature.ok());
        server.serve_file("/files/update.tar.gz", served_bytes.value_or(read_file(work / "update.tar.gz")));
        Json manifest = {{"version", version},
                         {"notes", "Faster installs"},
                         {"pub_date", "2026-12-01T10:00:00Z"},
                         {"platforms",
                          {{"linux-x86_64", {{"url", server.url("/files/update.tar.gz")}, {"signature", *signature}}},
                           {"darwin-aarch64", {{"url", "https://elsewhere.example/x"}, {"signature", "x"}}}}}};
        server.serve_json("/updates/linux-x86_64/latest.json", manifest.dump());
    }

    // No staging directory is left beside the program, whatever happened.
    void expect_no_leftovers() const {
        for (const auto& entry : fs::directory_iterator(install_dir.path())) {
            EXPECT_EQ(entry.path().filename(), "orvalis") << "left behind: " << entry.path();
        }
    }

    FixtureServer server;
    TempDir install_dir, work;
    fs::path program = install_dir / "orvalis";
    std::string new_program = std::string(1024 * 1024 + 17, 'n');
    SigningKey key = SigningKey::generate();
};

TEST_F(UpdaterFlow, ChecksDownloadsVerifiesAndInstalls) {
    Updater updater(settings());
    auto found = updater.check();
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_TRUE(found->has_value());
    const UpdateInfo& info = **found;
    EXPECT_EQ(info.version, "2.2.0");
    EXPECT_EQ(info.current_version, "2.1.1");
    EXPECT_EQ(info.download.url, server.url("/files/update.tar.gz"));

    OJson metadata = update_metadata(info, 7);
    EXPECT_EQ(metadata["rid"], 7);
    EXPECT_EQ(metadata["version"], "2.2.0");
    EXPECT_EQ(metadata["currentVersion"], "2.1.1");
    EXPECT_EQ(metadata["date"], "2026-12-01T10:00:00Z");
    EXPECT_EQ(metadata["body"], "Faster installs");
    EXPECT_EQ(metadata["rawJson"]["version"], "2.2.0");

    std::vector<DownloadEvent> events;
    auto verified = updater.download(info, [&](const DownloadEvent& e) { events.push_back(e); });
    ASSERT_TRUE(verified.ok()) << verified.error();
    EXPECT_EQ(read_file(program), "old program") << "nothing is installed by the download";

    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
    EXPECT_EQ(events.back().kind, DownloadEvent::Kind::Finished);
    const auto archive_size = fs::file_size(verified->archive());
    EXPECT_EQ(events.front().content_length, archive_size);
    std::uint64_t received = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, DownloadEvent::Kind::Progress);
        received += events[i].chunk_length;
    }
    EXPECT_EQ(received, archive_size);

    ASSERT_TRUE(updater.install(*verified).ok());
    EXPECT_EQ(read_file(program), new_program);
    EXPECT_EQ(fs::status(program).permissions(), static_cast<fs::perms>(0755));
    verified = fail("released");  // the staging directory goes with it
    expect_no_leftovers();
}

TEST_F(UpdaterFlow, NoUpdateWhenTheOfferIsNotNewerOrTheServerSaysSo) {
    for (const char* offered : {"2.1.1", "2.1.0", "2.1.1-rc.1"}) {
        publish(offered, {{.name = "orvalis", .content = new_program}}, key);
        auto found = Updater(settings()).check();
        ASSERT_TRUE(found.ok()) << found.error();
        EXPECT_FALSE(found->has_value()) << offered;
    }
    server.route("GET", "/updates/linux-x86_64/latest.json",
                 [](const auto&) { return orvalis::testing::Reply::text("", 204); });
    auto none = Updater(settings()).check();
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_FALSE(none->has_value());
}

TEST_F(UpdaterFlow, CheckFailuresSayWhatWentWrong) {
    struct Case {
        std::function<void(UpdaterSettings&)> setup;
        std::string message_start;
    };
    const Case cases[] = {
        {[](UpdaterSettings& s) { s.allow_loopback_http = false; }, "The update endpoint must be an https URL: http://"},
        {[this](UpdaterSettings& s) { s.endpoint = server.url("/nowhere/latest.json"); },
         "The update endpoint answered with status 404"},
        {[](UpdaterSettings& s) {
             s.endpoint = "http://127.0.0.1:" + std::to_string(orvalis::testing::closed_port()) + "/latest.json";
         },
         "Failed to fetch the update manifest: "},
        {[](UpdaterSettings& s) { s.arch = "riscv64"; }, "The update endpoint answered with status 404"},
        {[](UpdaterSettings& s) { s.current_version = "two"; }, "Invalid version two: "},
    };
    for (const auto& c : cases) {
        UpdaterSettings s = settings();
        c.setup(s);
        auto found = Updater(s).check();
        ASSERT_FALSE(found.ok()) << c.message_start;
        EXPECT_EQ(found.error().rfind(c.message_start, 0), 0u) << found.error();
    }

    // The manifest names no archive for this platform.
    server.serve_json("/updates/linux-x86_64/latest.json", R"({"version": "3.0.0", "platforms": {}})");
    auto missing = Updater(settings()).check();
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "The update manifest has no download for linux-x86_64");
}

TEST_F(UpdaterFlow, AnUpdateThatDoesNotVerifyIsNeverInstalled) {
    std::vector<ArchiveEntry> entries = {{.name = "orvalis", .content = new_program}};
    SigningKey other = SigningKey::generate();
    struct Case {
        std::string what;
        std::function<void()> setup;
        std::string message;
    };
    const Case cases[] = {
        {"served bytes differ from the signed ones",
         [&] {
             ASSERT_TRUE(write_tar_gz(work / "evil.tar.gz", {{.name = "orvalis", .content = "evil program"}}).ok());
             publish("2.2.0", entries, key, read_file(work / "evil.tar.gz"));
         },
         "The update's signature does not match the downloaded archive"},
        {"signed by another key", [&] { publish("2.2.0", entries, other); }, ""},
    };
    for (const auto& c : cases) {
        c.setup();
        Updater updater(settings());
        auto found = updater.check();
        ASSERT_TRUE(found.ok() && found->has_value()) << c.what;
        auto verified = updater.download(**found, {});
        ASSERT_FALSE(verified.ok()) << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(verified.error(), c.message) << c.what;
        }
        EXPECT_EQ(read_file(program), "old program") << c.what;
        expect_no_leftovers();
    }

    // A key setting that is not a key stops the update before the download.
    UpdaterSettings s = settings();
    s.public_key = "bm90IGEga2V5";
    Updater updater(s);
    auto found = updater.check();
    ASSERT_TRUE(found.ok() && found->has_value());
    server.clear_requests();
    auto verified = updater.download(**found, {});
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().rfind("Invalid update public key: ", 0), 0u);
    EXPECT_EQ(server.request_count("/files/update.tar.gz"), 0u);
    EXPECT_EQ(read_file(program), "old program");
}

TEST_F(UpdaterFlow, AVerifiedArchiveWithoutTheProgramLeavesTheRunningVersion) {
    publish("2.2.0", {{.name = "launcher", .content = new_program}}, key);
    Updater updater(settings());
    auto found = updater.check();
    ASSERT_TRUE(found.ok() && found->has_value());
    auto verified = updater.download(**found, {});
    ASSERT_TRUE(verified.ok()) << verified.error();
    auto installed = updater.install(*verified);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), "The update archive holds no orvalis");
    EXPECT_EQ(read_file(program), "old program");
}

TEST_F(UpdaterFlow, AFailedDownloadLeavesNothingBehind) {
    server.set_fault("/files/update.tar.gz", {.drop_after = 1000});
    Updater updater(settings());
    auto found = updater.check();
    ASSERT_TRUE(found.ok() && found->has_value());
    auto verified = updater.download(**found, {});
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().rfind("Failed to fetch the update: ", 0), 0u) << verified.error();
    EXPECT_EQ(read_file(program), "old program");
    expect_no_leftovers();

    server.set_fault("/files/update.tar.gz", {.status = 500});
    auto refused = updater.download(**found, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "The update download answered with status 500");
    expect_no_leftovers();
}

}  // namespace
}  // namespace orvalis::shell::updater
