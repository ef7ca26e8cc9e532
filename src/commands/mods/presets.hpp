// The five built-in mod presets: named sets of repository mods that the user
// installs into a profile in one step.
#pragma once

#include <string>
#include <vector>

#include "util/json.hpp"

namespace orvalis::commands::mods {

struct PresetDefinition {
    std::string id;
    std::string name;
    std::string description;
    std::string icon;  // one emoji character
    std::vector<std::string> mod_slugs;
    bool recommended = false;
};

OJson to_ojson(const PresetDefinition& preset);

// A mod a preset install left out, and why ("Not available for Minecraft {}",
// "Failed to fetch ...", "Failed to download ...").
struct SkippedMod {
    std::string name;
    std::string reason;
    bool operator==(const SkippedMod&) const = default;
};

struct PresetInstallResult {
    std::vector<std::string> installed;
    std::vector<SkippedMod> skipped;
};

OJson to_ojson(const SkippedMod& skipped);
OJson to_ojson(const PresetInstallResult& result);

// The table, in the order the page lists it; a new list on every call.
std::vector<PresetDefinition> get_preset_definitions();

// The preset whose id is exactly `id`, or nothing.
const PresetDefinition* find_preset(const std::vector<PresetDefinition>& presets, std::string_view id);

void register_preset_commands();

}  // namespace orvalis::commands::mods
