#include "commands/diagnostics/hardware.hpp"
#include "app/register_all.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "log_capture.hpp"
#include "recording_app_handle.hpp"

namespace orvalis::commands::hardware {
namespace {

using platform::CpuInfo;
using platform::DiskInfo;
using platform::MemoryInfo;

constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kGiB = 1ull << 30;

const std::vector<CpuInfo> kEightCpus(8, CpuInfo{"  Apple M2  "});
const MemoryInfo kSixteenGiB{16 * kGiB, 6 * kGiB, 10 * kGiB};

TEST(HardwareRounding, GibToTheNearestTenthHalvesAwayFromZero) {
    struct Case {
        std::uint64_t bytes;
        double gib;
    };
    const Case cases[] = {
        {500'107'862'016ull, 465.8},
        {1'342'177'280ull, 1.3},  // exactly 1.25 GiB
        {1'288'490'188ull, 1.2},  // just under 1.2 GiB still rounds to it
        {kGiB, 1.0},
        {3 * kGiB + 3 * kGiB / 4, 3.8},  // exactly 3.75 GiB
        {kGiB / 20, 0.0},                // a byte short of 0.05 GiB
        {kGiB / 20 + 1, 0.1},
        {0, 0.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(gib_tenths(c.bytes), c.gib) << c.bytes;
}

TEST(HardwareFromSystemInfo, CpuAndMemoryFigures) {
    struct Case {
        std::string name;
        std::vector<CpuInfo> cpus;
        MemoryInfo memory;
        std::optional<std::string> model;
        std::optional<std::uint64_t> cores;
        std::optional<std::uint64_t> used, total, available;
    };
    const Case cases[] = {
        {"brand trimmed, cores counted", kEightCpus, kSixteenGiB, "Apple M2", 8, 6144, 16384, 10240},
        {"16 GiB of memory", {CpuInfo{"x"}}, {17'179'869'184ull, 0, 0}, "x", 1, std::nullopt, 16384, std::nullopt},
        {"blank brand still counts cpus", {CpuInfo{" \t "}, CpuInfo{"other"}}, {}, std::nullopt, 2, {}, {}, {}},
        {"no cpus", {}, {}, std::nullopt, std::nullopt, {}, {}, {}},
        {"below one MiB is zero, not null", kEightCpus, {kMiB - 1, 1, kMiB - 2}, "Apple M2", 8, 0, 0, 0},
        {"remainder dropped", kEightCpus, {3 * kMiB - 1, 2 * kMiB, kMiB - 1}, "Apple M2", 8, 2, 2, 0},
    };
    for (const auto& c : cases) {
        auto m = from_system_info(c.cpus, c.memory, {});
        EXPECT_EQ(m.cpu_model, c.model) << c.name;
        EXPECT_EQ(m.cpu_logical_cores, c.cores) << c.name;
        EXPECT_EQ(m.ram_used_mb, c.used) << c.name;
        EXPECT_EQ(m.ram_total_mb, c.total) << c.name;
        EXPECT_EQ(m.ram_available_mb, c.available) << c.name;
    }
}

TEST(HardwareFromSystemInfo, DiskChoice) {
    struct Case {
        std::string name;
        std::vector<DiskInfo> disks;
        std::optional<double> used, total, available;
    };
    const Case cases[] = {
        {"root wins over earlier disks",
         {{"/boot", 1 * kGiB, kGiB / 2}, {"/", 100 * kGiB, 40 * kGiB}, {"/home", 900 * kGiB, 0}},
         60.0, 100.0, 40.0},
        {"without root the first disk with capacity",
         {{"/System/Volumes/VM", 0, 0}, {"/Volumes/Data", 500'107'862'016ull, 100 * kGiB}, {"/x", 10 * kGiB, 0}},
         365.8, 465.8, 100.0},
        {"no disk with capacity", {{"/a", 0, 0}, {"/b", 0, 5}}, std::nullopt, std::nullopt, std::nullopt},
        {"root with zero capacity means none even if others have some",
         {{"/data", 100 * kGiB, kGiB}, {"/", 0, 0}}, std::nullopt, std::nullopt, std::nullopt},
        {"available above total gives zero used", {{"/", 2 * kGiB, 3 * kGiB}}, 0.0, 2.0, 3.0},
        {"first of two roots", {{"/", 4 * kGiB, kGiB}, {"/", 8 * kGiB, kGiB}}, 3.0, 4.0, 1.0},
        {"root compared as text, not normalised", {{"//", 4 * kGiB, kGiB}, {"/x", 8 * kGiB, 0}}, 3.0, 4.0, 1.0},
        {"no disks", {}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto m = from_system_info(kEightCpus, kSixteenGiB, c.disks);
        EXPECT_EQ(m.disk_used_gb, c.used) << c.name;
        EXPECT_EQ(m.disk_total_gb, c.total) << c.name;
        EXPECT_EQ(m.disk_available_gb, c.available) << c.name;
    }
}

TEST(HardwareJson, AnswerKeepsDeclaredOrderAndReportsSortKeys) {
    HardwareMetadata m;
    m.cpu_model = "Apple M2";
    m.cpu_logical_cores = 8;
    m.ram_used_mb = 6144;
    m.ram_total_mb = 16384;
    m.disk_used_gb = 12.0;
    m.disk_total_gb = 465.8;
    m.ram_available_mb = 10240;
    m.disk_available_gb = 453.8;
    EXPECT_EQ(to_compact(to_json(m)),
              R"({"cpuModel":"Apple M2","cpuLogicalCores":8,"ramUsedMb":6144,"ramTotalMb":16384,)"
              R"("diskUsedGb":12.0,"diskTotalGb":465.8,"ramAvailableMb":10240,"diskAvailableGb":453.8})");
    EXPECT_EQ(to_compact(to_report_json(m)),
              R"({"cpuLogicalCores":8,"cpuModel":"Apple M2","diskAvailableGb":453.8,"diskTotalGb":465.8,)"
              R"("diskUsedGb":12.0,"ramAvailableMb":10240,"ramTotalMb":16384,"ramUsedMb":6144})");
    EXPECT_EQ(to_compact(to_json(HardwareMetadata{})),
              R"({"cpuModel":null,"cpuLogicalCores":null,"ramUsedMb":null,"ramTotalMb":null,)"
              R"("diskUsedGb":null,"diskTotalGb":null,"ramAvailableMb":null,"diskAvailableGb":null})");
}

TEST(HardwareLogLine, ShowsPresentFiguresAsSomeAndAbsentAsNone) {
    HardwareMetadata m;
    m.cpu_model = "Intel \"i7\"";
    m.cpu_logical_cores = 8;
    m.ram_used_mb = 6144;
    m.ram_total_mb = 16384;
    m.disk_used_gb = 12.0;
    m.disk_total_gb = 465.8;
    m.ram_available_mb = 1;  // the available figures are not logged
    EXPECT_EQ(collected_log_message(m),
              "[hardware] collected: cpu=Some(\"Intel \\\"i7\\\"\") cores=Some(8) ram=Some(6144)/Some(16384) MiB "
              "disk=Some(12.0)/Some(465.8) GiB");
    EXPECT_EQ(collected_log_message(HardwareMetadata{}),
              "[hardware] collected: cpu=None cores=None ram=None/None MiB disk=None/None GiB");
}

TEST(HardwareCacheCell, SetOnceThenFixed) {
    HardwareCache cache;
    EXPECT_FALSE(cache.is_set());
    EXPECT_EQ(cache.get(), nullptr);
    EXPECT_EQ(answer_from(cache), HardwareMetadata{});

    HardwareMetadata first;
    first.cpu_logical_cores = 4;
    HardwareMetadata second;
    second.cpu_logical_cores = 64;
    EXPECT_TRUE(cache.set(first));
    EXPECT_FALSE(cache.set(second));
    ASSERT_TRUE(cache.is_set());
    EXPECT_EQ(*cache.get(), first);
    EXPECT_EQ(answer_from(cache), first);
}

TEST(HardwareCacheCell, ConcurrentWritersStoreExactlyOneWholeRecord) {
    HardwareCache cache;
    std::vector<std::thread> writers;
    std::atomic<int> stored{0};
    for (std::uint64_t i = 1; i <= 8; ++i) {
        writers.emplace_back([&cache, &stored, i] {
            HardwareMetadata m;
            m.cpu_logical_cores = i;
            m.ram_total_mb = i * 1000;
            if (cache.set(m)) ++stored;
        });
    }
    for (auto& t : writers) t.join();
    EXPECT_EQ(stored.load(), 1);
    ASSERT_TRUE(cache.is_set());
    EXPECT_EQ(*cache.get()->ram_total_mb, *cache.get()->cpu_logical_cores * 1000);
}

TEST(HardwareCollection, BackgroundThreadLogsAndFillsTheCacheTheCommandAnswers) {
    app::bind_all_handlers();
    register_hardware_commands();
    auto app = std::make_shared<testing::RecordingAppHandle>();
    auto ask = [&] {
        std::optional<OJson> answer;
        bool handled = lib::dispatch("get_hardware_metadata", Json::object(), app, [&](bool ok, const OJson& value) {
            EXPECT_TRUE(ok);
            answer = value;
        });
        EXPECT_TRUE(handled);
        return answer;
    };

    // Before the collection (each test runs in its own process under ctest)
    // the answer has all eight keys, null; afterwards it is the cached record.
    auto early = ask();
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(early->size(), 8u);
    if (!is_collected()) {
        EXPECT_EQ(*early, to_json(HardwareMetadata{}));
    }

    testing::LogCapture log;
    auto started = std::chrono::steady_clock::now();
    init_in_background();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << "must not wait for the figures";
    auto line = log.wait_for("[hardware] collected: ");
    ASSERT_TRUE(line.has_value());
    EXPECT_NE(line->find("[DEBUG][orvalis_lib::commands::hardware] [hardware] collected: cpu="), std::string::npos)
        << *line;

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!is_collected() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(is_collected());

    const HardwareMetadata& cached = *CACHED.get();
    EXPECT_TRUE(cached.cpu_logical_cores.has_value());
    EXPECT_TRUE(cached.ram_total_mb.has_value());
    EXPECT_TRUE(cached.disk_total_gb.has_value());
    auto later = ask();
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(*later, to_json(cached));
    ASSERT_TRUE(cached_report_json().has_value());
    EXPECT_EQ(*cached_report_json(), to_report_json(cached));
}

}  // namespace
}  // namespace orvalis::commands::hardware
