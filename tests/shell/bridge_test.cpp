#include "bridge.hpp"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "event_loop.hpp"
#include "external_links.hpp"
#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "log_capture.hpp"
#include "shell_app_handle.hpp"
#include "util/executor.hpp"

namespace orvalis::shell {
namespace {

using testing::pump_until;

struct Answer {
    bool ok = false;
    Json value;
    QThread* thread = nullptr;
};

const lib::CommandSpec& first_command(lib::Mode mode, bool with_app_handle = false) {
    for (const auto& spec : lib::command_table()) {
        if (spec.mode != mode) continue;
        bool has_app = std::any_of(spec.params.begin(), spec.params.end(),
                                   [](const lib::Param& p) { return p.type == lib::ParamType::AppHandle; });
        bool plain = std::all_of(spec.params.begin(), spec.params.end(), [](const lib::Param& p) {
            return p.optional || p.type == lib::ParamType::AppHandle || p.type == lib::ParamType::String;
        });
        if (has_app == with_app_handle && plain && (with_app_handle || spec.params.empty())) return spec;
    }
    throw std::logic_error("no such command in the table");
}

class BridgeTest : public ::testing::Test {
protected:
    BridgeTest() {
        BridgeServices services{
            .app_name = "Orvalis",
            .app_version = "2.1.1",
            .open_url =
                [this](const QUrl& url) {
                    if (!may_open_externally(url)) return false;
                    opened.push_back(url.toString());
                    return true;
                },
            .restart = [this] { ++restarts; },
            .open_dialog =
                [this](const OpenDialogOptions& options, DialogDone done) {
                    dialogs.push_back(options);
                    pending_dialog = std::move(done);
                },
        };
        bridge = std::make_unique<Bridge>(std::move(services));
        QObject::connect(bridge.get(), &Bridge::answered, [this](const QString& id, bool ok, const QString& payload) {
            answers[id] = Answer{ok, Json::parse(payload.toStdString()), QThread::currentThread()};
        });
        QObject::connect(bridge.get(), &Bridge::event, [this](const QString& name, const QString& payload) {
            events.emplace_back(name.toStdString(), payload.toStdString());
        });
        handle = std::make_shared<ShellAppHandle>(bridge.get(), [this](const OpenDialogOptions& o, DialogDone d) {
            dialogs.push_back(o);
            pending_dialog = std::move(d);
        });
        bridge->set_app_handle(handle);
    }

    QString start(const std::string& name, const std::string& args_json = "{}") {
        QString id = QString::number(++next_call);
        bridge->invoke(id, QString::fromStdString(name), QString::fromStdString(args_json));
        return id;
    }
    Answer wait_answer(const QString& id) {
        EXPECT_TRUE(pump_until([&] { return answers.count(id) > 0; })) << "no answer for call " << id.toStdString();
        return answers[id];
    }
    Answer call(const std::string& name, const std::string& args_json = "{}") {
        return wait_answer(start(name, args_json));
    }

