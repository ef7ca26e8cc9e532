#include "platform/memory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace orvalis::platform {
namespace {

namespace fs = std::filesystem;
using orvalis::testing::read_file;
using orvalis::testing::TempDir;
using orvalis::testing::write_file;

TEST(MemoryProbe, ParsesSysctlOutput) {
    struct Case {
        std::string output;
        std::optional<std::uint64_t> mb;
    };
    const std::vector<Case> cases = {
        {"17179869184\n", 16384},
        {"  4294967296 \r\n", 4096},
        {"+4296015872", 4097},
        {"1048575", 0},
        {"18446744073709551615", 17592186044415},
        {"18446744073709551616", std::nullopt},  // overflow
        {"", std::nullopt},
        {"  \n", std::nullopt},
        {"-1", std::nullopt},
        {"++1", std::nullopt},
        {"4096.5", std::nullopt},
        {"0x1000", std::nullopt},
        {"1 2", std::nullopt},
        {"123\xff", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(parse_memsize_mb(c.output), c.mb);
    }
}

TEST(MemoryProbe, ParsesMeminfo) {
    struct Case {
        std::string text;
        std::optional<std::uint64_t> mb;
    };
    const std::vector<Case> cases = {
        {"MemTotal:       16318384 kB\nMemFree:         1000 kB\n", 15935},
        {"MemFree: 1 kB\nMemTotal: 4195328 kB\n", 4097},
        {"MemTotal: 4194304 kB", 4096},
        {"MemTotal: lots kB\n", std::nullopt},
        {"MemTotal: 4194304\n", std::nullopt},
        {"MemFree: 1 kB\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_meminfo_mb(c.text), c.mb);
    }
}

// Puts an executable script named `name` into `dir`.
void write_program(const fs::path& dir, const std::string& name, const std::string& script) {
    write_file(dir / name, script);
    fs::permissions(dir / name, fs::perms::owner_all);
}

TEST(MemoryProbe, MacOsRowRunsSysctlFromTheSearchPath) {
    TempDir tmp;
    const fs::path bin = tmp / "bin";
    struct Case {
        std::string name;
        std::string stdout_text;
        std::uint64_t mb;
    };
    const std::vector<Case> cases = {
        {"16 GiB", "17179869184", 16384},
        {"4096 MiB and a bit", "4296015872", 4097},
        {"garbage", "hw.memsize: unknown", kFallbackMemoryMb},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_program(bin, "sysctl",
                      "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (tmp / "args").string() + "'\necho '" + c.stdout_text +
                          "'\nexit 3\n");
        MemorySources sources;
        sources.search_path = "relative/dir::" + (tmp / "empty").string() + ":" + bin.string();
        EXPECT_EQ(total_memory_mb(macos_row(), sources), c.mb);
        EXPECT_EQ(read_file(tmp / "args"), "-n\nhw.memsize\n");
    }
}

TEST(MemoryProbe, FailuresFallBackTo8192) {
    TempDir tmp;
    MemorySources sources;
    sources.search_path = (tmp / "bin").string();  // no sysctl there
    EXPECT_EQ(total_memory_mb(macos_row(), sources), kFallbackMemoryMb);
    sources.meminfo = tmp / "no-meminfo";
    EXPECT_EQ(total_memory_mb(linux_row(), sources), kFallbackMemoryMb);
    // A program found on a relative search entry is never run.
    write_program(tmp / "bin", "sysctl", "#!/bin/sh\necho 4294967296\n");
    EXPECT_EQ(find_program("sysctl", "bin"), std::nullopt);
    EXPECT_EQ(find_program("sysctl", (tmp / "bin").string()), tmp / "bin" / "sysctl");
}

TEST(MemoryProbe, LinuxRowReadsMeminfo) {
    TempDir tmp;
    write_file(tmp / "meminfo", "MemTotal:        8388608 kB\n");
    MemorySources sources;
    sources.meminfo = tmp / "meminfo";
    EXPECT_EQ(total_memory_mb(linux_row(), sources), 8192u);
}

TEST(MemoryProbe, TestOverrideWinsUntilCleared) {
    set_total_memory_mb_for_test(4096);
    EXPECT_EQ(total_memory_mb(), 4096u);
    set_total_memory_mb_for_test(std::nullopt);
    EXPECT_EQ(total_memory_mb(), total_memory_mb(current()));
}

}  // namespace
}  // namespace orvalis::platform
