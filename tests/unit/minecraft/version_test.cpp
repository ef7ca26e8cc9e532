#include "minecraft/version.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "acceptance.hpp"
#include "temp_dir.hpp"

namespace orvalis::minecraft::version {
namespace {

constexpr const char* kModern = R"({
  "id": "1.21", "type": "release", "mainClass": "net.minecraft.client.main.Main",
  "inheritsFrom": "ignored", "complianceLevel": 1,
  "arguments": {"game": ["--username", {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"}],
                "jvm": ["-cp", "${classpath}"]},
  "libraries": [
    {"name": "org.ow2.asm:asm:9.6", "downloads": {"artifact": {"path": "org/ow2/asm/asm/9.6/asm-9.6.jar", "sha1": "aa", "size": 10, "url": "https://l/asm.jar"}}},
    {"name": "org.lwjgl:lwjgl:3.3.3", "rules": [{"action": "allow", "os": {"name": "linux"}}], "natives": {"linux": "natives-linux", "osx": "natives-macos"}}
  ],
  "downloads": {"client": {"sha1": "cc", "size": 5, "url": "https://p/client.jar"}},
  "assetIndex": {"id": "17", "sha1": "ab", "size": 3, "totalSize": 9, "url": "https://p/17.json"},
  "assets": "17",
  "javaVersion": {"component": "java-runtime-delta", "majorVersion": 21}
})";

TEST(VersionDetails, ModernDescriptionRoundTripsThroughThePrettyForm) {
    auto details = read_version_details(kModern);
    ASSERT_TRUE(details) << details.error();
    EXPECT_FALSE(details->minecraft_arguments.has_value());
    ASSERT_TRUE(details->arguments.has_value());
    EXPECT_EQ(details->arguments->game.size(), 2u);
    EXPECT_EQ(details->java_version->major_version, 21u);

    std::string saved = write_version_details(*details);
    EXPECT_NE(saved.find("\"minecraftArguments\": null"), std::string::npos);
    EXPECT_EQ(saved.find("inheritsFrom"), std::string::npos);
    EXPECT_EQ(saved.find("complianceLevel"), std::string::npos);
    EXPECT_EQ(saved.back(), '}');
    // Key order of the saved file.
    std::vector<std::string> keys = {"\"id\"", "\"type\"", "\"mainClass\"", "\"minecraftArguments\"", "\"arguments\"",
                                     "\"libraries\"", "\"downloads\"", "\"assetIndex\"", "\"assets\"", "\"javaVersion\""};
    std::size_t last = 0;
    for (const auto& key : keys) {
        auto at = saved.find("\n  " + key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    auto again = read_version_details(saved);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *details);
}

TEST(VersionDetails, ReadFailuresNameTheFault) {
    struct Case {
        std::string text;
        std::string expected_start;
    };
    Json base = Json::parse(kModern);
    auto without = [&](const char* key) {
        Json j = base;
        j.erase(key);
        return j.dump();
    };
    auto with = [&](const char* key, Json value) {
        Json j = base;
        j[key] = std::move(value);
        return j.dump();
    };
    const Case cases[] = {
        {without("downloads"), "missing field `downloads`"},
        {without("assetIndex"), "missing field `assetIndex`"},
        {with("arguments", Json{{"game", Json::array()}}), "missing field `jvm`"},
        {with("libraries", Json::array({Json{{"rules", Json::array()}}})), "missing field `name`"},
        {with("javaVersion", Json{{"component", "x"}, {"majorVersion", 4294967296ull}}),
         "invalid value: integer `4294967296`, expected u32"},
        {with("libraries", Json::parse(R"([{"name":"a","downloads":{"artifact":{"path":"p","sha1":"s","size":-1,"url":"u"}}}])")),
         "invalid value: integer `-1`, expected u64"},
        {with("libraries", Json::parse(R"([{"name":"a","downloads":{"artifact":{"path":"p","sha1":"s","size":"1","url":"u"}}}])")),
         "invalid type: string \"1\", expected u64"},
    };
    for (const auto& c : cases) {
        auto r = read_version_details(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().substr(0, c.expected_start.size()), c.expected_start) << r.error();
    }
}

TEST(VersionDetails, ArrayFormAcceptsNineOrTenElements) {
    Json nine = Json::array({"v", "release", "Main", "--a", nullptr, Json::array(),
                             Json{{"client", {{"sha1", "s"}, {"size", 1}, {"url", "u"}}}},
                             Json::array({"i", "s", 1, 2, "u"}), "i"});
    auto r = read_version_details(nine.dump());
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->java_version.has_value());
    EXPECT_EQ(r->minecraft_arguments, "--a");
    Json eight = nine;
    eight.erase(eight.size() - 1);
    auto bad = read_version_details(eight.dump());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().substr(0, 58), "invalid length 8, expected struct VersionDetails with 10 e");
}

TEST(VersionManifest, EntriesKeepOnlyModelledKeysInOrder) {
    auto m = read_manifest(R"({"latest":["1.21","24w01a"],"versions":[
        {"id":"1.21","type":"release","url":"u","time":"t","releaseTime":"r","sha1":"x","complianceLevel":1},
        ["b","snapshot","u2","t2","r2"]]})");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(write_manifest_compact(*m),
              R"({"latest":{"release":"1.21","snapshot":"24w01a"},"versions":[{"id":"1.21","type":"release","url":"u","time":"t","releaseTime":"r"},{"id":"b","type":"snapshot","url":"u2","time":"t2","releaseTime":"r2"}]})");
    EXPECT_FALSE(read_manifest(R"({"latest":["a","b"],"versions":null})"));
    auto missing = read_manifest(R"({"latest":["a","b"],"versions":[{"id":"a","type":"t","url":"u","time":"t"}]})");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("missing field `releaseTime`"), std::string::npos);
}

