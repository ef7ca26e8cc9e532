#include "commands/diagnostics/hardware.hpp"

#include <cmath>
#include <string_view>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "util/json_errors.hpp"
#include "util/text.hpp"

namespace orvalis::commands::hardware {
namespace {

using text::trim_blanks;

constexpr std::string_view kTarget = "orvalis_lib::commands::hardware";
constexpr unsigned kMibShift = 20;
constexpr double kBytesPerGib = 1073741824.0;  // 2^30

std::optional<std::uint64_t> mib_unless_zero(std::uint64_t bytes) {
    if (bytes == 0) return std::nullopt;
    return bytes >> kMibShift;
}

template <class J>
J as_json(const HardwareMetadata& m) {
    auto value = [](const auto& field) -> J {
        if (!field) return J(nullptr);
        return J(*field);
    };
    J out = J::object();
    out["cpuModel"] = value(m.cpu_model);
    out["cpuLogicalCores"] = value(m.cpu_logical_cores);
    out["ramUsedMb"] = value(m.ram_used_mb);
    out["ramTotalMb"] = value(m.ram_total_mb);
    out["diskUsedGb"] = value(m.disk_used_gb);
    out["diskTotalGb"] = value(m.disk_total_gb);
    out["ramAvailableMb"] = value(m.ram_available_mb);
    out["diskAvailableGb"] = value(m.disk_available_gb);
    return out;
}

// Some(value) or None, the way the collection line shows each figure.
std::string shown(const std::optional<std::string>& text) {
    return text ? fmt::format("Some({})", json_errors::debug_quoted(*text)) : "None";
}
std::string shown(const std::optional<std::uint64_t>& number) {
    return number ? fmt::format("Some({})", *number) : "None";
}
std::string shown(const std::optional<double>& number) {
    return number ? fmt::format("Some({})", json_errors::float_text(*number)) : "None";
}

void collection_thread() {
    HardwareMetadata metadata = collect();
    if (logging::enabled(logging::Level::Debug)) {
        logging::write(logging::Level::Debug, kTarget, collected_log_message(metadata));
    }
    CACHED.set(std::move(metadata));
}

}  // namespace

HardwareCache CACHED;

OJson to_json(const HardwareMetadata& metadata) { return as_json<OJson>(metadata); }

Json to_report_json(const HardwareMetadata& metadata) { return as_json<Json>(metadata); }

double gib_tenths(std::uint64_t bytes) {
    return std::round(static_cast<double>(bytes) / kBytesPerGib * 10.0) / 10.0;
}

std::optional<platform::DiskInfo> choose_disk(const std::vector<platform::DiskInfo>& disks) {
    for (const auto& disk : disks) {
        if (disk.mount_point.native() == "/") {
            if (disk.total_bytes == 0) return std::nullopt;
            return disk;
        }
    }
    for (const auto& disk : disks) {
        if (disk.total_bytes != 0) return disk;
    }
    return std::nullopt;
}

HardwareMetadata from_system_info(const std::vector<platform::CpuInfo>& cpus, const platform::MemoryInfo& memory,
                                  const std::vector<platform::DiskInfo>& disks) {
    HardwareMetadata m;
    if (!cpus.empty()) {
        m.cpu_logical_cores = cpus.size();
        auto brand = trim_blanks(cpus.front().brand);
        if (!brand.empty()) m.cpu_model = std::string(brand);
    }
    m.ram_total_mb = mib_unless_zero(memory.total_bytes);
    m.ram_used_mb = mib_unless_zero(memory.used_bytes);
    m.ram_available_mb = mib_unless_zero(memory.available_bytes);
    if (auto disk = choose_disk(disks)) {
        std::uint64_t used = disk->available_bytes > disk->total_bytes ? 0 : disk->total_bytes - disk->available_bytes;
        m.disk_used_gb = gib_tenths(used);
        m.disk_total_gb = gib_tenths(disk->total_bytes);
        m.disk_available_gb = gib_tenths(disk->available_bytes);
    }
    return m;
}

HardwareMetadata collect() {
    auto cpus = platform::read_cpus();
    auto memory = platform::read_memory();
    auto disks = platform::read_disks();
    return from_system_info(cpus, memory, disks);
}

std::string collected_log_message(const HardwareMetadata& m) {
    return fmt::format("[hardware] collected: cpu={} cores={} ram={}/{} MiB disk={}/{} GiB", shown(m.cpu_model),
                       shown(m.cpu_logical_cores), shown(m.ram_used_mb), shown(m.ram_total_mb),
                       shown(m.disk_used_gb), shown(m.disk_total_gb));
}

bool HardwareCache::set(HardwareMetadata metadata) {
    int expected = kEmpty;
    if (!state_.compare_exchange_strong(expected, kWriting, std::memory_order_acquire)) return false;
    value_ = std::move(metadata);
    state_.store(kSet, std::memory_order_release);
    return true;
}

void init_in_background() {
    try {
        std::thread(&collection_thread).detach();
    } catch (const std::system_error& e) {
        // The launcher runs on without the figures: the page sees nulls and
        // reports carry no "hardware" key.
        logging::warn(kTarget, "[hardware] could not start the collection thread: {}", e.what());
    }
}

HardwareMetadata answer_from(const HardwareCache& cache) {
    const HardwareMetadata* stored = cache.get();
    return stored ? *stored : HardwareMetadata{};
}

bool is_collected() { return CACHED.is_set(); }

std::optional<Json> cached_report_json() {
    const HardwareMetadata* stored = CACHED.get();
    if (!stored) return std::nullopt;
    return to_report_json(*stored);
}

void register_hardware_commands() {
    lib::bind("get_hardware_metadata",
              [](const lib::Args&) -> Result<OJson> { return to_json(answer_from(CACHED)); });
}

}  // namespace orvalis::commands::hardware
