// Which Java installations the machine has, what each one is, and which
// Java a game version needs. Every candidate is started once with
// "-version" and described from what it prints on standard error.
//
// These belong with the page's settings: the Java list of the settings
// screen and the Java requirement shown next to a profile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/java_locations.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"

namespace orvalis::commands::settings {

struct JavaInstallation {
    std::string path;  // "java" for the one found on PATH, else the full path
    std::string version;
    std::uint32_t major_version = 0;
    std::string vendor;
    std::string display_name;

    bool operator==(const JavaInstallation&) const = default;
};
// {"path", "version", "majorVersion", "vendor", "displayName"} in that order.
OJson to_json(const JavaInstallation& installation);

// Reads the standard error of `<path> -version` (already decoded); none when
// it names no version. The banner is the first line of its shape
// (`openjdk version "17.0.2" ...`), whatever stands before it: the notices of
// the Java option variables, VM warnings, the JVM's log lines. The vendor is
// read from the next line that is none of the JVM's own log lines or
// warnings. `path` only decides the display name.
std::optional<JavaInstallation> parse_java_version_output(const std::string& path, const std::string& stderr_text);

// The feature version inside a version text: "1.8.0_202" -> 8,
// "17.0.15" -> 17, "21" -> 21, "17-ea" -> 0.
std::uint32_t parse_major_version(std::string_view version);

// The vendor named by the second line of the banner ("Java" when unknown).
std::string vendor_from_line(std::string_view line);

// Probes one executable (a path, or "java" to use PATH); none when it cannot
// be started or prints no quoted version. What an executable printed is
// reused while its real path, size and times stay the same (and were set
// long enough before `clock`'s now to tell a later change apart).
std::optional<JavaInstallation> get_java_info(const std::string& path, const Clock& clock = system_clock());

// The search-path Java (as "java"), then the Java of the Java home variable,
// then every installation of the JVM directories, each probed once per path
// text, all at the same time; sorted by major version, highest first,
// discovery order kept among equals. Never fails.
std::vector<JavaInstallation> detect_java_installations(
    const platform::JavaLocations& locations = platform::java_locations());

// The Java major a game version needs (8 when the version cannot be read).
std::uint32_t get_required_java_version(std::string_view minecraft_version);

}  // namespace orvalis::commands::settings