    std::unique_ptr<Bridge> bridge;
    std::shared_ptr<ShellAppHandle> handle;
    std::map<QString, Answer> answers;
    std::vector<std::pair<std::string, std::string>> events;
    std::vector<QString> opened;
    std::vector<OpenDialogOptions> dialogs;
    DialogDone pending_dialog;
    int restarts = 0;
    int next_call = 0;
};

TEST_F(BridgeTest, PageOperationsAnswerOrAreRefused) {
    struct Case {
        std::string name;
        std::string args;
        bool ok;
        Json value;
    };
    const Case cases[] = {
        {"plugin:app|version", "{}", true, "2.1.1"},
        {"plugin:app|name", "", true, "Orvalis"},
        {"plugin:app|web_service", "{}", true, orvalis::endpoints::get("web_service")},
        {"plugin:app|file_host", "{}", true, orvalis::endpoints::get("file_host")},
        {"plugin:process|exit", R"({"code":0})", false, "plugin:process|exit is not allowed for this page"},
        {"plugin:shell|execute", "{}", false, "plugin:shell|execute is not allowed for this page"},
        {"plugin:shell|spawn", "{}", false, "plugin:shell|spawn is not allowed for this page"},
        {"plugin:dialog|save", "{}", false, "plugin:dialog|save is not allowed for this page"},
        {"plugin:dialog|message", "{}", false, "plugin:dialog|message is not allowed for this page"},
        {"plugin:fs|read_file", "{}", false, "plugin:fs|read_file is not allowed for this page"},
        {"plugin:shell|kill", "{}", false, "plugin:shell|kill is not allowed for this page"},
        {"plugin:shell|stdin_write", "{}", false, "plugin:shell|stdin_write is not allowed for this page"},
        {"plugin:dialog|ask", "{}", false, "plugin:dialog|ask is not allowed for this page"},
        {"plugin:dialog|confirm", "{}", false, "plugin:dialog|confirm is not allowed for this page"},
        {"plugin:updater|set_endpoint", "{}", false, "plugin:updater|set_endpoint is not allowed for this page"},
        {"plugin:updater|", "{}", false, "plugin:updater| is not allowed for this page"},
        {"plugin:", "{}", false, "plugin: is not allowed for this page"},
        {"plugin:shell|open", R"({"path":"file:///etc/passwd"})", false,
         "Only http, https and mailto links can be opened (got file)"},
        {"plugin:shell|open", R"j({"path":"javascript:alert(1)"})j", false,
         "Only http, https and mailto links can be opened (got javascript)"},
        {"plugin:shell|open", R"({"path":"not a url"})", false, "Not a URL: not a url"},
        {"plugin:shell|open", "{}", false, "plugin:shell|open needs a string argument `path`"},
        {"plugin:log|log", R"({"level":9,"message":"x"})", false,
         "plugin:log|log needs a level from 1 (trace) to 5 (error)"},
        {"plugin:log|log", R"({"level":3})", false, "plugin:log|log needs a string argument `message`"},
        {"plugin:event|listen", R"({"event":"bad name"})", false, "Invalid event name bad name"},
        {"plugin:event|listen", R"({"event":""})", false, "Invalid event name "},
        {"plugin:event|unlisten", R"({"event":"log://log"})", false,
         "plugin:event|unlisten needs a numeric argument `eventId`"},
    };
    for (const auto& c : cases) {
        Answer answer = call(c.name, c.args);
        EXPECT_EQ(answer.ok, c.ok) << c.name << " " << c.args;
        EXPECT_EQ(answer.value, c.value) << c.name << " " << c.args;
    }
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(restarts, 0);
}

TEST_F(BridgeTest, OpensWebAndMailLinksWithTheSystem) {
    for (const char* url : {"https://modrinth.com/mod/sodium", "mailto:support@example.org"}) {
        Answer answer = call("plugin:shell|open", Json{{"path", url}}.dump());
        EXPECT_TRUE(answer.ok) << url;
        EXPECT_TRUE(answer.value.is_null());
    }
    EXPECT_EQ(opened, (std::vector<QString>{"https://modrinth.com/mod/sodium", "mailto:support@example.org"}));
}

TEST_F(BridgeTest, RestartAnswersThenRestarts) {
    Answer answer = call("plugin:process|restart");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(restarts, 1);
}

TEST_F(BridgeTest, UnknownCommandsAndUnreadableArgumentsAreRefused) {
    Answer unknown = call("no_such_command");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.value, lib::not_found_message("no_such_command"));
    EXPECT_EQ(unknown.value, "Command no_such_command not found");

