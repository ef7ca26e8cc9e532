// The game's output on its way through the launcher: passed on unchanged,
// its last lines kept (bounded, credentials masked), and the game never held
// up by a launcher stream that does not take it.
#include "commands/launch/game_output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "temp_dir.hpp"

namespace orvalis::commands::launcher {
namespace {

namespace process = platform::process;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;

constexpr auto kDeadline = 30s;

// Runs `script` in /bin/sh with both streams read by a GameOutput.
struct ShellGame {
    ShellGame(const std::string& script, OutputForward forward, std::vector<std::string> secrets = {}) {
        process::Command command;
        command.program = "/bin/sh";
        command.args = {"-c", script};
        command.stdout_mode = process::Stdio::Capture;
        command.stderr_mode = process::Stdio::Capture;
        std::error_code error;
        child = process::spawn(command, error);
        EXPECT_FALSE(error) << error.message();
        output = GameOutput::start(child.release_stdout(), child.release_stderr(), std::move(secrets), forward);
    }
    ~ShellGame() {
        if (child.valid() && !waited) {
            (void)process::send_signal(child.pid(), SIGKILL);
            std::error_code ignored;
            (void)child.wait(ignored);
        }
    }
    // Waits for the streams to end, then for the process.
    bool finish() {
        if (!output->wait_ended(kDeadline)) return false;
        std::error_code error;
        waited = child.wait(error).has_value();
        return waited;
    }

    process::Child child;
    std::shared_ptr<GameOutput> output;
    bool waited = false;
};

struct OpenFile {
    explicit OpenFile(const std::filesystem::path& path)
        : fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {}
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

// The kept lines in the order they were read: lines of one stream keep
// their order, lines of the two streams may interleave either way.
std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(GameOutput, PassesEverythingOnAndKeepsTheLastLines) {
    struct Case {
        std::string what;
        std::string script;
        std::string passed_out;  // what the launcher's standard output receives
        std::string passed_err;
        std::vector<std::string> secrets;
        std::vector<std::string> kept;  // in order when only one stream was written
    };
    const std::string long_line(kKeptLineBytes + 500, 'a');
    std::string thousand_lines;
    std::vector<std::string> last_of_thousand;
    for (int i = 0; i < 1000; ++i) {
        thousand_lines += "line " + std::to_string(i) + "\n";
        if (i > 1000 - static_cast<int>(kKeptOutputLines)) last_of_thousand.push_back("line " + std::to_string(i));
    }
    last_of_thousand.push_back("no line feed");
    const std::vector<Case> cases = {
        {"more lines than are kept, the last unfinished",
         "i=0; while [ $i -lt 1000 ]; do echo \"line $i\"; i=$((i+1)); done; printf 'no line feed'",
         thousand_lines + "no line feed", "", {}, last_of_thousand},
        {"both streams, carriage returns, a credential",
         "printf 'Setting user: Steve\\r\\n'; echo 'token tok-123 in use' >&2; echo last",
         "Setting user: Steve\r\nlast\n", "token tok-123 in use\n", {"tok-123"},
         {"Setting user: Steve", "token [REDACTED] in use", "last"}},
        {"a line longer than is kept", "printf '" + long_line + "\\nshort\\n'", long_line + "\nshort\n", "", {},
         {std::string(kKeptLineBytes, 'a') + "...", "short"}},
        {"nothing at all", "exit 3", "", "", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        OpenFile out(tmp / "stdout"), err(tmp / "stderr");
        ShellGame game(c.script, {out.fd, err.fd}, c.secrets);
        ASSERT_TRUE(game.finish());
        EXPECT_EQ(read_file(tmp / "stdout"), c.passed_out);
        EXPECT_EQ(read_file(tmp / "stderr"), c.passed_err);
        const auto lines = game.output->last_lines();
        if (c.passed_err.empty()) {
            EXPECT_EQ(lines, c.kept);
        } else {
            EXPECT_EQ(sorted(lines), sorted(c.kept));
        }
    }
}

TEST(GameOutput, NeverHoldsUpAGameWhoseOutputTheLauncherCannotPassOn) {
    // The launcher's own output is a pipe nobody reads: it fills after 64 KiB.
    int stuck[2];
    ASSERT_EQ(::pipe2(stuck, O_CLOEXEC), 0);
    ShellGame game("head -c 1048576 /dev/zero | tr '\\0' x; echo; echo done; echo 'and failed' >&2; exit 1",
                   {stuck[1], stuck[1]});
    const bool finished = game.finish();
    ::close(stuck[0]);
    ::close(stuck[1]);
    ASSERT_TRUE(finished) << "the game waited for the launcher";
    const auto lines = game.output->last_lines();
    EXPECT_EQ(sorted(lines), sorted({std::string(kKeptLineBytes, 'x') + "...", "done", "and failed"}));
}

}  // namespace
}  // namespace orvalis::commands::launcher
