#include "commands/mods/mod_download.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "downloading/robust_downloader.hpp"
#include "log_capture.hpp"
#include "mod_repo_fixture.hpp"
#include "util/digest.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
using testing::Fault;
using testing::LogCapture;

class ModDownload : public testing::ModRepoHome {
protected:
    struct Served {
        std::string url;
        std::string path;
        std::string bytes;
    };
    // A file of the repository: its address, its server path and its bytes.
    Served served(const std::string& project, std::size_t file = 0) const {
        const auto& version = repo_.project(project)->versions.front();
        const auto& f = version.files.at(file);
        const std::string path = testing::ModRepository::file_path(version, f);
        return Served{server_.url(path), path, testing::ModRepository::file_bytes(version, f)};
    }
    fs::path destination(const std::string& name) const { return root() / "mods" / name; }
    static std::string upper(std::string text) {
        for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }
    static ModrinthHashes digests_of(const std::string& bytes) {
        return ModrinthHashes{digest::hex_digest(digest::Algorithm::Sha1, bytes),
                              digest::hex_digest(digest::Algorithm::Sha512, bytes)};
    }
};

TEST_F(ModDownload, VerifiesTheStrongestPublishedDigestAndRefusesAFileWithoutOne) {
    const Served file = served("core-lib");
    const ModrinthHashes good = digests_of(file.bytes);
    const std::string bad(40, 'a');
    struct Case {
        std::string name;
        std::optional<ModrinthHashes> hashes;
        std::string outcome;  // "ok" or the start of the failure
        std::size_t requests;
    };
    const std::vector<Case> cases = {
        {"sha512 wins over a wrong sha1", ModrinthHashes{bad, good.sha512}, "ok", 1},
        {"sha1 alone", ModrinthHashes{good.sha1, std::nullopt}, "ok", 1},
        {"sha1 alone, upper case", ModrinthHashes{upper(*good.sha1), std::nullopt}, "ok", 1},
        // The same address serves the same bytes again: one request, no retry.
        {"wrong sha512", ModrinthHashes{good.sha1, std::string(128, 'b')},
         "Download failed after retries: SHA512 mismatch", 1},
        {"no hashes record", std::nullopt, "core-lib.jar: no checksum published, not installed", 0},
        {"empty hashes record", ModrinthHashes{}, "core-lib.jar: no checksum published, not installed", 0},
    };
    for (const auto& c : cases) {
        server_.clear_requests();
        fs::remove_all(root() / "mods");
        const auto done = download_mod_file(file.url, destination("core-lib.jar"), c.hashes);
        EXPECT_EQ(done ? std::string("ok") : done.error().substr(0, c.outcome.size()), c.outcome) << c.name;
        EXPECT_EQ(server_.request_count(file.path), c.requests) << c.name;
        if (done) {
            EXPECT_EQ(testing::read_file(destination("core-lib.jar")), file.bytes) << c.name;
        } else {
            EXPECT_FALSE(fs::exists(destination("core-lib.jar"))) << c.name;
            EXPECT_FALSE(fs::exists(downloading::robust_downloader::temp_path_for(destination("core-lib.jar"))));
        }
        EXPECT_FALSE(is_download_active(destination("core-lib.jar"))) << c.name;
    }
    const auto reports = this->reports();
    ASSERT_EQ(reports.size(), 1u) << "only the failed download is reported";
    EXPECT_EQ(reports[0].component, "Mods");
    EXPECT_EQ(reports[0].action, "downloadMod");
    EXPECT_EQ(reports[0].metadata, (Json{{"connectivity", {{"probed", file.url}}}, {"download_url", file.url}}));
}

TEST_F(ModDownload, RefusesSmallFilesAndAddressesThatAreNotHttp) {
    const Served tiny = served("tiny-mod");
    const auto small = download_mod_file(tiny.url, destination("tiny.jar"), digests_of(tiny.bytes));
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error(), "Downloaded file too small, possibly corrupted");
    EXPECT_FALSE(fs::exists(destination("tiny.jar")));

    for (const std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/a.jar", "javascript:alert(1)"}) {
        const auto refused = download_mod_file(url, destination("x.jar"), digests_of("x"));
        ASSERT_FALSE(refused) << url;
        EXPECT_EQ(refused.error(), "Mod download address is not http(s): " + url);
    }
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(ModDownload, ASecondTaskForTheSameDestinationWaitsAndSkips) {
    const Served file = served("core-lib");
    server_.add_faults(file.path, {Fault{.delay = std::chrono::milliseconds(300)}});
    LogCapture log("orvalis_lib::commands::mods");
    Status first, second;
    std::thread a([&] { first = download_mod_file(file.url, destination("core.jar"), digests_of(file.bytes)); });
    ASSERT_TRUE(server_.wait_for_requests(1));
    std::thread b([&] { second = download_mod_file(file.url, destination("core.jar"), digests_of(file.bytes)); });
    a.join();
    b.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(server_.request_count(file.path), 1u);
    EXPECT_EQ(log.count("INFO Skipping download, another task already completed: \"" +
                        destination("core.jar").string() + "\""),
              1u);
    EXPECT_FALSE(download_waits_.waits().empty());
    for (auto wait : download_waits_.waits()) EXPECT_EQ(wait, kBusyDestinationWait);
}

TEST_F(ModDownload, AWaitingTaskTakesOverWhenTheFirstDownloadFails) {
    const Served file = served("base-api");
    std::vector<Fault> failures(6, Fault{.status = 404});
    failures.front().delay = std::chrono::milliseconds(300);
    server_.add_faults(file.path, failures);
    Status first, second;
    std::thread a([&] { first = download_mod_file(file.url, destination("base.jar"), digests_of(file.bytes)); });
    ASSERT_TRUE(server_.wait_for_requests(1));
    std::thread b([&] { second = download_mod_file(file.url, destination("base.jar"), digests_of(file.bytes)); });
    a.join();
    b.join();
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(testing::read_file(destination("base.jar")), file.bytes);
    EXPECT_EQ(server_.request_count(file.path), 7u);
    EXPECT_EQ(reports().size(), 1u);
}

TEST_F(ModDownload, AFileThatAlreadyMatchesIsKeptOnceClaimed) {
    const Served file = served("core-lib");
    testing::write_file(destination("core.jar"), file.bytes);
    EXPECT_TRUE(download_mod_file(file.url, destination("core.jar"), digests_of(file.bytes)));
    EXPECT_EQ(server_.request_count(file.path), 0u);

    testing::write_file(destination("core.jar"), std::string(2000, 'z'));
    EXPECT_TRUE(download_mod_file(file.url, destination("core.jar"), digests_of(file.bytes)));
    EXPECT_EQ(server_.request_count(file.path), 1u) << "a damaged file is replaced";
    EXPECT_EQ(testing::read_file(destination("core.jar")), file.bytes);
}

}  // namespace
}  // namespace orvalis::commands::mods
