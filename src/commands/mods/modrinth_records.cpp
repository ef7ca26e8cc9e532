#include "commands/mods/modrinth_records.hpp"

namespace orvalis::commands::mods {

std::string default_version_type() { return "release"; }

}  // namespace orvalis::commands::mods
