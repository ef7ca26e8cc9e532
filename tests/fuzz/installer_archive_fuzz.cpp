// The Forge and NeoForge installer archives: a ZIP read in memory entry by
// entry, the "install_profile.json" and "version.json" entries found by name
// and read as the installs read them.
#include <filesystem>
#include <string>

#include "commands/loaders/forge_install.hpp"
#include "commands/loaders/neoforge_install.hpp"
#include "fuzz_target.hpp"
#include "net/http/fetch_json.hpp"
#include "util/zip.hpp"

namespace mods = orvalis::commands::mods;
namespace zip = orvalis::zip;

namespace {
// Far above any entry the installs read; bounds the memory a hostile
// archive can make the reader use.
constexpr std::size_t kEntryLimit = 1 << 20;
constexpr int kMaxEntries = 256;
const std::filesystem::path kLibraries = "/nonexistent/orvalis-fuzz/libraries";

void read_profile(std::string_view archive, std::string_view name) {
    auto entry = zip::read_entry_in_memory(archive, name, kEntryLimit);
    if (!entry || !*entry) return;
    auto profile = orvalis::net::http::parse_json_text(**entry);
    if (!profile || !profile->is_object()) return;
    const auto version_info = profile->find("versionInfo");
    if (version_info != profile->end()) {
        (void)mods::forge_library_items(*version_info, kLibraries, "https://libraries.minecraft.net");
    }
    (void)mods::patch_neoforge_description(*profile, "neoforge-21.1.77", "1.21.1");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto archive = orvalis::fuzz::as_text(data, size);
    if (auto reader = zip::ZipReader::open_memory(archive)) {
        for (int i = 0; i < kMaxEntries; ++i) {
            auto entry = reader->next();
            if (!entry || !*entry) break;
            (void)zip::is_safe_entry_name((*entry)->name);
            if ((*entry)->type == zip::Entry::Type::File && !reader->read_data(kEntryLimit)) break;
        }
    }
    read_profile(archive, "install_profile.json");
    read_profile(archive, "version.json");
    return 0;
}
