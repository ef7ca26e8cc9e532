// Where each operating system keeps its Java installations, as the Java
// detection and the automatic Java choice look for them. One row per OS,
// chosen by the platform row, so the macOS places are tested here as data.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace orvalis::platform {

struct JavaLocations {
    // Directories whose every entry is one Java installation
    // ("/Library/Java/JavaVirtualMachines" / "/usr/lib/jvm").
    std::vector<std::filesystem::path> jvm_dirs;
    // The executable inside one entry of those directories.
    std::string java_in_jvm_entry;  // "Contents/Home/bin/java" / "bin/java"
    // Debian names one JDK several times in /usr/lib/jvm through symbolic
    // links ("default-java", "java-1.17.0-openjdk-amd64"); listing each would
    // show the same Java three times, so linked entries are left out there.
    bool skip_linked_entries = false;
    // An environment variable naming a Java home ("JAVA_HOME" on Linux).
    std::optional<std::string> java_home_variable;
    // A program that prints the default Java home ("/usr/libexec/java_home").
    std::optional<std::filesystem::path> java_home_locator;
    // The executable below a Java home.
    std::string java_in_java_home = "bin/java";
};

// The places of the system of `row`.
const JavaLocations& java_locations(const PlatformRow& row);
// The places the launcher searches: those of the running system, unless a
// test replaced them.
const JavaLocations& java_locations();

// Replaces the running system's places until called with nullptr (tests);
// the object must outlive its use.
void set_java_locations_for_test(const JavaLocations* locations);

}  // namespace orvalis::platform
