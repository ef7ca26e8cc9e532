#include "commands/game_files/version_merge.hpp"

#include <gtest/gtest.h>

#include "log_capture.hpp"

namespace orvalis::commands::launcher {
namespace {

using minecraft::version::Library;
using minecraft::version::VersionDetails;

VersionDetails parent_with(std::vector<std::string> library_names, bool with_arguments = true) {
    Json j = {{"id", "1.21"},
              {"type", "release"},
              {"mainClass", "net.minecraft.client.main.Main"},
              {"libraries", Json::array()},
              {"downloads", {{"client", {{"sha1", "c"}, {"size", 1}, {"url", "u"}}}}},
              {"assetIndex", {{"id", "17"}, {"sha1", "a"}, {"size", 1}, {"totalSize", 2}, {"url", "u"}}},
              {"assets", "17"},
              {"javaVersion", {{"component", "java-runtime-delta"}, {"majorVersion", 21}}}};
    for (auto& n : library_names) j["libraries"].push_back({{"name", n}});
    if (with_arguments) j["arguments"] = {{"game", {"--username"}}, {"jvm", {"-cp"}}};
    auto details = jr::from_json<VersionDetails>(j);
    EXPECT_TRUE(details) << details.error();
    return *details;
}

std::vector<std::string> names(const VersionDetails& d) {
    std::vector<std::string> out;
    for (const auto& l : d.libraries) out.push_back(l.name);
    return out;
}

TEST(LibraryArtifactName, KeysAreGroupAndArtifact) {
    const std::pair<const char*, const char*> cases[] = {
        {"org.ow2.asm:asm:9.6", "org.ow2.asm:asm"},
        {"org.lwjgl:lwjgl:3.3.3:natives-macos", "org.lwjgl:lwjgl"},
        {"net.fabricmc:fabric-loader", "net.fabricmc:fabric-loader"},
        {"custom-lib", "custom-lib"},
        {"", ""},
        {"a::b", "a:"},
    };
    for (auto [name, key] : cases) EXPECT_EQ(get_library_artifact_name(name), key) << name;
}

TEST(MergeVersionDetails, ChildLibrariesShadowParentsByGroupAndArtifact) {
    testing::LogCapture logs;
    auto parent = parent_with({"org.ow2.asm:asm:9.3", "org.lwjgl:lwjgl:3.3.1", "org.lwjgl:lwjgl:3.3.1:natives-macos",
                               "custom-lib", "other:keep:1"});
    Json child = Json::parse(R"({"id":"ignored","inheritsFrom":"1.21","libraries":[
        {"name":"org.ow2.asm:asm:9.6"},{"name":"org.lwjgl:lwjgl:3.3.3"},{"name":"custom"},{"rules":[]},"junk"]})");
    auto merged = merge_version_details(parent, child, "fabric-loader-0.16-1.21");
    EXPECT_EQ(merged.id, "fabric-loader-0.16-1.21");
    EXPECT_EQ(names(merged), (std::vector<std::string>{"org.ow2.asm:asm:9.6", "org.lwjgl:lwjgl:3.3.3", "custom",
                                                       "custom-lib", "other:keep:1"}));
    EXPECT_TRUE(logs.has("Merging version fabric-loader-0.16-1.21 onto parent 1.21"));
    EXPECT_TRUE(logs.has("Adding 3 libraries from child version"));
    EXPECT_TRUE(logs.has("Excluding duplicate library from parent: org.lwjgl:lwjgl:3.3.1:natives-macos (child provides newer version)"));
    EXPECT_TRUE(logs.has("Filtered 2 parent libraries (removed 3 duplicates)"));
}

TEST(MergeVersionDetails, ScalarOverridesAndParentOnlyFields) {
    auto parent = parent_with({"a:b:1"});
    Json child = Json::parse(R"({"mainClass":"net.fabricmc.loader.impl.launch.knot.KnotClient","type":"fabric",
        "minecraftArguments":"--tweak","assets":"other","javaVersion":{"component":"x","majorVersion":8},
        "downloads":{},"assetIndex":{}})");
    auto merged = merge_version_details(parent, child, "child");
    EXPECT_EQ(merged.main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
    EXPECT_EQ(merged.type, "fabric");
    EXPECT_EQ(merged.minecraft_arguments, "--tweak");
    EXPECT_EQ(merged.assets, "17");
    EXPECT_EQ(merged.java_version->major_version, 21u);
    EXPECT_EQ(merged.asset_index.id, "17");
    EXPECT_EQ(names(merged), std::vector<std::string>{"a:b:1"});

    testing::LogCapture logs;
    auto untouched = merge_version_details(parent, Json::parse(R"({"mainClass":null,"type":5,"libraries":{}})"), "c");
    EXPECT_EQ(untouched.main_class, "net.minecraft.client.main.Main");
    EXPECT_EQ(untouched.type, "release");
    EXPECT_FALSE(logs.has("Overriding mainClass"));
    EXPECT_FALSE(logs.has("Adding"));
}

TEST(MergeVersionDetails, ArgumentsAppendOnlyWhenTheParentHasThem) {
    auto with_args = merge_version_details(parent_with({}), Json::parse(R"({"arguments":{"jvm":["-Dx=1",{"rules":[],"value":"v"}]}})"), "c");
    ASSERT_TRUE(with_args.arguments);
    EXPECT_EQ(with_args.arguments->game, std::vector<Json>{"--username"});
    EXPECT_EQ(with_args.arguments->jvm.size(), 3u);
    EXPECT_EQ(with_args.arguments->jvm[1], "-Dx=1");

    auto without = merge_version_details(parent_with({}, false), Json::parse(R"({"arguments":{"game":["a"],"jvm":["b"]}})"), "c");
    EXPECT_FALSE(without.arguments.has_value());
}

TEST(MergeVersionDetails, EmptyChildListKeepsEveryParentLibrary) {
    testing::LogCapture logs;
    auto merged = merge_version_details(parent_with({"a:b:1", "c:d:2"}), Json::parse(R"({"libraries":[]})"), "c");
    EXPECT_EQ(names(merged), (std::vector<std::string>{"a:b:1", "c:d:2"}));
    EXPECT_TRUE(logs.has("Adding 0 libraries from child version"));
    EXPECT_TRUE(logs.has("Filtered 2 parent libraries (removed 0 duplicates)"));
}

}  // namespace
}  // namespace orvalis::commands::launcher
