#include "lib/endpoints.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace orvalis::endpoints {
namespace {

std::string failure_of(void (*action)()) {
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no failure";
}

// A file meant to point every service elsewhere that cannot be used must
// not leave the launcher talking to the public services: each look-up fails
// with the reason, the first and every later one.
TEST(Endpoints, AnUnusableEndpointsFileFailsEveryLookUpNotOnlyTheFirst) {
    testing::TempDir tmp;
    struct Case {
        std::string name;
        std::string file_text;  // none: the file does not exist
        std::string message;
    };
    const std::string missing = (tmp / "missing.json").string();
    const std::vector<Case> cases = {
        {"unknown key", R"({"discord_application_idx":"1"})", "Invalid endpoints file: unknown key discord_application_idx"},
        {"not a string", R"({"modrinth_api":5})", "Invalid endpoints file: modrinth_api must be a string"},
        {"not an object", R"(["modrinth_api"])", "Invalid endpoints file: expected a JSON object"},
        {"nested past the limit", std::string(100'000, '['), ""},
        {"missing", "", "Cannot read ORVALIS_ENDPOINTS_FILE " + missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = c.name == "missing" ? tmp / "missing.json" : tmp / "endpoints.json";
        if (c.name != "missing") testing::write_file(file, c.file_text);
        {
            testing::ScopedEnv env("ORVALIS_ENDPOINTS_FILE", file.string());
            const std::string first = failure_of([] { reset(); });
            if (!c.message.empty()) {
                EXPECT_EQ(first, c.message);
            } else {
                EXPECT_NE(first.find("nesting deeper than 512 levels"), std::string::npos) << first;
            }
            for (int lookup = 0; lookup < 3; ++lookup) {
                EXPECT_EQ(failure_of([] { (void)get("discord_application_id"); }), first);
            }
            // A value given explicitly replaces the unusable file.
            ASSERT_TRUE(apply_overrides_json(R"({"modrinth_api":"http://127.0.0.1:1/v2"})"));
            EXPECT_EQ(get("modrinth_api"), "http://127.0.0.1:1/v2");
            EXPECT_EQ(get("discord_application_id"), defaults().at("discord_application_id"));
        }
        reset();
    }
}

}  // namespace
}  // namespace orvalis::endpoints
