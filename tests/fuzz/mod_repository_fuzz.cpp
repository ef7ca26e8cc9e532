// The mod repository's answers (Modrinth API v2): a project, a version, a
// project's version list and a search answer, read as the mod commands read
// them, then turned into what the page receives.
#include <optional>
#include <string>
#include <vector>

#include "commands/mods/compatible_version.hpp"
#include "commands/mods/modrinth_records.hpp"
#include "commands/mods/modrinth_results.hpp"
#include "fuzz_target.hpp"

using namespace orvalis::commands::mods;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = orvalis::fuzz::as_text(data, size);
    if (auto project = read_modrinth<ModrinthProject>(text)) {
        (void)compatibility_of(*project);
        (void)compact_modrinth(*project);
    }
    if (auto version = read_modrinth<ModrinthVersion>(text)) (void)pretty_modrinth(*version);
    if (auto versions = read_modrinth<std::vector<ModrinthVersion>>(text)) {
        (void)pick_compatible_version(*versions);
        (void)pretty_modrinth(*versions);
    }
    if (auto search = read_modrinth<ModrinthSearchResponse>(text)) {
        for (const auto& hit : search->hits) {
            (void)compact_modrinth(search_result_of(hit, "1.21.1", std::nullopt));
            (void)compact_modrinth(search_result_of(hit, "1.21.1", std::vector<ModrinthVersion>{}));
        }
    }
    return 0;
}
