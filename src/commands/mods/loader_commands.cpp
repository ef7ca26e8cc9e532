#include "commands/mods/loader_commands.hpp"

#include "commands/mods/forge_install.hpp"
#include "commands/mods/neoforge_install.hpp"
#include "lib/registry.hpp"

namespace orvalis::commands::mods {

namespace {

lib::Handler installer_command(Result<std::string> (*install)(const std::string&, AppHandle*)) {
    return [install](const lib::Args& args) -> Result<OJson> {
        auto installed = install(args.str(0), args.app_ptr().get());
        if (!installed) return installed.failure();
        return OJson(*installed);
    };
}

}  // namespace

void register_loader_install_commands() {
    lib::bind("install_forge", installer_command(&install_forge_internal));
    lib::bind("install_neoforge", installer_command(&install_neoforge_internal));
}

}  // namespace orvalis::commands::mods
