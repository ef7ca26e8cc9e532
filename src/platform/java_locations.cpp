#include "platform/java_locations.hpp"

namespace orvalis::platform {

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

}  // namespace orvalis::platform
