#include "commands/mods/modrinth_records.hpp"

#include <gtest/gtest.h>

#include "commands/mods/modrinth_results.hpp"

namespace orvalis::commands::mods {
namespace {

const std::string kFile = R"({"url":"https://cdn.example/a.jar","filename":"a.jar","primary":true,"size":5})";
const std::string kVersionHead =
    R"("id":"V1","project_id":"P1","name":"One","version_number":"1.0","game_versions":["1.21.1"],"loaders":["fabric"])";

std::string version_with(const std::string& extra) {
    return "{" + kVersionHead + ",\"files\":[" + kFile + "]" + extra + "}";
}

// The message of a failed read, or "ok".
template <class T>
std::string outcome(const std::string& text) {
    auto read = read_modrinth<T>(text);
    return read ? "ok" : read.error();
}

TEST(ModrinthRecords, VersionDefaultsApplyOnlyToAbsentKeys) {
    auto read = read_modrinth<ModrinthVersion>(version_with(""));
    ASSERT_TRUE(read) << read.error();
    EXPECT_TRUE(read->dependencies.empty());
    EXPECT_EQ(read->version_type, "release");
    EXPECT_EQ(read->files.at(0).hashes, std::nullopt);

    EXPECT_EQ(outcome<ModrinthVersion>(version_with(R"(,"version_type":null)")),
              "invalid type: null, expected a string at line 1 column 221");
}

TEST(ModrinthRecords, ReadsOrRefusesEachFieldAsTheRecordDeclaresIt) {
    struct Case {
        std::string text;
        std::string expected;  // "ok" or the whole message
    };
    const std::vector<Case> files = {
        {R"({"url":"u","filename":"f","primary":true,"size":0})", "ok"},
        {R"({"url":"u","filename":"f","primary":true,"size":18446744073709551615})", "ok"},
        {R"({"url":"u","filename":"f","primary":true,"size":-1})",
         "invalid value: integer `-1`, expected u64 at line 1 column 50"},
        {R"({"url":"u","filename":"f","primary":true,"size":1.5})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 51"},
        {R"({"url":"u","filename":"f","primary":true,"size":1e3})",
         "invalid type: floating point `1000.0`, expected u64 at line 1 column 51"},
        {R"({"url":"u","filename":"f","primary":true,"size":18446744073709551616})",
         "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 68"},
        {R"({"url":"u","filename":"f","size":1})", "missing field `primary` at line 1 column 34"},
        {R"({"url":"u","filename":"f","primary":1,"size":1})",
         "invalid type: integer `1`, expected a boolean at line 1 column 37"},
        {R"({"url":"u","filename":"f","primary":true,"size":1,"hashes":null})", "ok"},
        {R"({"url":"u","filename":"f","primary":true,"size":1,"hashes":{}})", "ok"},
        {R"(["u","f",true,1])", "ok"},
        {R"(["u","f",true])", "invalid length 3, expected struct ModrinthFile with 5 elements at line 1 column 13"},
        {R"("u")", "invalid type: string \"u\", expected struct ModrinthFile at line 1 column 3"},
    };
    for (const auto& c : files) EXPECT_EQ(outcome<ModrinthFile>(c.text), c.expected) << c.text;

    const std::vector<Case> projects = {
        {R"({"id":"P","slug":"s","title":"t","description":"d","game_versions":[],"loaders":[],"icon_url":null})", "ok"},
        {R"({"ID":"P","slug":"s","title":"t","description":"d","game_versions":[],"loaders":[]})",
         "missing field `id` at line 1 column 82"},
        {R"({"id":"P","id":"P","slug":"s"})", "duplicate field `id` at line 1 column 14"},
        {R"(["P","s","t","d",[],[]])",
         "invalid length 6, expected struct ModrinthProject with 7 elements at line 1 column 22"},
        {R"(["P","s","t","d",[],[],null])", "ok"},
    };
    for (const auto& c : projects) EXPECT_EQ(outcome<ModrinthProject>(c.text), c.expected) << c.text;

    const std::vector<Case> versions = {
        {R"({"id":"V","project_id":"P","version_number":"1","game_versions":[],"loaders":[]})",
         "missing field `name` at line 1 column 79"},
        {R"(["V","P","n","1",[],[],[]])", "ok"},
        {R"(["V","P","n","1",[],[],[],[],"beta"])", "ok"},
        {R"(["V","P","n","1",[],[]])",
         "invalid length 6, expected struct ModrinthVersion with 9 elements at line 1 column 22"},
        {R"(["V","P","n","1",[],[],[],[],"beta",1])", "trailing characters at line 1 column 37"},
        {R"({"unknown":{"deep":[1,{"x":"long text"}]},)" + kVersionHead + R"(,"files":[]})", "ok"},
    };
    for (const auto& c : versions) EXPECT_EQ(outcome<ModrinthVersion>(c.text), c.expected) << c.text;
}

TEST(ModrinthRecords, OneBadFileFailsTheWholeList) {
    const std::string bad_file = R"({"filename":"b.jar","primary":false,"size":5})";
    const std::string list = "[" + version_with("") + ",{" + kVersionHead + ",\"files\":[" + bad_file + "]}]";
    auto read = read_modrinth<std::vector<ModrinthVersion>>(list);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().rfind("missing field `url` at line 1 column", 0), 0u) << read.error();
}

TEST(ModrinthRecords, WritesEveryFieldAndReadsBackEqual) {
    ModrinthVersion version;
    version.id = "V1";
    version.project_id = "P1";
    version.name = "One";
    version.version_number = "1.0";
    version.game_versions = {"1.21.1"};
    version.loaders = {"fabric"};
    version.files = {ModrinthFile{"u", "a.jar", true, 7, std::nullopt},
                     ModrinthFile{"v", "b.jar", false, 8, ModrinthHashes{"ab", std::nullopt}}};
    version.dependencies = {ModrinthDependency{std::nullopt, "V0", "required"}};
    version.version_type = "beta";

    EXPECT_EQ(compact_modrinth(version),
              R"({"id":"V1","project_id":"P1","name":"One","version_number":"1.0","game_versions":["1.21.1"],)"
              R"("loaders":["fabric"],"files":[{"url":"u","filename":"a.jar","primary":true,"size":7,"hashes":null},)"
              R"({"url":"v","filename":"b.jar","primary":false,"size":8,"hashes":{"sha1":"ab","sha512":null}}],)"
              R"("dependencies":[{"project_id":null,"version_id":"V0","dependency_type":"required"}],"version_type":"beta"})");
    for (const auto& text : {compact_modrinth(version), pretty_modrinth(version)}) {
        auto back = read_modrinth<ModrinthVersion>(text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back.value(), version);
    }
    EXPECT_EQ(pretty_modrinth(ModrinthDependency{std::nullopt, std::nullopt, "optional"}),
              "{\n  \"project_id\": null,\n  \"version_id\": null,\n  \"dependency_type\": \"optional\"\n}");
}

TEST(ModrinthResults, SearchAnswerReadsStrictly) {
    const std::string hit =
        R"({"project_id":"P","slug":"s","title":"t","description":"d","author":"a","downloads":3,"versions":["1.21.1"])";
    struct Case {
        std::string hit_tail;
        std::string total;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"}", "4294967295", "ok"},
        {"}", "4294967296", "invalid value: integer `4294967296`, expected u32"},
        {R"(,"categories":null})", "1", "invalid type: null, expected a sequence"},
        {R"(,"icon_url":null,"extra":{"a":[1]}})", "1", "ok"},
    };
    for (const auto& c : cases) {
        const std::string text = R"({"hits":[)" + hit + c.hit_tail + R"(],"offset":0,"limit":10,"total_hits":)" + c.total + "}";
        const std::string got = outcome<ModrinthSearchResponse>(text);
        EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << text;
    }
    const std::string no_author =
        R"({"hits":[{"project_id":"P","slug":"s","title":"t","description":"d","downloads":1,"versions":[]}],"offset":0,"limit":1,"total_hits":1})";
    EXPECT_EQ(outcome<ModrinthSearchResponse>(no_author).rfind("missing field `author` at line 1 column", 0), 0u);
}

