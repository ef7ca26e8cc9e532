#include "commands/mods/presets.hpp"

#include "lib/registry.hpp"

namespace orvalis::commands::mods {

OJson to_ojson(const PresetDefinition& preset) {
    OJson out = OJson::object();
    out["id"] = preset.id;
    out["name"] = preset.name;
    out["description"] = preset.description;
    out["icon"] = preset.icon;
    out["mod_slugs"] = preset.mod_slugs;
    out["recommended"] = preset.recommended;
    return out;
}

OJson to_ojson(const SkippedMod& skipped) {
    OJson out = OJson::object();
    out["name"] = skipped.name;
    out["reason"] = skipped.reason;
    return out;
}

OJson to_ojson(const PresetInstallResult& result) {
    OJson out = OJson::object();
    out["installed"] = result.installed;
    OJson skipped = OJson::array();
    for (const auto& mod : result.skipped) skipped.push_back(to_ojson(mod));
    out["skipped"] = std::move(skipped);
    return out;
}

std::vector<PresetDefinition> get_preset_definitions() {
    // Icons as UTF-8 bytes: U+26A1, U+1F680, U+2728, U+1FAB6.
    const std::string bolt = "\xE2\x9A\xA1";
    const std::string rocket = "\xF0\x9F\x9A\x80";
    const std::string sparkles = "\xE2\x9C\xA8";
    const std::string feather = "\xF0\x9F\xAA\xB6";
    return {
        {"performance", "Performance Pack", "Massive FPS boost with Sodium, Lithium & more", bolt,
         {"fabric-api", "sodium", "lithium", "ferrite-core", "krypton", "lazydfu", "customskinloader"}, true},
        {"performance-plus", "Performance+ Pack", "Maximum performance with additional optimizations", rocket,
         {"fabric-api", "sodium", "lithium", "ferrite-core", "krypton", "entityculling", "immediatelyfast", "modernfix",
          "customskinloader"},
         false},
        {"visual", "Visual Enhancement", "Better graphics with shaders support", sparkles,
         {"fabric-api", "sodium", "iris", "lithium", "lambdynamiclights", "customskinloader"}, false},
        {"lite", "Lite Performance", "Lightweight optimizations for older hardware", feather,
         {"fabric-api", "sodium", "lithium", "ferrite-core", "customskinloader"}, false},
        {"neo-performance", "NeoForge Performance", "Performance boosts for NeoForge (no HUD support)", bolt,
         {"sodium", "lithium", "entityculling", "ferrite-core", "immediatelyfast", "modernfix"}, true},
    };
}

const PresetDefinition* find_preset(const std::vector<PresetDefinition>& presets, std::string_view id) {
    for (const auto& preset : presets) {
        if (preset.id == id) return &preset;
    }
    return nullptr;
}

void register_preset_commands() {
    lib::bind("get_presets", [](const lib::Args&) -> Result<OJson> {
        OJson list = OJson::array();
        for (const auto& preset : get_preset_definitions()) list.push_back(to_ojson(preset));
        return list;
    });
}

}  // namespace orvalis::commands::mods
