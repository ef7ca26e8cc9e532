// The loader services' metadata: the Fabric metadata service's loader list
// and launcher profile (a version description that inherits from the plain
// game), and the game vendor's version descriptions a loader builds on.
// Read as the installs and the launch read them.
#include <filesystem>
#include <string>

#include "commands/game_files/version_merge.hpp"
#include "commands/loaders/fabric.hpp"
#include "commands/loaders/forge_install.hpp"
#include "commands/loaders/neoforge_install.hpp"
#include "fuzz_target.hpp"
#include "minecraft/version.hpp"
#include "net/http/fetch_json.hpp"

namespace mods = orvalis::commands::mods;
namespace version = orvalis::minecraft::version;

namespace {
// Nothing is ever written there; the installs only look whether files exist.
const std::filesystem::path kLibraries = "/nonexistent/orvalis-fuzz/libraries";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = orvalis::fuzz::as_text(data, size);
    if (auto answer = orvalis::net::http::parse_json_text(text)) {
        (void)mods::choose_fabric_loader(*answer, true);
        (void)mods::choose_fabric_loader(*answer, false);
        (void)mods::fabric_library_items(*answer, kLibraries);
        (void)mods::forge_library_items(*answer, kLibraries, "https://libraries.minecraft.net");
        (void)mods::patch_neoforge_description(*answer, "neoforge-21.1.77", "1.21.1");
        // A loader's profile merged onto the plain game's description.
        version::VersionDetails parent;
        parent.id = "1.21.1";
        (void)orvalis::commands::launcher::merge_version_details(parent, *answer, "fabric-loader-0.16.9-1.21.1");
    }
    if (auto details = version::read_version_details(text)) (void)version::write_version_details(*details);
    if (auto manifest = version::read_manifest(text)) (void)version::write_manifest_compact(*manifest);
    return 0;
}
