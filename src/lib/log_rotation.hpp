// Start-time rotation of the launcher log "orvalis.log".
//
// The log is rotated only when the launcher starts, never while it runs: a
// current file larger than 3,000,000 bytes is renamed to
// "orvalis_YYYY-MM-DD_HH-MM-SS.log" (the UTC time of the rotation), after the
// oldest rotated files are deleted so that at most four remain beside the new
// current file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/clock.hpp"
#include "util/result.hpp"

namespace orvalis::logging {

inline constexpr std::string_view kLogFileName = "orvalis.log";
// A current file larger than this is rotated; one of exactly this size is not.
inline constexpr std::uintmax_t kRotateAboveBytes = 3'000'000;
// Log files kept: the rotated ones plus the current one.
inline constexpr std::size_t kKeepLogFiles = 5;
// Rotated files that may stay before a rotation: room is left for the file
// rotated now and the new current file.
inline constexpr std::size_t kKeepRotatedBeforeRotation = kKeepLogFiles - 2;

// "YYYY-MM-DD_HH-MM-SS" in UTC.
std::string rotation_stamp(std::chrono::system_clock::time_point when);

// "orvalis_" + rotation_stamp(when) + ".log".
std::string rotated_file_name(std::chrono::system_clock::time_point when);

// Rotates "orvalis.log" in `directory` when it is larger than the limit.
// Answers the path it was renamed to, or nothing when no rotation was due
// (no current file, or one not over the limit). Every rotated file counts:
// any name "orvalis_" + stamp + ".log", whatever the stamp text; files
// ending ".bak" and all others are left alone. A rotated name that is already
// taken (two rotations in one second) is first set aside with ".bak"
// appended. Any failing file operation fails the rotation with a message
// naming the step and the path.
Result<std::optional<std::filesystem::path>> rotate_at_start(const std::filesystem::path& directory,
                                                            const Clock& clock);

}  // namespace orvalis::logging
