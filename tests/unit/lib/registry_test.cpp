#include "lib/registry.hpp"
#include "app/register_all.hpp"

#include <gtest/gtest.h>

#include "commands/mods/presets.hpp"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "recording_app_handle.hpp"

namespace orvalis::lib {
namespace {

// Waits for the single answer of one dispatched call.
struct Answer {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
    OJson value;
    std::thread::id thread;

    Reply reply() {
        return [this](bool success, const OJson& v) {
            std::lock_guard lock(mutex);
            EXPECT_FALSE(done) << "answered twice";
            ok = success;
            value = v;
            thread = std::this_thread::get_id();
            done = true;
            cv.notify_all();
        };
    }
    bool wait() {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [this] { return done; });
    }
};

TEST(CommandTable, CountsPerSubsystemAndMode) {
    std::map<int, std::pair<int, int>> counts;
    for (const auto& spec : command_table()) {
        auto& c = counts[spec.subsystem];
        (spec.mode == Mode::Sync ? c.first : c.second)++;
    }
    std::map<int, std::pair<int, int>> expected = {
        {2, {36, 10}}, {3, {2, 6}}, {4, {5, 3}}, {5, {24, 9}}, {6, {5, 6}}, {7, {10, 10}}};
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(command_table().size(), 126u);
}

TEST(CommandTable, NamesAreUniqueSnakeCaseAndWithinLengthBounds) {
    std::set<std::string_view> names;
    std::size_t shortest = 100, longest = 0;
    for (const auto& spec : command_table()) {
        EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
        shortest = std::min(shortest, spec.name.size());
        longest = std::max(longest, spec.name.size());
        for (char c : spec.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << spec.name;
    }
    EXPECT_EQ(shortest, 8u);
    EXPECT_EQ(longest, 31u);
    EXPECT_NE(find_command("post_api"), nullptr);
    EXPECT_NE(find_command("get_bundled_neoforge_jdk21_path"), nullptr);
}

TEST(CommandTable, ExactlyThirteenCommandsReceiveTheAppHandle) {
    std::set<std::string_view> with_handle;
    for (const auto& spec : command_table()) {
        for (const auto& p : spec.params) {
            if (p.type == ParamType::AppHandle) with_handle.insert(spec.name);
        }
    }
    std::set<std::string_view> expected = {"download_version", "install_fabric", "install_forge", "install_neoforge",
                                            "install_custom_mod", "install_mod_preset", "update_fabric_components",
                                            "setup_bundled_java", "setup_bundled_java_8", "setup_bundled_neoforge_jdk",
                                            "setup_bundled_neoforge_jdk21", "open_oauth_webview", "show_file_dialog"};
    EXPECT_EQ(with_handle, expected);
}

TEST(CommandTable, ParameterKeysAreCamelCase) {
    for (const auto& spec : command_table()) {
        for (const auto& p : spec.params) {
            if (p.type == ParamType::AppHandle) continue;
            ASSERT_FALSE(p.key.empty()) << spec.name;
            EXPECT_TRUE(p.key[0] >= 'a' && p.key[0] <= 'z') << spec.name << " " << p.key;
            EXPECT_EQ(p.key.find('_'), std::string_view::npos) << spec.name << " " << p.key;
        }
    }
}

TEST(Dispatch, NamesMatchExactly) {
    for (const char* name : {"clear_all_profiles", "Get_settings", "get_settings ", " get_settings", "get_setting"}) {
        bool called = false;
        EXPECT_FALSE(dispatch(name, Json::object(), nullptr, [&](bool, const OJson&) { called = true; })) << name;
        EXPECT_FALSE(called);
    }
}

// Argument reading: each row dispatches one call and checks the rejection
// (or that the handler was reached with the expected value).
struct ArgCase {
    const char* command;
    const char* args;
    const char* expected_error;  // nullptr: the handler runs
};

TEST(Dispatch, ArgumentTable) {
    // The command areas bind the checks of their own records (the partner
    // servers) beside their handlers.
    app::bind_all_handlers();
    const ArgCase cases[] = {
        {"create_profile", R"({"name":"a","accountId":"","version":"1","memory":4096})", nullptr},
        {"create_profile", R"({"name":"a","accountId":"","version":"1","memory":null})", nullptr},
        {"create_profile", R"({"name":"a","accountId":"","version":"1"})", nullptr},
        {"create_profile", R"({"name":"a","accountId":"","version":"1","memory":4096.5})",
         "Invalid args `memory` for command `create_profile`: invalid type: floating point `4096.5`, expected u32"},
        {"create_profile", R"({"name":"a","accountId":"","version":"1","memory":-1})",
         "Invalid args `memory` for command `create_profile`: invalid value: integer `-1`, expected u32"},
        {"create_profile", R"({"name":"a","accountId":"","version":"1","memory":"4096"})",
         "Invalid args `memory` for command `create_profile`: invalid type: string \"4096\", expected u32"},
        {"create_profile", R"({"name":"a","accountId":"","version":"1","memory":4294967296})",
         "Invalid args `memory` for command `create_profile`: invalid value: integer `4294967296`, expected u32"},
        {"create_profile", R"({"accountId":"","version":"1","memory":1.5})",
         "Command create_profile missing required key name"},
        {"get_settings", R"({"a":1,"b":[2],"settings":false})", nullptr},
        {"launch_game", R"({"profileId":"p","version":"1","javaPath":"auto","memory":1024})",
         "Command launch_game missing required key partners"},
        {"launch_game", R"({"profileId":"p","version":"1","javaPath":"auto","memory":1024,"partners":[]})", nullptr},
        {"launch_game",
         R"({"profileId":"p","version":"1","javaPath":"auto","memory":1024,"partners":[{"name":"a","ip":"b","port":70000}]})",
         "Invalid args `partners` for command `launch_game`: invalid value: integer `70000`, expected u16"},
        {"launch_game",
         R"({"profileId":"p","version":"1","javaPath":"auto","memory":1024,"partners":[["a","b",25565]]})", nullptr},
        {"launch_game",
         R"({"profileId":"p","version":"1","javaPath":"auto","memory":1024,"partners":[{"name":"a","port":1}]})",
         "Invalid args `partners` for command `launch_game`: missing field `ip`"},
        {"ping_minecraft_server", R"({"host":"h","port":70000})",
         "Invalid args `port` for command `ping_minecraft_server`: invalid value: integer `70000`, expected u16"},
        {"get_game_log", R"({"profileId":null,"position":0})", nullptr},
        {"get_game_log", R"({"profileId":"x"})", "Command get_game_log missing required key position"},
        {"setup_bundled_java", R"({})", nullptr},
        {"setup_bundled_java", R"({"forceRedownload":"yes"})",
         "Invalid args `forceRedownload` for command `setup_bundled_java`: invalid type: string \"yes\", expected a boolean"},
        {"add_account", R"({"accountType":"offline","username":"Steve"})",
         "Invalid args `accountType` for command `add_account`: unknown variant `offline`, expected `OFFLINE` or `MICROSOFT`"},
        {"add_account", R"({"accountType":"OFFLINE"})", nullptr},
        {"post_api", R"({"url":"u","body":null})", nullptr},
        {"post_api", R"({"url":"u"})", "Command post_api missing required key body"},
        {"open_folder", R"({"path":null})",
         "Invalid args `path` for command `open_folder`: invalid type: null, expected a string"},
        {"get_log_tail", R"({"lines":18446744073709551615})", nullptr},
        {"show_file_dialog", R"({"title":"t","filters":[{"name":"Jar","extensions":["jar"]}]})", nullptr},
        {"show_file_dialog", R"({"title":"t","filters":[{"name":"Jar"}]})",
         "Invalid args `filters` for command `show_file_dialog`: missing field `extensions`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        std::atomic<bool> handler_ran{false};
        bind(c.command, [&](const Args&) -> Result<OJson> {
            handler_ran = true;
            return OJson("ran");
        });
        Answer answer;
        ASSERT_TRUE(dispatch(c.command, Json::parse(c.args), nullptr, answer.reply()));
        ASSERT_TRUE(answer.wait());
        if (c.expected_error) {
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.value, OJson(c.expected_error));
            EXPECT_FALSE(handler_ran);
        } else {
            EXPECT_TRUE(answer.ok) << answer.value.dump();
            EXPECT_TRUE(handler_ran);
        }
    }
}

TEST(Dispatch, ReadsTypedValuesInTableOrder) {
    std::optional<std::uint64_t> memory;
    std::optional<std::string> loader;
    bind("create_profile", [&](const Args& a) -> Result<OJson> {
        memory = a.opt_uint(4);
        loader = a.opt_str(5);
        return OJson(a.str(0));
    });
    Answer answer;
    dispatch("create_profile", Json::parse(R"({"name":"Main","accountId":"","version":"1","memory":4096})"), nullptr,
             answer.reply());
    ASSERT_TRUE(answer.wait());
    EXPECT_EQ(answer.value, OJson("Main"));
    EXPECT_EQ(memory, 4096u);
    EXPECT_FALSE(loader.has_value());
}

TEST(Dispatch, SyncAnswersInsideTheCallAndAsyncFromAWorker) {
    bind("get_settings", [](const Args&) -> Result<OJson> { return OJson::object(); });
    bind("get_version_manifest", [](const Args&) -> Result<OJson> { return OJson::array(); });
    Answer sync_answer, async_answer;
    ASSERT_TRUE(dispatch("get_settings", Json::object(), nullptr, sync_answer.reply()));
    EXPECT_TRUE(sync_answer.done);
    EXPECT_EQ(sync_answer.thread, std::this_thread::get_id());
    ASSERT_TRUE(dispatch("get_version_manifest", Json::object(), nullptr, async_answer.reply()));
    ASSERT_TRUE(async_answer.wait());
    EXPECT_NE(async_answer.thread, std::this_thread::get_id());
}

TEST(Dispatch, AsyncArgumentFailureIsAnsweredFromTheTask) {
    Answer answer;
    ASSERT_TRUE(dispatch("download_version", Json::object(), nullptr, answer.reply()));
    ASSERT_TRUE(answer.wait());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, OJson("Command download_version missing required key versionId"));
    EXPECT_NE(answer.thread, std::this_thread::get_id());
}

TEST(Dispatch, HandlerErrorsPassUnchangedAndExceptionsBecomeRejections) {
    bind("get_accounts", [](const Args&) -> Result<OJson> { return fail("Failed to read accounts: boom"); });
    bind("get_profiles", [](const Args&) -> Result<OJson> { throw std::runtime_error("bad state"); });
    Answer a, b;
    dispatch("get_accounts", Json::object(), nullptr, a.reply());
    dispatch("get_profiles", Json::object(), nullptr, b.reply());
    EXPECT_EQ(a.value, OJson("Failed to read accounts: boom"));
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.value, OJson("Command get_profiles failed: bad state"));
}

