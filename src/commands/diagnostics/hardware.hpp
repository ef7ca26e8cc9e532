// The machine's CPU, memory and disk figures, collected once per launcher
// run on a thread of its own and kept for the rest of the run. The page reads
// them (to warn of low free memory or disk space before a launch) and error
// reports carry them once they are there. They are never refreshed.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_info.hpp"
#include "util/json.hpp"

namespace orvalis::commands::hardware {

// "Mb" keys are MiB (bytes >> 20), "Gb" keys GiB to the nearest tenth. A
// field without a value is written as null; no key is ever left out.
struct HardwareMetadata {
    std::optional<std::string> cpu_model;
    std::optional<std::uint64_t> cpu_logical_cores;
    std::optional<std::uint64_t> ram_used_mb;
    std::optional<std::uint64_t> ram_total_mb;
    std::optional<double> disk_used_gb;
    std::optional<double> disk_total_gb;
    std::optional<std::uint64_t> ram_available_mb;
    std::optional<double> disk_available_gb;

    bool operator==(const HardwareMetadata&) const = default;
};

// The command's answer: the eight keys in declared order (cpuModel,
// cpuLogicalCores, ramUsedMb, ramTotalMb, diskUsedGb, diskTotalGb,
// ramAvailableMb, diskAvailableGb).
OJson to_json(const HardwareMetadata& metadata);
// The same keys as an untyped object (ascending key order), as reports nest it.
Json to_report_json(const HardwareMetadata& metadata);

// Bytes to GiB with one decimal, halves away from zero: 1.25 GiB gives 1.3.
double gib_tenths(std::uint64_t bytes);

// The one disk whose figures are shown: the first mounted at "/"; only when
// no disk is mounted there, the first with a non-zero total. A "/" disk with
// a zero total means no disk (the others are not tried). Nothing is summed.
std::optional<platform::DiskInfo> choose_disk(const std::vector<platform::DiskInfo>& disks);

// The record for the given system figures (pure).
HardwareMetadata from_system_info(const std::vector<platform::CpuInfo>& cpus, const platform::MemoryInfo& memory,
                                  const std::vector<platform::DiskInfo>& disks);

// Gathers the running machine's figures. Blocking; never on the main thread.
HardwareMetadata collect();

// "[hardware] collected: cpu=Some(\"…\") cores=Some(8) ram=Some(…)/Some(…) MiB
// disk=Some(…)/Some(…) GiB", absent values shown as None.
std::string collected_log_message(const HardwareMetadata& metadata);

// A cell that is set at most once and then only read. The writer publishes
// with release ordering; a reader that sees it set (acquire) reads the record
// without a lock.
class HardwareCache {
public:
    // Stores `metadata` unless a record is already stored; true when stored.
    bool set(HardwareMetadata metadata);
    bool is_set() const { return state_.load(std::memory_order_acquire) == kSet; }
    // The record once set, else nullptr. Valid for the cell's lifetime.
    const HardwareMetadata* get() const { return is_set() ? &value_ : nullptr; }

private:
    static constexpr int kEmpty = 0, kWriting = 1, kSet = 2;
    std::atomic<int> state_{kEmpty};
    HardwareMetadata value_;
};

// The process-wide cache, written only by the collection thread.
extern HardwareCache CACHED;

// Starts the collection thread and returns at once; the thread collects,
// logs the figures at Debug and fills CACHED. Called once by the start-up.
void init_in_background();

// What `get_hardware_metadata` answers for `cache`: the stored record, or a
// record of eight nulls while nothing is stored yet.
HardwareMetadata answer_from(const HardwareCache& cache);

// For reports: whether the collection has finished, and its record as an
// untyped object (none while the collection runs).
bool is_collected();
std::optional<Json> cached_report_json();

// Binds `get_hardware_metadata`.
void register_hardware_commands();

}  // namespace orvalis::commands::hardware
