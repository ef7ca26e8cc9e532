#include "commands/loaders/loader_commands.hpp"

#include "commands/loaders/fabric_update.hpp"
#include "commands/loaders/forge_install.hpp"
#include "commands/loaders/neoforge_install.hpp"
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
    lib::bind("get_fabric_status", [](const lib::Args& args) -> Result<OJson> {
        auto status = get_fabric_status(args.str(0));
        if (!status) return status.failure();
        return to_json(*status);
    });
    lib::bind("update_fabric_components", [](const lib::Args& args) -> Result<OJson> {
        auto status = update_fabric_components(args.app_ptr().get(), args.str(0));
        if (!status) return status.failure();
        return to_json(*status);
    });
}

}  // namespace orvalis::commands::mods
