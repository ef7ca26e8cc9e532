#include "platform/java_locations.hpp"

#include <atomic>

namespace orvalis::platform {
namespace {

// Set only by tests, before the code under test runs.
std::atomic<const JavaLocations*> JAVA_LOCATIONS_OVERRIDE{nullptr};

}  // namespace

const JavaLocations& java_locations(const PlatformRow& row) {
    static const JavaLocations macos{
        {"/Library/Java/JavaVirtualMachines"}, "Contents/Home/bin/java", false, std::nullopt,
        std::filesystem::path("/usr/libexec/java_home"), "bin/java",
    };
    static const JavaLocations linux_places{
        {"/usr/lib/jvm"}, "bin/java", true, std::string("JAVA_HOME"), std::nullopt, "bin/java",
    };
    return row.os == Os::MacOs ? macos : linux_places;
}

const JavaLocations& java_locations() {
    if (const auto* override_places = JAVA_LOCATIONS_OVERRIDE.load()) return *override_places;
    return java_locations(current());
}

void set_java_locations_for_test(const JavaLocations* locations) { JAVA_LOCATIONS_OVERRIDE.store(locations); }

}  // namespace orvalis::platform
