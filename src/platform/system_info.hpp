// What the machine has: its logical CPUs, its memory and its mounted disks.
// The hardware metadata of error reports and of the home screen's low-memory
// and low-disk warnings is computed from these figures.
//
// Linux reads /proc/cpuinfo, /proc/meminfo and /proc/self/mounts (with
// statvfs for each disk); macOS asks sysctl, the Mach host statistics and
// getmntinfo. The text parsers are pure so the Linux files can be tested as
// data. The figures are taken as the system gives them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis::platform {

struct CpuInfo {
    std::string brand;  // as the system writes it; may be empty or padded
};

struct MemoryInfo {
    std::uint64_t total_bytes = 0;
    std::uint64_t used_bytes = 0;
    std::uint64_t available_bytes = 0;
};

struct DiskInfo {
    std::filesystem::path mount_point;
    std::uint64_t total_bytes = 0;
    std::uint64_t available_bytes = 0;  // what an unprivileged user may still write
};

struct MountEntry {
    std::string device;
    std::filesystem::path mount_point;
    std::string fs_type;
};

struct DiskCapacity {
    std::uint64_t total_bytes = 0;
    std::uint64_t available_bytes = 0;
};

// One entry per "processor" block of /proc/cpuinfo, in file order, with the
// block's "model name" (or "Processor"/"cpu model" where the kernel writes
// those instead) as its brand.
std::vector<CpuInfo> parse_cpuinfo(std::string_view text);

// MemTotal, and MemAvailable as the available memory (MemFree when the
// kernel has no MemAvailable line); used is total minus available, never
// below zero. The file's kB are KiB.
MemoryInfo parse_meminfo(std::string_view text);

// The lines of /proc/mounts (or /proc/self/mounts), with the octal escapes of
// blanks, tabs, line feeds and backslashes in mount points decoded. Lines
// with fewer than three fields are skipped.
std::vector<MountEntry> parse_mounts(std::string_view text);

// Kernel and virtual file systems (proc, sysfs, tmpfs, cgroup, ...) that hold
// no user data and are never counted as disks.
bool is_pseudo_file_system(std::string_view fs_type);

// The disks among `mounts`, in their order: pseudo file systems are left out,
// and so is a mount whose capacity cannot be read (`capacity` answers none).
using CapacityReader = std::function<std::optional<DiskCapacity>(const std::filesystem::path&)>;
std::vector<DiskInfo> disks_from_mounts(const std::vector<MountEntry>& mounts, const CapacityReader& capacity);

// statvfs of a mount point: blocks and available blocks times the fragment size.
std::optional<DiskCapacity> read_disk_capacity(const std::filesystem::path& mount_point);

// The running system's figures. Blocking; never called on the main thread.
std::vector<CpuInfo> read_cpus();
MemoryInfo read_memory();
std::vector<DiskInfo> read_disks();

}  // namespace orvalis::platform