TEST(Dispatch, ManyAsyncCallsRunAtOnce) {
    // Each call blocks until all of them have started: with a fixed-size
    // pool smaller than the number of calls this would never finish.
    constexpr int kCalls = 24;
    std::mutex m;
    std::condition_variable cv;
    int started = 0;
    bind("fetch_api", [&](const Args&) -> Result<OJson> {
        std::unique_lock lock(m);
        ++started;
        cv.notify_all();
        bool all = cv.wait_for(lock, std::chrono::seconds(10), [&] { return started >= kCalls; });
        return OJson(all);
    });
    std::vector<std::unique_ptr<Answer>> answers;
    for (int i = 0; i < kCalls; ++i) {
        answers.push_back(std::make_unique<Answer>());
        dispatch("fetch_api", Json{{"url", "x"}}, nullptr, answers.back()->reply());
    }
    for (auto& a : answers) {
        ASSERT_TRUE(a->wait());
        EXPECT_EQ(a->value, OJson(true));
    }
}

TEST(Dispatch, UnboundHandlerAnswersNotImplemented) {
    // Every command of the table has its handler now; take one away to see
    // the dispatcher's own answer for a command without one.
    app::bind_all_handlers();
    unbind_for_test("get_presets");
    Answer answer;
    ASSERT_TRUE(dispatch("get_presets", Json::object(), nullptr, answer.reply()));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, OJson("Not implemented: get_presets"));
    commands::mods::register_preset_commands();
    Answer again;
    ASSERT_TRUE(dispatch("get_presets", Json::object(), nullptr, again.reply()));
    EXPECT_TRUE(again.ok);
}

}  // namespace
}  // namespace orvalis::lib
