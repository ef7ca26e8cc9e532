#include "commands/loaders/loader_progress.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "recording_app_handle.hpp"

namespace orvalis::commands::mods {
namespace {

using downloading::download_manager::BatchProgress;

// A page that has gone away: every emission throws.
class GonePage final : public AppHandle {
public:
    void emit(const std::string&, const OJson&) override {
        ++attempts;
        throw std::runtime_error("page closed");
    }
    int attempts = 0;
};

TEST(LoaderProgress, SendsOneRecordWithItsFourKeysInOrder) {
    testing::RecordingAppHandle page;
    LoaderProgress progress(&page);
    progress.report("Fetching Fabric loader info...", 0, "fabric-loader");

    const auto events = page.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "mod-install-progress");
    // `total` is 100 even when nothing is done yet.
    EXPECT_EQ(to_compact(events[0].second),
              R"({"status":"Fetching Fabric loader info...","current":0,"total":100,"item":"fabric-loader"})");
}

TEST(LoaderProgress, APageThatStoppedListeningDoesNotStopTheInstall) {
    GonePage page;
    LoaderProgress progress(&page);
    EXPECT_NO_THROW(progress.report("Downloading Fabric libraries...", 40, "libraries"));
    EXPECT_NO_THROW(progress.library_batch(40, 40)(BatchProgress{"net.fabricmc:a:1", 1, 2, 0, 0, 1}));
    EXPECT_EQ(page.attempts, 2);
}

TEST(LoaderProgress, MapsBatchRecordsOntoItsShareOfTheWhole) {
    struct Case {
        std::uint32_t base;
        BatchProgress batch;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {40, {"Skipped 2 already downloaded", 2, 5, 0, 0, 0},
         R"j({"status":"Downloading libraries (2/5)","current":56,"total":100,"item":"Skipped 2 already downloaded"})j"},
        {40, {"net.fabricmc:fabric-loader:0.16.9", 1, 3, 0, 0, 2},
         R"j({"status":"Downloading libraries (1/3)","current":53,"total":100,"item":"net.fabricmc:fabric-loader:0.16.9"})j"},
        {40, {"Complete", 3, 3, 0, 0, 0},
         R"j({"status":"Downloading libraries (3/3)","current":80,"total":100,"item":"Complete"})j"},
        {50, {"Complete", 7, 7, 0, 0, 0},
         R"j({"status":"Downloading libraries (7/7)","current":90,"total":100,"item":"Complete"})j"},
        {40, {"Complete", 0, 0, 0, 0, 0},
         R"j({"status":"Downloading libraries (0/0)","current":40,"total":100,"item":"Complete"})j"},
    };
    for (const auto& c : cases) {
        testing::RecordingAppHandle page;
        LoaderProgress(&page).library_batch(c.base, 40)(c.batch);
        const auto sent = page.payloads("mod-install-progress");
        ASSERT_EQ(sent.size(), 1u) << c.expected;
        EXPECT_EQ(to_compact(sent[0]), c.expected);
    }
}

TEST(LoaderProgress, BatchPercentNeverGoesDownAsFilesFinish) {
    std::uint32_t last = 0;
    for (std::size_t finished = 0; finished <= 50; ++finished) {
        const std::uint32_t now = batch_percent(40, 40, finished, 50);
        EXPECT_GE(now, last) << finished;
        last = now;
    }
    EXPECT_EQ(last, 80u);
}

}  // namespace
}  // namespace orvalis::commands::mods
