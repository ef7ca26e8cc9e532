// The page's commands that install a Forge or NeoForge version (thin
// wrappers that hand the game version and the application handle to the
// loader's installer), and the Fabric status and update of a profile.
#pragma once

namespace orvalis::commands::mods {

void register_loader_install_commands();

}  // namespace orvalis::commands::mods