    Answer unreadable = call("get_settings", "{not json");
    EXPECT_FALSE(unreadable.ok);
    EXPECT_EQ(unreadable.value.get<std::string>().rfind("Invalid arguments for get_settings: ", 0), 0u);
}

TEST_F(BridgeTest, NoBackendCommandIsRefusedForLackOfAGrant) {
    // Every command of the table reaches its handler (stand-ins here).
    for (const auto& spec : lib::command_table()) {
        const std::string name(spec.name);
        lib::bind(spec.name, [name](const lib::Args&) -> Result<OJson> { return OJson(name); });
    }
    for (const auto& spec : lib::command_table()) {
        bool needs_args = false;
        Json args = Json::object();
        for (const auto& p : spec.params) {
            if (p.type == lib::ParamType::AppHandle || p.optional) continue;
            args[std::string(p.key)] = nullptr;
            needs_args = true;
        }
        Answer answer = call(std::string(spec.name), args.dump());
        EXPECT_NE(answer.value, not_allowed_message(spec.name)) << spec.name;
        EXPECT_NE(answer.value, lib::not_found_message(spec.name)) << spec.name;
        // Without required arguments nothing stands between the page and the handler.
        if (!needs_args) {
            EXPECT_EQ(answer.value, spec.name) << spec.name;
        }
    }
}

TEST_F(BridgeTest, BackendCommandsAnswerOnTheMainThread) {
    const auto& sync = first_command(lib::Mode::Sync);
    const auto& async = first_command(lib::Mode::Async);
    std::atomic<bool> async_ran_on_main{true};
    QThread* main = QThread::currentThread();
    lib::bind(sync.name, [](const lib::Args&) -> Result<OJson> { return OJson{{"answer", 42}}; });
    lib::bind(async.name, [&](const lib::Args&) -> Result<OJson> {
        async_ran_on_main = QThread::currentThread() == main;
        return fail("Failed to do the thing: disk full");
    });

    Answer sync_answer = call(std::string(sync.name));
    EXPECT_TRUE(sync_answer.ok);
    EXPECT_EQ(sync_answer.value, (Json{{"answer", 42}}));
    EXPECT_EQ(sync_answer.thread, main);

    Answer async_answer = call(std::string(async.name));
    EXPECT_FALSE(async_answer.ok);
    EXPECT_EQ(async_answer.value, "Failed to do the thing: disk full");
    EXPECT_EQ(async_answer.thread, main);
    EXPECT_FALSE(async_ran_on_main);
}

// A gate a handler waits at until the test opens it (or ten seconds pass,
// so a fault fails the test instead of hanging it).
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// What the handlers did, in the order they did it.
class Trace {
public:
    void add(std::string step) {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
    }
    std::vector<std::string> steps() const {
        std::lock_guard lock(mutex_);
        return steps_;
    }
    bool has(const std::string& step) const {
        auto all = steps();
        return std::find(all.begin(), all.end(), step) != all.end();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> steps_;
};

std::vector<const lib::CommandSpec*> plain_commands(lib::Mode mode, std::size_t count) {
    std::vector<const lib::CommandSpec*> found;
    for (const auto& spec : lib::command_table()) {
        if (spec.mode == mode && spec.params.empty()) found.push_back(&spec);
        if (found.size() == count) return found;
    }
    throw std::logic_error("not enough commands without arguments in the table");
}

TEST_F(BridgeTest, SynchronousCommandsRunOneAtATimeInCallOrderWithoutHoldingTheWindow) {
    const auto sync = plain_commands(lib::Mode::Sync, 3);
    QThread* main = QThread::currentThread();
    Gate first_may_end;
    Trace trace;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> ran_on_main{false};
    for (std::size_t i = 0; i < sync.size(); ++i) {
        const std::string label = "sync" + std::to_string(i);
        lib::bind(sync[i]->name, [&, label, i](const lib::Args&) -> Result<OJson> {
            if (running.fetch_add(1) != 0) overlapped = true;
            if (QThread::currentThread() == main) ran_on_main = true;
            trace.add(label + " start");
            if (i == 0) first_may_end.wait();
            trace.add(label + " end");
            running.fetch_sub(1);
            return OJson(label);
        });
    }
    std::vector<QString> ids;
    for (const auto* spec : sync) ids.push_back(start(std::string(spec->name)));
    ASSERT_TRUE(pump_until([&] { return trace.has("sync0 start"); }));

    // The first command is still running, yet the window answers the page.
    Answer version = call("plugin:app|version");
    EXPECT_TRUE(version.ok);
    EXPECT_FALSE(trace.has("sync0 end"));
    EXPECT_FALSE(trace.has("sync1 start")) << "a synchronous command waits for the one before it";
    EXPECT_EQ(answers.count(ids[0]), 0u);

    first_may_end.open();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        Answer answer = wait_answer(ids[i]);
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.value, "sync" + std::to_string(i));
        EXPECT_EQ(answer.thread, main);
    }
    EXPECT_EQ(trace.steps(), (std::vector<std::string>{"sync0 start", "sync0 end", "sync1 start", "sync1 end",
                                                       "sync2 start", "sync2 end"}));
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(ran_on_main);
}

