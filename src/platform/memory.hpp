// The machine's physical memory, in whole MiB, for the settings' default
// memory preset and the page's memory slider.
//  - macOS: the program `sysctl` with "-n" "hw.memsize" (bytes on stdout);
//  - Linux: the MemTotal line of /proc/meminfo (KiB).
// Any failure answers kFallbackMemoryMb.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace orvalis::platform {

inline constexpr std::uint64_t kFallbackMemoryMb = 8192;
inline constexpr std::uint64_t kBytesPerMb = 1024 * 1024;

// `sysctl -n hw.memsize` output to MiB: whitespace around it trimmed, an
// optional "+", then an unsigned 64-bit decimal number of bytes. Nothing for
// anything else (empty, signs, fractions, overflow, invalid UTF-8).
std::optional<std::uint64_t> parse_memsize_mb(std::string_view output);

// /proc/meminfo text to MiB, from its "MemTotal: N kB" line.
std::optional<std::uint64_t> parse_meminfo_mb(std::string_view text);

// Where the probe looks; the defaults are the real ones.
struct MemorySources {
    std::filesystem::path meminfo = "/proc/meminfo";
    // The search path for `sysctl`; the process's PATH when unset. Only
    // absolute directories are searched.
    std::optional<std::string> search_path;
};

// Runs the probe of `row`'s system; kFallbackMemoryMb on any failure.
std::uint64_t total_memory_mb(const PlatformRow& row, const MemorySources& sources = {});

// The probe of this system, or the value a test set.
std::uint64_t total_memory_mb();

// Makes total_memory_mb() answer `mb` (nothing: probe again). Tests of the
// settings defaults use it so they do not depend on the machine.
void set_total_memory_mb_for_test(std::optional<std::uint64_t> mb);

// Finds `program` in the directories of `search_path` (":"-separated),
// skipping relative and empty entries; the first executable regular file.
std::optional<std::filesystem::path> find_program(std::string_view program, std::string_view search_path);

}  // namespace orvalis::platform
