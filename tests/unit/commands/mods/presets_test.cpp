#include "commands/mods/presets.hpp"

#include <gtest/gtest.h>

#include "launcher_home.hpp"

namespace orvalis::commands::mods {
namespace {

class Presets : public testing::LauncherHome {};

TEST_F(Presets, AnswersTheFiveRecordsInOrderByteForByte) {
    auto answer = call("get_presets");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value.dump(),
              R"j([{"id":"performance","name":"Performance Pack","description":"Massive FPS boost with Sodium, Lithium & more","icon":"⚡","mod_slugs":["fabric-api","sodium","lithium","ferrite-core","krypton","lazydfu","customskinloader"],"recommended":true},)j"
              R"j({"id":"performance-plus","name":"Performance+ Pack","description":"Maximum performance with additional optimizations","icon":"🚀","mod_slugs":["fabric-api","sodium","lithium","ferrite-core","krypton","entityculling","immediatelyfast","modernfix","customskinloader"],"recommended":false},)j"
              R"j({"id":"visual","name":"Visual Enhancement","description":"Better graphics with shaders support","icon":"✨","mod_slugs":["fabric-api","sodium","iris","lithium","lambdynamiclights","customskinloader"],"recommended":false},)j"
              R"j({"id":"lite","name":"Lite Performance","description":"Lightweight optimizations for older hardware","icon":"🪶","mod_slugs":["fabric-api","sodium","lithium","ferrite-core","customskinloader"],"recommended":false},)j"
              R"j({"id":"neo-performance","name":"NeoForge Performance","description":"Performance boosts for NeoForge (no HUD support)","icon":"⚡","mod_slugs":["sodium","lithium","entityculling","ferrite-core","immediatelyfast","modernfix"],"recommended":true}])j");
}

TEST_F(Presets, IconsAreSingleCharactersOfThreeOrFourBytes) {
    const auto presets = get_preset_definitions();
    ASSERT_EQ(presets.size(), 5u);
    EXPECT_EQ(presets[3].icon, "\xF0\x9F\xAA\xB6");  // U+1FAB6, a surrogate pair on the page
    EXPECT_EQ(presets[0].icon, presets[4].icon);
    for (const auto& preset : presets) EXPECT_TRUE(preset.icon.size() == 3 || preset.icon.size() == 4) << preset.id;
}

TEST_F(Presets, FindsOnlyTheExactId) {
    const auto presets = get_preset_definitions();
    struct Case {
        std::string_view id;
        bool found;
    };
    for (const Case& c : {Case{"lite", true}, Case{"neo-performance", true}, Case{"Lite", false},
                          Case{"lite ", false}, Case{"", false}, Case{"none", false}}) {
        EXPECT_EQ(find_preset(presets, c.id) != nullptr, c.found) << c.id;
    }
}

TEST_F(Presets, InstallResultAlwaysWritesBothLists) {
    EXPECT_EQ(to_ojson(PresetInstallResult{}).dump(), R"({"installed":[],"skipped":[]})");
    PresetInstallResult result{{"sodium", "orvalis-hud"}, {{"iris", "Not available for Minecraft 1.21.4"}}};
    EXPECT_EQ(to_ojson(result).dump(),
              R"({"installed":["sodium","orvalis-hud"],"skipped":[{"name":"iris","reason":"Not available for Minecraft 1.21.4"}]})");
}

}  // namespace
}  // namespace orvalis::commands::mods