TEST(AssetIndex, ReadsObjectsAndRequiresTheKey) {
    auto index = read_asset_index(R"({"objects":{"icons/a.png":{"hash":"ab12","size":3}},"virtual":true})");
    ASSERT_TRUE(index) << index.error();
    EXPECT_EQ(index->objects.at("icons/a.png").hash, "ab12");
    EXPECT_TRUE(read_asset_index(R"({"objects":{}})")->objects.empty());
    auto missing = read_asset_index("{}");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "missing field `objects` at line 1 column 2");
}

TEST(Library, RuleEvaluationPerSystemRow) {
    struct Case {
        const char* rules;  // JSON or "absent"
        bool on_macos;
        bool on_linux;
    };
    const Case cases[] = {
        {"absent", true, true},
        {"[]", false, false},
        {R"([{"action":"allow"}])", true, true},
        {R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])", false, true},
        {R"([{"action":"disallow","os":{"name":"osx"}},{"action":"allow"}])", true, true},
        {R"([{"action":"allow","os":{"name":"osx"}}])", true, false},
        {R"([{"action":"allow","os":{"name":"linux"}}])", false, true},
        {R"([{"action":"allow","os":{"name":"OSX"}}])", false, false},
        {R"([{"action":"allow","os":{"arch":"x86"}}])", true, true},
        {R"([{"action":"Allow"}])", false, false},
    };
    for (const auto& c : cases) {
        Json lib = {{"name", "a:b:1"}};
        if (std::string(c.rules) != "absent") lib["rules"] = Json::parse(c.rules);
        auto l = jr::from_json<Library>(lib);
        ASSERT_TRUE(l) << l.error();
        EXPECT_EQ(l->is_allowed(platform::macos_row()), c.on_macos) << c.rules;
        EXPECT_EQ(l->is_allowed(platform::linux_row()), c.on_linux) << c.rules;
    }
}

TEST(Library, NativeClassifierForTheSystemRow) {
    auto lib = jr::from_json<Library>(
        Json{{"name", "x"}, {"natives", {{"osx", "natives-osx-${arch}"}, {"linux", "natives-linux"}}}});
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib->get_native_classifier(platform::macos_row()), "natives-osx-${arch}");
    EXPECT_EQ(lib->get_native_classifier(platform::linux_row()), "natives-linux");
    auto only_macos = jr::from_json<Library>(Json{{"name", "x"}, {"natives", {{"macos", "n"}}}});
    EXPECT_FALSE(only_macos->get_native_classifier(platform::macos_row()).has_value());
    auto empty = jr::from_json<Library>(Json{{"name", "x"}, {"natives", Json::object()}});
    EXPECT_FALSE(empty->get_native_classifier(platform::linux_row()).has_value());
}

TEST(Library, LenientListSkipsWhatDoesNotRead) {
    Json list = Json::parse(R"([{"name":"a:b:1"}, "text", ["c:d:2", null, null, null], {"rules":[]}])");
    auto libs = read_libraries_lenient(list);
    ASSERT_EQ(libs.size(), 2u);
    EXPECT_EQ(libs[0].name, "a:b:1");
    EXPECT_EQ(libs[1].name, "c:d:2");
}

TEST(VendorFiles, RealVersionDescriptionsReadAndRoundTrip) {
    auto dir = testing::acceptance_dir();
    if (!dir) GTEST_SKIP() << "acceptance data not present";
    for (const char* name : {"1.9.json", "1.12.2.json"}) {
        auto text = testing::read_file(*dir / "mojang/versions" / name);
        ASSERT_FALSE(text.empty()) << name;
        auto details = read_version_details(text);
        ASSERT_TRUE(details) << name << ": " << details.error();
        auto again = read_version_details(write_version_details(*details));
        ASSERT_TRUE(again) << name;
        EXPECT_EQ(*again, *details) << name;
    }
    // The legacy 1.8.9 form has no "downloads" or "assetIndex": it cannot
    // be an installed description.
    auto legacy = read_version_details(testing::read_file(*dir / "mojang/versions/1.8.9-legacy-format.json"));
    EXPECT_FALSE(legacy);
    // Descriptions with emptied download entries, or an asset index without
    // its digest, are refused whole.
    for (const char* name : {"MODIFIED-mini-from-1.21.8.json", "third-party-optifine-1.16.5.json"}) {
        auto refused = read_version_details(testing::read_file(*dir / "mojang/versions" / name));
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().rfind("missing field `sha1`", 0), 0u) << refused.error();
    }
    auto manifest = read_manifest(testing::read_file(*dir / "mojang/version_manifest_v1-2020-12.json"));
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->latest.release, "1.16.4");
    EXPECT_EQ(manifest->versions.size(), 553u);
    auto native = jr::from_text<Library>(testing::read_file(*dir / "mojang/libraries/lib-native-arch.json"));
    ASSERT_TRUE(native) << native.error();
    EXPECT_FALSE(native->is_allowed(platform::linux_row()));
}

}  // namespace
}  // namespace orvalis::minecraft::version