TEST(ModrinthResults, SearchResultTakesTheCachedVersionOrTheListedGameVersions) {
    ModrinthSearchHit hit{"P", "s", "t", "d", "a", std::nullopt, 3, {"1.21.1"}, {}};
    ModrinthVersion cached;
    cached.id = "V9";
    struct Case {
        std::string game_version;
        std::optional<std::vector<ModrinthVersion>> cached;
        bool compatible;
        bool has_version;
    };
    const std::vector<Case> cases = {
        {"1.21.1", std::nullopt, true, false},
        {"1.21", std::nullopt, false, false},
        {"1.21.10", std::nullopt, false, false},
        {"1.20", std::vector<ModrinthVersion>{cached}, true, true},
        {"1.20", std::vector<ModrinthVersion>{}, false, false},
    };
    for (const auto& c : cases) {
        const auto result = search_result_of(hit, c.game_version, c.cached);
        EXPECT_EQ(result.is_compatible, c.compatible) << c.game_version;
        EXPECT_EQ(result.compatible_version.has_value(), c.has_version) << c.game_version;
    }
    EXPECT_EQ(to_compact(jr::to_ojson(search_result_of(hit, "1.21.1", std::nullopt))),
              R"({"project_id":"P","slug":"s","title":"t","description":"d","author":"a","icon_url":null,)"
              R"("downloads":3,"categories":[],"compatible_version":null,"is_compatible":true})");
}

TEST(ModrinthResults, CompatibilityKeepsAHundredCharactersAndExactFabric) {
    ModrinthProject project{"P", "s", "Title", "", {"1.21.1"}, {"quilt", "fabric"}, std::nullopt};
    struct Case {
        std::string description;
        std::string expected;
    };
    const std::string hundred(100, 'x');
    std::string wide;
    for (int i = 0; i < 150; ++i) wide += "\xC3\xA9";  // é
    const std::vector<Case> cases = {
        {hundred + std::string(50, 'y'), hundred},
        {hundred, hundred},
        {"short", "short"},
        {wide, wide.substr(0, 200)},
    };
    for (const auto& c : cases) {
        project.description = c.description;
        EXPECT_EQ(compatibility_of(project).description, c.expected);
    }
    EXPECT_TRUE(compatibility_of(project).supports_fabric);
    project.loaders = {"Fabric"};
    EXPECT_FALSE(compatibility_of(project).supports_fabric);

    const ModCompatibility summary = compatibility_of(project);
    auto back = jr::from_text<ModCompatibility>(to_pretty(jr::to_ojson(summary)));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back.value(), summary);
}

}  // namespace
}  // namespace orvalis::commands::mods
