#include "platform/system_info.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

#if defined(__APPLE__)
#include <mach/mach.h>
#include <sys/mount.h>
#include <sys/param.h>
#include <sys/sysctl.h>
#include <sys/types.h>
#else
#include <sys/statvfs.h>
#endif

namespace orvalis::platform {
namespace {

using text::trim_blanks;

// Calls `line` for each line of `text` (a last line without "\n" included).
template <class F>
void for_each_line(std::string_view text, F&& line) {
    while (!text.empty()) {
        auto end = text.find('\n');
        line(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// "key<blanks>: value" as written by /proc/cpuinfo and /proc/meminfo.
bool split_field(std::string_view line, std::string_view& key, std::string_view& value) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    key = trim_blanks(line.substr(0, colon));
    value = line.substr(colon + 1);
    return true;
}

std::optional<std::uint64_t> parse_kib(std::string_view value) {
    value = trim_blanks(value);
    std::uint64_t number = 0;
    std::size_t digits = 0;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') {
        number = number * 10 + static_cast<std::uint64_t>(value[digits] - '0');
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return number * 1024;
}

// /proc/mounts writes ' ', '\t', '\n' and '\\' in paths as "\ooo".
std::string decode_mount_escapes(std::string_view field) {
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && field.size() - i >= 4 && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (value < 256) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

}  // namespace

std::vector<CpuInfo> parse_cpuinfo(std::string_view text) {
    std::vector<CpuInfo> cpus;
    for_each_line(text, [&](std::string_view line) {
        std::string_view key, value;
        if (!split_field(line, key, value)) return;
        if (key == "processor") {
            cpus.emplace_back();
        } else if (!cpus.empty() && (key == "model name" || key == "cpu model") && cpus.back().brand.empty()) {
            // Keep the text as written; the hardware record trims it.
            if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            cpus.back().brand = std::string(value);
        }
    });
    return cpus;
}

MemoryInfo parse_meminfo(std::string_view text) {
    std::optional<std::uint64_t> total, available, free;
    for_each_line(text, [&](std::string_view line) {
        std::string_view key, value;
        if (!split_field(line, key, value)) return;
        if (key == "MemTotal") total = parse_kib(value);
        else if (key == "MemAvailable") available = parse_kib(value);
        else if (key == "MemFree") free = parse_kib(value);
    });
    MemoryInfo info;
    info.total_bytes = total.value_or(0);
    info.available_bytes = available ? *available : free.value_or(0);
    info.used_bytes = info.total_bytes > info.available_bytes ? info.total_bytes - info.available_bytes : 0;
    return info;
}

std::vector<MountEntry> parse_mounts(std::string_view text) {
    std::vector<MountEntry> mounts;
    for_each_line(text, [&](std::string_view line) {
        std::array<std::string_view, 3> fields;
        std::size_t count = 0;
        std::size_t pos = 0;
        while (count < fields.size()) {
            pos = line.find_first_not_of(" \t", pos);
            if (pos == std::string_view::npos) break;
            auto end = line.find_first_of(" \t", pos);
            fields[count++] = line.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
            if (end == std::string_view::npos) break;
            pos = end;
        }
        if (count < fields.size()) return;
        mounts.push_back(MountEntry{decode_mount_escapes(fields[0]), decode_mount_escapes(fields[1]),
                                    std::string(fields[2])});
    });
    return mounts;
}

bool is_pseudo_file_system(std::string_view fs_type) {
    static constexpr std::string_view kPseudo[] = {
        "autofs",   "binfmt_misc", "bpf",     "cgroup",    "cgroup2",  "configfs", "debugfs",
        "devfs",    "devpts",      "devtmpfs", "efivarfs", "fusectl",  "hugetlbfs", "mqueue",
        "nsfs",     "nullfs",      "proc",    "pstore",    "ramfs",    "rootfs",   "rpc_pipefs",
        "securityfs", "selinuxfs", "squashfs", "sysfs",    "tmpfs",    "tracefs",
    };
    for (auto name : kPseudo) {
        if (fs_type == name) return true;
    }
    return false;
}

std::vector<DiskInfo> disks_from_mounts(const std::vector<MountEntry>& mounts, const CapacityReader& capacity) {
    std::vector<DiskInfo> disks;
    for (const auto& mount : mounts) {
        if (is_pseudo_file_system(mount.fs_type)) continue;
        auto figures = capacity(mount.mount_point);
        if (!figures) continue;
        disks.push_back(DiskInfo{mount.mount_point, figures->total_bytes, figures->available_bytes});
    }
    return disks;
}

#if defined(__APPLE__)

namespace {

template <class T>
std::optional<T> sysctl_value(const char* name) {
    T value{};
    std::size_t size = sizeof(value);
    if (sysctlbyname(name, &value, &size, nullptr, 0) != 0 || size != sizeof(value)) return std::nullopt;
    return value;
}

std::string sysctl_text(const char* name) {
    std::size_t size = 0;
    if (sysctlbyname(name, nullptr, &size, nullptr, 0) != 0 || size == 0) return {};
    std::string text(size, '\0');
    if (sysctlbyname(name, text.data(), &size, nullptr, 0) != 0) return {};
    text.resize(size);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

}  // namespace

std::optional<DiskCapacity> read_disk_capacity(const std::filesystem::path& mount_point) {
    struct statfs figures {};
    if (statfs(mount_point.c_str(), &figures) != 0) return std::nullopt;
    return DiskCapacity{static_cast<std::uint64_t>(figures.f_blocks) * figures.f_bsize,
                        static_cast<std::uint64_t>(figures.f_bavail) * figures.f_bsize};
}

std::vector<CpuInfo> read_cpus() {
    auto count = sysctl_value<int>("hw.logicalcpu").value_or(0);
    std::string brand = sysctl_text("machdep.cpu.brand_string");
    return std::vector<CpuInfo>(count > 0 ? static_cast<std::size_t>(count) : 0, CpuInfo{brand});
}

MemoryInfo read_memory() {
    MemoryInfo info;
    info.total_bytes = sysctl_value<std::uint64_t>("hw.memsize").value_or(0);
    vm_statistics64_data_t stats{};
    mach_msg_type_number_t count = HOST_VM_INFO64_COUNT;
    vm_size_t page_size = 0;
    if (host_page_size(mach_host_self(), &page_size) == KERN_SUCCESS &&
        host_statistics64(mach_host_self(), HOST_VM_INFO64, reinterpret_cast<host_info64_t>(&stats), &count) ==
            KERN_SUCCESS) {
        // Free, inactive and purgeable pages can be handed to a new program
        // (the game) without swapping.
        std::uint64_t pages = static_cast<std::uint64_t>(stats.free_count) + stats.inactive_count + stats.purgeable_count;
        info.available_bytes = std::min<std::uint64_t>(pages * page_size, info.total_bytes);
    }
    info.used_bytes = info.total_bytes - info.available_bytes;
    return info;
}

std::vector<DiskInfo> read_disks() {
    struct statfs* mounts = nullptr;
    int count = getmntinfo(&mounts, MNT_NOWAIT);
    std::vector<MountEntry> entries;
    for (int i = 0; i < count; ++i) {
        if (mounts[i].f_flags & MNT_DONTBROWSE) continue;
        entries.push_back(MountEntry{mounts[i].f_mntfromname, mounts[i].f_mntonname, mounts[i].f_fstypename});
    }
    return disks_from_mounts(entries, read_disk_capacity);
}

#else

namespace {

std::string read_text_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace

std::optional<DiskCapacity> read_disk_capacity(const std::filesystem::path& mount_point) {
    struct statvfs figures {};
    if (statvfs(mount_point.c_str(), &figures) != 0) return std::nullopt;
    return DiskCapacity{static_cast<std::uint64_t>(figures.f_blocks) * figures.f_frsize,
                        static_cast<std::uint64_t>(figures.f_bavail) * figures.f_frsize};
}

std::vector<CpuInfo> read_cpus() { return parse_cpuinfo(read_text_file("/proc/cpuinfo")); }

MemoryInfo read_memory() { return parse_meminfo(read_text_file("/proc/meminfo")); }

std::vector<DiskInfo> read_disks() {
    return disks_from_mounts(parse_mounts(read_text_file("/proc/self/mounts")), read_disk_capacity);
}

#endif

}  // namespace orvalis::platform