TEST_F(BridgeTest, AsynchronousCommandsStartAfterEarlierCallsAndRunBesideLaterOnes) {
    const auto sync = plain_commands(lib::Mode::Sync, 2);
    const auto async = plain_commands(lib::Mode::Async, 1);
    Gate sync_may_end;
    Gate async_may_end;
    Trace trace;
    lib::bind(sync[0]->name, [&](const lib::Args&) -> Result<OJson> {
        trace.add("sync0 start");
        sync_may_end.wait();
        trace.add("sync0 end");
        return OJson(nullptr);
    });
    lib::bind(async[0]->name, [&](const lib::Args&) -> Result<OJson> {
        trace.add("async start");
        async_may_end.wait();  // opened by the synchronous call made after this one
        trace.add("async end");
        return OJson(nullptr);
    });
    lib::bind(sync[1]->name, [&](const lib::Args&) -> Result<OJson> {
        trace.add("sync1");
        async_may_end.open();
        return OJson(nullptr);
    });

    QString first = start(std::string(sync[0]->name));
    QString background = start(std::string(async[0]->name));
    QString second = start(std::string(sync[1]->name));
    ASSERT_TRUE(pump_until([&] { return trace.has("sync0 start"); }));
    sync_may_end.open();
    wait_answer(first);
    wait_answer(second);
    wait_answer(background);
    // The asynchronous call began only after the synchronous call made before
    // it ended, and did not keep the next synchronous call waiting.
    const auto steps = trace.steps();
    const auto at = [&](const std::string& step) {
        return std::find(steps.begin(), steps.end(), step) - steps.begin();
    };
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_LT(at("sync0 end"), at("async start"));
    EXPECT_LT(at("sync1"), at("async end"));
}

