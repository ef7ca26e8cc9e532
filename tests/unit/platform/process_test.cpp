// The child-process layer the game and helper runs go through: argv only,
// absolute programs, the environment minus named variables, the working
// directory set in the child, nothing of the launcher's descriptors leaked.
#include "platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process_end.hpp"
#include "temp_dir.hpp"

namespace orvalis::platform::process {
namespace {

using testing::TempDir;
using testing::write_file;

class ScopedVar {
public:
    ScopedVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVar() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

void make_program(const std::filesystem::path& path, bool executable) {
    write_file(path, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(path, executable ? std::filesystem::perms(0755) : std::filesystem::perms(0644));
}

CapturedRun run_sh(const std::string& script, Command command = {}) {
    command.program = "/bin/sh";
    command.args = {"-c", script};
    std::error_code error;
    auto run = run_and_capture(command, error);
    EXPECT_FALSE(error) << error.message();
    return run.value_or(CapturedRun{});
}

TEST(FindInPath, TakesTheFirstExecutableFileAndNeverTheCurrentDirectory) {
    TempDir dir;
    const auto a = dir / "a";
    const auto b = dir / "b";
    make_program(a / "not-executable", false);
    make_program(b / "not-executable", true);
    make_program(a / "both", true);
    make_program(b / "both", true);
    std::filesystem::create_directories(a / "a-directory");

    struct Case {
        std::string name;
        std::string path_variable;
        std::optional<std::filesystem::path> expected;
    };
    const std::vector<Case> cases = {
        {"both", a.string() + ":" + b.string(), a / "both"},
        {"both", b.string() + ":" + a.string(), b / "both"},
        {"not-executable", a.string() + ":" + b.string(), b / "not-executable"},
        {"a-directory", dir.path().string() + ":" + a.string(), std::nullopt},
        {"missing", a.string() + ":" + b.string(), std::nullopt},
        {"both", "::relative/dir:" + b.string(), b / "both"},
        {"both", "", std::nullopt},
        {"a/both", dir.path().string(), std::nullopt},  // a path is never looked up
        {"", a.string(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_in_path(c.name, c.path_variable), c.expected) << c.name << " in " << c.path_variable;
    }
}

TEST(ResolveProgram, MakesEveryProgramAbsolute) {
    TempDir dir;
    make_program(dir / "bin" / "orvalis-probe", true);
    ScopedVar path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");

    std::error_code error;
    EXPECT_EQ(resolve_program("orvalis-probe", error), dir / "bin" / "orvalis-probe");
    EXPECT_FALSE(error);

    const auto relative = resolve_program("some/dir/java", error);
    EXPECT_FALSE(error);
    EXPECT_TRUE(relative.is_absolute());
    EXPECT_EQ(relative, std::filesystem::current_path() / "some/dir/java");

    EXPECT_EQ(resolve_program("/opt/java/bin/java", error), "/opt/java/bin/java");

    resolve_program("orvalis-no-such-program", error);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    resolve_program("", error);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

TEST(Spawn, DropsTheNamedVariablesAndKeepsTheRest) {
    ScopedVar java_options("_JAVA_OPTIONS", "-Xmx1m");
    ScopedVar tool_options("JAVA_TOOL_OPTIONS", "-Dfrom.tool=1");
    ScopedVar kept("ORVALIS_KEPT_VARIABLE", "still here");

    Command command;
    command.env_remove = {"_JAVA_OPTIONS", "JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS"};
    const auto run = run_sh(
        "printf '%s|%s|%s' \"${_JAVA_OPTIONS-unset}\" \"${JAVA_TOOL_OPTIONS-unset}\" \"${ORVALIS_KEPT_VARIABLE-unset}\"",
        command);
    EXPECT_EQ(run.stdout_text, "unset|unset|still here");

    // Nothing named: everything is inherited.
    EXPECT_EQ(run_sh("printf '%s' \"${_JAVA_OPTIONS-unset}\"").stdout_text, "-Xmx1m");
}

TEST(Spawn, RunsInTheWorkingDirectoryWithTheArgumentsAsGiven) {
    TempDir dir;
    const auto work = dir / "work dir";
    std::filesystem::create_directories(work);
    Command command;
    command.working_dir = work;
    // Each argument arrives whole: blanks, quotes and shell syntax mean nothing.
    command.program = "/bin/sh";
    command.args = {"-c", "pwd; for a in \"$@\"; do printf '[%s]' \"$a\"; done", "sh", "two words", "$HOME", "\"q\"",
                    ";rm -rf /"};
    std::error_code error;
    const auto run = run_and_capture(command, error);
    ASSERT_TRUE(run) << error.message();
    EXPECT_EQ(run->stdout_text,
              std::filesystem::canonical(work).string() + "\n[two words][$HOME][\"q\"][;rm -rf /]");
}

TEST(Spawn, CapturesBothStreamsInFullWithoutBlocking) {
    // More than a pipe buffer on each stream at once.
    const auto run = run_sh("i=0; while [ $i -lt 4000 ]; do echo out-line-$i; echo err-line-$i >&2; i=$((i+1)); done");
    EXPECT_TRUE(run.status.success());
    EXPECT_EQ(std::count(run.stdout_text.begin(), run.stdout_text.end(), '\n'), 4000);
    EXPECT_EQ(std::count(run.stderr_text.begin(), run.stderr_text.end(), '\n'), 4000);
    EXPECT_EQ(run.stdout_text.rfind("out-line-3999\n"), run.stdout_text.size() - 14);
    EXPECT_EQ(run.stderr_text.find("out-"), std::string::npos);
}

TEST(Spawn, ReportsHowTheChildEnded) {
    struct Case {
        std::string script;
        bool exited;
        int code_or_signal;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"exit 0", true, 0, "exit status: 0"},
        {"exit 3", true, 3, "exit status: 3"},
        {"exit 255", true, 255, "exit status: 255"},
        {"kill -9 $$", false, SIGKILL, "signal: 9 (SIGKILL)"},
        {"kill -15 $$", false, SIGTERM, "signal: 15 (SIGTERM)"},
    };
    for (const auto& c : cases) {
        const auto status = run_sh(c.script).status;
        EXPECT_EQ(status.exited(), c.exited) << c.script;
        EXPECT_EQ(status.signaled(), !c.exited) << c.script;
        EXPECT_EQ(c.exited ? status.exit_code() : status.signal(), c.code_or_signal) << c.script;
        EXPECT_EQ(status.success(), c.exited && c.code_or_signal == 0) << c.script;
        EXPECT_EQ(status.text(), c.text) << c.script;
    }
}

TEST(Spawn, FailsWithTheOperatingSystemsError) {
    TempDir dir;
    make_program(dir / "not-executable", false);
    struct Case {
        std::string program;
        std::optional<std::filesystem::path> working_dir;
        std::errc expected;
    };
    const std::vector<Case> cases = {
        {(dir / "missing-java").string(), std::nullopt, std::errc::no_such_file_or_directory},
        {(dir / "not-executable").string(), std::nullopt, std::errc::permission_denied},
        {dir.path().string(), std::nullopt, std::errc::permission_denied},
        {"/bin/sh", dir / "no-such-dir", std::errc::no_such_file_or_directory},
        {"orvalis-no-such-program", std::nullopt, std::errc::no_such_file_or_directory},
    };
    for (const auto& c : cases) {
        Command command;
        command.program = c.program;
        command.working_dir = c.working_dir;
        std::error_code error;
        Child child = spawn(command, error);
        EXPECT_EQ(error, c.expected) << c.program << ": " << error.message();
        EXPECT_FALSE(child.valid()) << c.program;
    }
}

TEST(Spawn, LeaksNoDescriptorOfTheLauncher) {
    TempDir dir;
    write_file(dir / "secret", "x");
    // Opened without close-on-exec, as a careless library might.
    const int fd = ::open((dir / "secret").c_str(), O_RDONLY);
    ASSERT_GE(fd, 3);
    const auto run = run_sh("if [ -e /proc/self/fd/" + std::to_string(fd) + " ]; then echo open; else echo closed; fi");
    ::close(fd);
    EXPECT_EQ(run.stdout_text, "closed\n");
}

TEST(Spawn, ChildWaitsOnceAndSignalsOnlyThatProcess) {
    Command command;
    command.program = "/bin/sh";
    command.args = {"-c", "exec sleep 60"};
    command.stdout_mode = Stdio::Null;
    std::error_code error;
    Child child = spawn(command, error);
    ASSERT_TRUE(child.valid()) << error.message();
    const pid_t pid = child.pid();

    EXPECT_FALSE(send_signal(pid, SIGKILL));
    auto status = child.wait(error);
    ASSERT_TRUE(status) << error.message();
    EXPECT_TRUE(status->signaled());
    EXPECT_EQ(status->signal(), SIGKILL);

    // Reaped: a second wait fails instead of waiting for someone else's child.
    EXPECT_FALSE(child.wait(error));
    EXPECT_TRUE(error);

    // Ids that kill(2) would take for process groups are refused.
    for (std::int64_t bad : {std::int64_t{0}, std::int64_t{-1}, -static_cast<std::int64_t>(::getpid()),
                             std::int64_t{1} << 40}) {
        EXPECT_EQ(send_signal(bad, 0), std::errc::invalid_argument) << bad;
    }
}

TEST(RunAndCapture, KillsARunOverItsLimit) {
    Command command;
    command.program = "/bin/sh";
    command.args = {"-c", "exec sleep 60"};
    std::error_code error;
    const auto run = run_and_capture(command, error, std::chrono::milliseconds(100));
    EXPECT_FALSE(run);
    EXPECT_EQ(error, std::errc::timed_out);
}

// What a run keeps is bounded, not what the child may write: the child runs
// to its end, each stream keeps its first bytes, and one stream's flood
// does not crowd out the other.
TEST(RunAndCapture, KeepsTheFirstBytesOfEachStreamAndLetsTheChildFinish) {
    struct Case {
        std::string what;
        std::string script;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"a flood on standard output", "printf 'banner' >&2; yes | head -c 3000000; exit 3", "y\ny\ny\ny\n",
         "banner"},
        {"a flood on standard error", "printf 'first'; yes e | head -c 3000000 >&2; exit 3", "first",
         std::string("e\ne\ne\ne\n")},
        {"both within the bound", "printf 'out'; printf 'err' >&2; exit 3", "out", "err"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Command command;
        command.program = "/bin/sh";
        command.args = {"-c", c.script};
        std::error_code error;
        const auto run = run_and_capture(command, error, std::chrono::seconds(60), 8);
        ASSERT_TRUE(run) << error.message();
        EXPECT_EQ(run->status.exit_code(), 3) << "the child ran to its end";
        EXPECT_EQ(run->stdout_text, c.out.substr(0, 8));
        EXPECT_EQ(run->stderr_text, c.err.substr(0, 8));
    }
}

// A run ends its child's whole process group: a process the child left
// behind holding the output open neither keeps the run waiting until its
// limit nor outlives the run, and a run over its limit takes the child's
// children with it.
TEST(RunAndCapture, EndsWhatTheChildStartedWithIt) {
    TempDir dir;
    struct Case {
        std::string what;
        std::string script;
        std::chrono::milliseconds limit;
        bool answers;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"a child left holding the output", "sleep 600 & echo $! > \"$1\"; echo done", std::chrono::seconds(60), true,
         "done\n"},
        {"children left with their output elsewhere",
         "for i in 1 2 3; do sleep 600 >/dev/null 2>&1 & echo $! >> \"$1\"; done; echo done", std::chrono::seconds(60),
         true, "done\n"},
        {"a child that has closed its output and runs on", "exec >&- 2>&-; sleep 600 & echo $! > \"$1\"; exec sleep 20",
         std::chrono::milliseconds(300), false, ""},
        {"over the limit with a child", "sleep 600 & echo $! > \"$1\"; echo started; exec sleep 600",
         std::chrono::milliseconds(300), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto ids = dir / ("children-" + std::to_string(&c - cases.data()));
        Command command;
        command.program = "/bin/sh";
        command.args = {"-c", c.script, "sh", ids.string()};
        std::error_code error;
        const auto run = run_and_capture(command, error, c.limit);
        if (c.answers) {
            ASSERT_TRUE(run) << error.message();
            EXPECT_TRUE(run->status.success());
            EXPECT_EQ(run->stdout_text, c.out);
        } else {
            EXPECT_FALSE(run);
            EXPECT_EQ(error, std::errc::timed_out);
        }
        const auto children = testing::process_ids_in(ids.string());
        EXPECT_FALSE(children.empty());
        for (const pid_t child : children) {
            EXPECT_TRUE(testing::process_ends_within(child, std::chrono::seconds(30))) << "left running: " << child;
        }
    }
}

// A descendant that leaves the child's process group is out of the run's
// reach; its endless writing into the captured output does not hold the
// run once the child itself has ended.
TEST(RunAndCapture, ADescendantThatLeftTheGroupDoesNotHoldTheRun) {
    TempDir dir;
    const auto ids = dir / "escaped";
    Command command;
    command.program = "/bin/sh";
    command.args = {"-c",
                    "setsid /bin/sh -c 'echo $$ > \"$1\"; exec yes' sh \"$1\" & "
                    "while [ ! -s \"$1\" ]; do :; done; exit 4",
                    "sh", ids.string()};
    std::error_code error;
    const auto run = run_and_capture(command, error, std::chrono::seconds(60), 16);
    const auto escaped = testing::process_ids_in(ids.string());
    for (const pid_t pid : escaped) ::kill(pid, SIGKILL);
    ASSERT_TRUE(run) << error.message();
    EXPECT_EQ(run->status.exit_code(), 4);
    EXPECT_EQ(escaped.size(), 1u);
}

TEST(RunAndCapture, StopsAWatchedChildOnlyOnceItMakesNoProgress) {
    using namespace std::chrono_literals;
    struct Case {
        std::string what;
        std::string script;
        bool probe_grows;  // the watched measure changes at every look
        bool stopped;
    };
    const std::vector<Case> cases = {
        {"talking for longer than the window", "for i in 1 2 3 4 5 6 7 8; do echo $i; sleep 0.2; done", false, false},
        {"silent while its files grow", "sleep 1.6", true, false},
        {"silent and idle", "echo started; exec sleep 60", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Command command;
        command.program = "/bin/sh";
        command.args = {"-c", c.script};
        std::uint64_t measure = 0;
        ProgressWatch watch;
        watch.idle_limit = 700ms;
        watch.probe_interval = 100ms;
        if (c.probe_grows) watch.probe = [&measure] { return ++measure; };
        std::error_code error;
        const auto run = run_and_capture(command, error, watch);
        if (c.stopped) {
            EXPECT_FALSE(run);
            EXPECT_EQ(error, std::errc::timed_out);
        } else {
            ASSERT_TRUE(run) << error.message();
            EXPECT_TRUE(run->status.success());
        }
    }
}

// A watch made without naming its limit waits minutes, not no time at all:
// a child quiet for a moment is not stopped.
TEST(RunAndCapture, AWatchWithoutANamedLimitLetsAQuietChildFinish) {
    Command command;
    command.program = "/bin/sh";
    command.args = {"-c", "sleep 0.3; echo done"};
    const ProgressWatch watch{};
    std::error_code error;
    const auto run = run_and_capture(command, error, watch);
    ASSERT_TRUE(run) << error.message();
    EXPECT_TRUE(run->status.success());
    EXPECT_EQ(watch.idle_limit, std::chrono::minutes(5));
}

TEST(EnvironmentWithout, KeepsOrderAndDropsOnlyExactNames) {
    ScopedVar a("ORVALIS_ENV_A", "1");
    ScopedVar prefix("ORVALIS_ENV_AB", "2");
    const auto env = environment_without({"ORVALIS_ENV_A"});
    EXPECT_EQ(std::count(env.begin(), env.end(), "ORVALIS_ENV_A=1"), 0);
    EXPECT_EQ(std::count(env.begin(), env.end(), "ORVALIS_ENV_AB=2"), 1);
    EXPECT_EQ(environment_without({}).size(), env.size() + 1);
}

}  // namespace
}  // namespace orvalis::platform::process
