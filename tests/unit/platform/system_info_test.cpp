#include "platform/system_info.hpp"

#include <gtest/gtest.h>

#include <map>

namespace orvalis::platform {
namespace {

// Two logical CPUs of an x86 machine, trimmed to the fields that matter.
constexpr std::string_view kCpuinfoX86 =
    "processor\t: 0\n"
    "vendor_id\t: GenuineIntel\n"
    "model name\t: Intel(R) Core(TM) i7-8565U CPU @ 1.80GHz  \n"
    "cpu cores\t: 4\n"
    "\n"
    "processor\t: 1\n"
    "vendor_id\t: GenuineIntel\n"
    "model name\t: Intel(R) Core(TM) i7-8565U CPU @ 1.80GHz  \n"
    "\n";

// An arm64 kernel writes no model name.
constexpr std::string_view kCpuinfoArm =
    "processor\t: 0\n"
    "BogoMIPS\t: 48.00\n"
    "CPU implementer\t: 0x41\n"
    "\n"
    "processor\t: 1\n"
    "BogoMIPS\t: 48.00\n"
    "\n"
    "processor\t: 2\n"
    "BogoMIPS\t: 48.00\n";

TEST(Cpuinfo, OneEntryPerProcessorWithItsModelName) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::vector<std::string> brands;
    };
    const Case cases[] = {
        {"x86", kCpuinfoX86,
         {"Intel(R) Core(TM) i7-8565U CPU @ 1.80GHz  ", "Intel(R) Core(TM) i7-8565U CPU @ 1.80GHz  "}},
        {"arm64 without model name", kCpuinfoArm, {"", "", ""}},
        {"mips cpu model", "processor\t\t: 0\ncpu model\t\t: MIPS 24Kc V7.4\n", {"MIPS 24Kc V7.4"}},
        {"no final line feed", "processor : 0\nmodel name : Ryzen", {"Ryzen"}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases) {
        auto cpus = parse_cpuinfo(c.text);
        std::vector<std::string> brands;
        for (const auto& cpu : cpus) brands.push_back(cpu.brand);
        EXPECT_EQ(brands, c.brands) << c.name;
    }
}

TEST(Meminfo, TotalAvailableAndUsedInBytes) {
    struct Case {
        std::string_view name;
        std::string_view text;
        MemoryInfo expected;
    };
    const Case cases[] = {
        {"with MemAvailable",
         "MemTotal:       16384000 kB\nMemFree:         1000000 kB\nMemAvailable:    8192000 kB\nBuffers: 1 kB\n",
         {16384000ull * 1024, 8192000ull * 1024, 8192000ull * 1024}},
        {"old kernel without MemAvailable", "MemTotal: 2048 kB\nMemFree: 512 kB\n",
         {2048ull * 1024, 1536ull * 1024, 512ull * 1024}},
        {"available above total gives zero used", "MemTotal: 100 kB\nMemAvailable: 200 kB\n",
         {100ull * 1024, 0, 200ull * 1024}},
        {"unreadable file", "", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto m = parse_meminfo(c.text);
        EXPECT_EQ(m.total_bytes, c.expected.total_bytes) << c.name;
        EXPECT_EQ(m.used_bytes, c.expected.used_bytes) << c.name;
        EXPECT_EQ(m.available_bytes, c.expected.available_bytes) << c.name;
    }
}

TEST(Mounts, FieldsAreSplitAndEscapesDecoded) {
    constexpr std::string_view kMounts =
        "overlay / overlay rw,relatime,lowerdir=/a:/b 0 0\n"
        "proc /proc proc rw,nosuid 0 0\n"
        "/dev/sdb1 /media/My\\040Games ext4 rw 0 0\n"
        "/dev/sdc1 /mnt/back\\134slash\\011tab vfat rw 0 0\n"
        "broken-line\n"
        "/dev/sdd1 /mnt/last xfs rw 0 0";
    auto mounts = parse_mounts(kMounts);
    ASSERT_EQ(mounts.size(), 5u);
    EXPECT_EQ(mounts[0].device, "overlay");
    EXPECT_EQ(mounts[0].mount_point, "/");
    EXPECT_EQ(mounts[0].fs_type, "overlay");
    EXPECT_EQ(mounts[1].fs_type, "proc");
    EXPECT_EQ(mounts[2].mount_point, "/media/My Games");
    EXPECT_EQ(mounts[3].mount_point, "/mnt/back\\slash\ttab");
    EXPECT_EQ(mounts[4].mount_point, "/mnt/last");
}

TEST(Disks, PseudoFileSystemsAndUnreadableMountsAreLeftOutInOrder) {
    const std::vector<MountEntry> mounts = {
        {"sysfs", "/sys", "sysfs"},       {"/dev/sda2", "/", "ext4"},   {"tmpfs", "/run", "tmpfs"},
        {"/dev/sda1", "/boot", "vfat"},  {"nfs:/x", "/net/x", "nfs4"}, {"cgroup2", "/sys/fs/cgroup", "cgroup2"},
        {"/dev/loop0", "/snap/core/1", "squashfs"},
    };
    std::map<std::filesystem::path, DiskCapacity> capacities = {
        {"/", {500, 100}}, {"/boot", {50, 40}}, {"/sys", {1, 1}}, {"/run", {1, 1}}};
    std::vector<std::filesystem::path> asked;
    auto disks = disks_from_mounts(mounts, [&](const std::filesystem::path& p) -> std::optional<DiskCapacity> {
        asked.push_back(p);
        auto it = capacities.find(p);
        if (it == capacities.end()) return std::nullopt;  // the unreachable network share
        return it->second;
    });
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].mount_point, "/");
    EXPECT_EQ(disks[0].total_bytes, 500u);
    EXPECT_EQ(disks[0].available_bytes, 100u);
    EXPECT_EQ(disks[1].mount_point, "/boot");
    // Pseudo file systems are not even asked for their capacity.
    EXPECT_EQ(asked, (std::vector<std::filesystem::path>{"/", "/boot", "/net/x"}));
}

TEST(SystemInfoOfThisMachine, ReportsCpusMemoryAndTheRootDisk) {
    auto cpus = read_cpus();
    EXPECT_FALSE(cpus.empty());
    auto memory = read_memory();
    EXPECT_GT(memory.total_bytes, 0u);
    EXPECT_LE(memory.available_bytes, memory.total_bytes);
    EXPECT_EQ(memory.used_bytes + memory.available_bytes, memory.total_bytes);
    auto disks = read_disks();
    bool has_root = false;
    for (const auto& d : disks) has_root = has_root || d.mount_point == "/";
    EXPECT_TRUE(has_root);
    auto root = read_disk_capacity("/");
    ASSERT_TRUE(root.has_value());
    EXPECT_GT(root->total_bytes, 0u);
    EXPECT_FALSE(read_disk_capacity("/no/such/mount/point").has_value());
}

}  // namespace
}  // namespace orvalis::platform