TEST_F(BridgeTest, EventsReachThePageOnlyWhileItListens) {
    bridge->deliver_event("log://log", OJson{{"message", "early"}, {"level", 3}});
    Answer first = call("plugin:event|listen", R"({"event":"log://log"})");
    Answer second = call("plugin:event|listen", R"({"event":"log://log"})");
    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_NE(first.value, second.value);

    bridge->deliver_event("log://log", OJson{{"message", "line"}, {"level", 4}});
    bridge->deliver_event("download-progress", OJson{{"status", "x"}});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], std::make_pair(std::string("log://log"), std::string(R"({"message":"line","level":4})")));

    // One listener gone: the page still listens through the other.
    ASSERT_TRUE(call("plugin:event|unlisten", Json{{"event", "log://log"}, {"eventId", first.value}}.dump()).ok);
    bridge->deliver_event("log://log", OJson{{"message", "still"}, {"level", 3}});
    EXPECT_EQ(events.size(), 2u);
    ASSERT_TRUE(call("plugin:event|unlisten", Json{{"event", "log://log"}, {"eventId", second.value}}.dump()).ok);
    // Unknown ids are harmless.
    ASSERT_TRUE(call("plugin:event|unlisten", R"({"event":"log://log","eventId":999})").ok);
    bridge->deliver_event("log://log", OJson{{"message", "late"}, {"level", 3}});
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(BridgeTest, PageLogLinesGoToTheLauncherLog) {
    orvalis::testing::LogCapture capture;
    ASSERT_TRUE(call("plugin:log|log", R"({"level":4,"message":"Failed to fetch profiles: x","location":"App"})").ok);
    ASSERT_TRUE(call("plugin:log|log", R"({"level":3,"message":"no location"})").ok);
    ASSERT_TRUE(call("plugin:log|log", R"({"level":2,"message":"odd","location":"a\nb\u0007c"})").ok);
    ASSERT_TRUE(call("plugin:log|log", R"({"level":1,"message":"trace is dropped"})").ok);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    auto ends_with = [](const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    EXPECT_TRUE(ends_with(lines[0], "[WARN][webview:App] Failed to fetch profiles: x")) << lines[0];
    EXPECT_TRUE(ends_with(lines[1], "[INFO][webview] no location")) << lines[1];
    EXPECT_TRUE(ends_with(lines[2], "[DEBUG][webview:abc] odd")) << lines[2];
}

TEST_F(BridgeTest, OpenDialogPassesOptionsAndAnswersTheChoice) {
    QString id = start("plugin:dialog|open",
                       R"({"options":{"title":"Choose Java","multiple":true,
                            "filters":[{"name":"Java","extensions":["exe","*"]}]}})");
    ASSERT_TRUE(pump_until([&] { return static_cast<bool>(pending_dialog); }));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Choose Java");
    EXPECT_TRUE(dialogs[0].multiple);
    EXPECT_FALSE(dialogs[0].directory);
    ASSERT_EQ(dialogs[0].filters.size(), 1u);
    EXPECT_EQ(dialogs[0].filters[0].extensions, (std::vector<std::string>{"exe", "*"}));
    std::exchange(pending_dialog, nullptr)(QStringList{"/a/java", "/b/java"});
    Answer many = wait_answer(id);
    EXPECT_TRUE(many.ok);
    EXPECT_EQ(many.value, (Json{"/a/java", "/b/java"}));

    id = start("plugin:dialog|open", R"({"options":{"directory":true}})");
    ASSERT_TRUE(pump_until([&] { return static_cast<bool>(pending_dialog); }));
    EXPECT_TRUE(dialogs.back().directory);
    std::exchange(pending_dialog, nullptr)(QStringList{"/games"});
    EXPECT_EQ(wait_answer(id).value, "/games");

    id = start("plugin:dialog|open", "{}");
    ASSERT_TRUE(pump_until([&] { return static_cast<bool>(pending_dialog); }));
    std::exchange(pending_dialog, nullptr)(std::nullopt);
    Answer cancelled = wait_answer(id);
    EXPECT_TRUE(cancelled.ok);
    EXPECT_TRUE(cancelled.value.is_null());

    Answer refused = call("plugin:dialog|open", R"({"options":{"filters":"jar"}})");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "Invalid dialog option filters: expected a sequence");
    EXPECT_EQ(dialogs.size(), 3u);
}

TEST_F(BridgeTest, CommandsGetTheShellHandleForEventsAndDialogs) {
    const auto& spec = first_command(lib::Mode::Async, /*with_app_handle=*/true);
    std::optional<std::string> chosen;
    lib::bind(spec.name, [&](const lib::Args& args) -> Result<OJson> {
        args.app().emit("test-progress", OJson{{"current", 1}});
        auto picked = args.app().show_open_dialog("Pick", {FileFilter{"Jar", {"jar"}}});
        if (!picked) return picked.failure();
        chosen = *picked;
        return OJson("done");
    });
    ASSERT_TRUE(call("plugin:event|listen", R"({"event":"test-progress"})").ok);

    // Fill every required argument with a plausible value.
    Json args = Json::object();
    for (const auto& p : spec.params) {
        if (p.type == lib::ParamType::AppHandle || p.optional) continue;
        args[std::string(p.key)] = "x";
    }
    QString id = start(std::string(spec.name), args.dump());
    ASSERT_TRUE(pump_until([&] { return static_cast<bool>(pending_dialog); }));
    EXPECT_EQ(dialogs.back().title, "Pick");
    std::exchange(pending_dialog, nullptr)(QStringList{"/mods/a.jar"});
    Answer answer = wait_answer(id);
    EXPECT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(chosen, std::optional<std::string>("/mods/a.jar"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "test-progress");
}

TEST_F(BridgeTest, ShellHandleRefusesWhatItCannotDo) {
    auto on_main = handle->show_open_dialog("t", {});
    ASSERT_FALSE(on_main.ok());
    EXPECT_EQ(on_main.error(), "The file dialog cannot be opened from the main thread");
    auto sign_in = handle->open_sign_in_window("https://login.example/", "state");
    ASSERT_FALSE(sign_in.ok());
    EXPECT_EQ(sign_in.error(), "The sign-in window cannot be opened from the main thread");

    // A worker asking after the window has gone gets a failure, not a hang.
    bridge->main_thread()->close();
    Result<std::optional<std::string>> late = fail("not run");
    std::thread worker([&] { late = handle->show_open_dialog("t", {}); });
    worker.join();
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error(), "File dialogs are not available");
}

TEST(BridgeLifetime, AnswersAfterTheBridgeIsGoneAreDropped) {
    const auto& async = first_command(lib::Mode::Async);
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> finished{false};
    lib::bind(async.name, [&](const lib::Args&) -> Result<OJson> {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
        finished = true;
        return OJson("late");
    });
    auto bridge = std::make_unique<Bridge>(BridgeServices{});
    int answers = 0;
    QObject::connect(bridge.get(), &Bridge::answered, [&] { ++answers; });
    bridge->invoke("1", QString::fromStdString(std::string(async.name)), "{}");
    bridge.reset();
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    Executor::runtime().wait_idle();
    EXPECT_TRUE(finished);
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 0);
}

TEST(MainThread, RunsPostedWorkOnItsThreadUntilClosed) {
    QObject context;
    MainThread main(&context);
    EXPECT_TRUE(main.is_current());
    QThread* ran_on = nullptr;
    bool posted = false;
    std::thread worker([&] {
        EXPECT_FALSE(main.is_current());
        posted = main.post([&] { ran_on = QThread::currentThread(); });
    });
    worker.join();
    EXPECT_TRUE(posted);
    ASSERT_TRUE(pump_until([&] { return ran_on != nullptr; }));
    EXPECT_EQ(ran_on, QThread::currentThread());

    main.close();
    bool ran_after_close = false;
    EXPECT_FALSE(main.post([&] { ran_after_close = true; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran_after_close);
}

}  // namespace
}  // namespace orvalis::shell
