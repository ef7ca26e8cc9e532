// The page's commands that install a loader version: thin wrappers that hand
// the game version and the application handle to the loader's installer.
#pragma once

namespace orvalis::commands::mods {

void register_loader_install_commands();

}  // namespace orvalis::commands::mods
