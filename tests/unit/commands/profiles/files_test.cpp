#include "commands/profiles/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fixture_server.hpp"
#include "lib/endpoints.hpp"
#include "lib/registry.hpp"
#include "platform/opener.hpp"
#include "temp_dir.hpp"
#include "scoped_env.hpp"

namespace orvalis::commands::files {
namespace {

namespace fs = std::filesystem;
using EnvVar = orvalis::testing::ScopedEnv;
using orvalis::testing::FixtureServer;
using orvalis::testing::read_file;
using orvalis::testing::TempDir;
using orvalis::testing::write_file;


// The page's native dialog: answers a preset choice and records what it was
// asked to show.
class DialogAppHandle final : public AppHandle {
public:
    explicit DialogAppHandle(std::optional<std::string> choice) : choice_(std::move(choice)) {}
    void emit(const std::string&, const OJson&) override {}
    Result<std::optional<std::string>> show_open_dialog(const std::string& title,
                                                        const std::vector<FileFilter>& filters) override {
        title_ = title;
        filters_ = filters;
        return choice_;
    }
    std::string title_;
    std::vector<FileFilter> filters_;

private:
    std::optional<std::string> choice_;
};

// A folder opener that writes its arguments into a FIFO the test reads with
// a deadline, so the test learns exactly what the started program received.
class RecordingOpener {
public:
    explicit RecordingOpener(const fs::path& dir) : fifo_(dir / "opened.fifo"), script_(dir / "opener.sh") {
        if (::mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        fd_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        write_file(script_, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + fifo_.string() + "'\n");
        fs::permissions(script_, fs::perms::owner_all);
        platform::set_folder_opener(script_.string());
    }
    ~RecordingOpener() {
        platform::set_folder_opener(std::nullopt);
        ::close(fd_);
    }
    // The arguments of the next start ("a|b|"), or nothing within 10 s.
    std::optional<std::string> next() {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char buffer[4096];
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
            if (n == 0) {
                // The writer closed. Reopening forgets it, so the next poll
                // waits for the next start instead of reporting the hang-up.
                ::close(fd_);
                fd_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                if (!got.empty()) return got;
            }
        }
    }

private:
    fs::path fifo_;
    fs::path script_;
    int fd_ = -1;
};

class FilesTest : public ::testing::Test {
protected:
    FilesTest()
        : home_("HOME", (tmp_.path() / "home").string()), data_("XDG_DATA_HOME", (tmp_.path() / "data").string()) {
        register_files_commands();
        endpoints::reset();
    }
    ~FilesTest() override {
        endpoints::reset();
        platform::set_folder_opener(std::nullopt);
    }

    fs::path game() const { return tmp_.path() / "home" / ".orvalis"; }

    struct Answer {
        bool ok = false;
        OJson value;
    };
    Answer invoke(std::string_view name, const Json& args, std::shared_ptr<AppHandle> app = nullptr) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        Answer answer;
        lib::dispatch(name, args, std::move(app), [&](bool ok, const OJson& value) {
            std::lock_guard lock(m);
            answer = {ok, value};
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) << name;
        return answer;
    }
    // Picks `path` in the (fake) dialog so read_file_bytes accepts it.
    void choose(const fs::path& path) {
        auto app = std::make_shared<DialogAppHandle>(path.string());
        ASSERT_TRUE(invoke("show_file_dialog", {{"title", "Select a skin"}, {"filters", Json::array()}}, app).ok);
    }
    void allow_fixture(const FixtureServer& server) {
        endpoints::set(kTextureHostsSetting, "127.0.0.1:" + std::to_string(server.port()));
        endpoints::set(kLoopbackHttpSetting, "true");
    }

    TempDir tmp_;
    EnvVar home_;
    EnvVar data_;
};

// --- Texture fetch -----------------------------------------------------------

TEST(TextureUrl, OnlyHttpsAddressesOfListedHostsPass) {
    const TexturePolicy product{{"textures.minecraft.net"}, false};
    const TexturePolicy loopback{{"127.0.0.1:5000"}, true};
    const TexturePolicy loopback_without_http{{"127.0.0.1:5000"}, false};
    struct Case {
        const TexturePolicy* policy;
        std::string url;
        bool allowed;
        std::string fetched = {};  // the address asked, when not `url` itself
    };
    const Case cases[] = {
        {&product, "https://textures.minecraft.net/texture/3b60a1f6d562f52aaebbf1434f1de147933a3affe0e764fa49ea057536623cd3", true},
        {&product, "https://TEXTURES.minecraft.net/texture/abc", true},
        {&product, "https://textures.minecraft.net:443/texture/abc", true},
        {&product, "https://textures.minecraft.net:8443/texture/abc", false},
        // The profile service's own form: asked over https.
        {&product, "http://textures.minecraft.net/texture/abc", true, "https://textures.minecraft.net/texture/abc"},
        {&product, "http://TEXTURES.minecraft.net/texture/abc?x=1", true,
         "https://TEXTURES.minecraft.net/texture/abc?x=1"},
        {&product, "http://textures.minecraft.net:80/texture/abc", true, "https://textures.minecraft.net/texture/abc"},
        {&product, "http://textures.minecraft.net:8080/texture/abc", false},
        {&product, "http://example.com/texture/abc", false},
        {&product, "http://textures.minecraft.net.example.com/texture/abc", false},
        {&product, "http://127.0.0.1/a", false},
        {&product, "https://textures.minecraft.net.example.com/texture/abc", false},
        {&product, "https://example.com/textures.minecraft.net", false},
        {&product, "https://textures.minecraft.net@example.com/texture/abc", false},
        {&product, "https://user:pw@textures.minecraft.net/texture/abc", false},
        {&product, "ftp://textures.minecraft.net/texture/abc", false},
        {&product, "file:///etc/passwd", false},
        {&product, "textures.minecraft.net/texture/abc", false},
        {&product, "", false},
        {&product, "https://127.0.0.1:5000/a", false},
        {&loopback, "http://127.0.0.1:5000/skin.png", true},
        {&loopback, "http://127.0.0.1:5001/skin.png", false},
        {&loopback, "http://127.0.0.1/skin.png", false},
        {&loopback, "http://localhost:5000/skin.png", false},
        {&loopback_without_http, "http://127.0.0.1:5000/skin.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto checked = check_texture_url(c.url, *c.policy);
        EXPECT_EQ(checked.ok(), c.allowed);
        if (checked.ok() && !c.fetched.empty()) {
            EXPECT_EQ(checked.value(), c.fetched);
        }
        if (!c.allowed && !checked.ok()) {
            EXPECT_EQ(checked.error(),
                      "URL not allowed: " + c.url + " (only https addresses of the texture host are fetched)");
        }
    }
}

TEST_F(FilesTest, DefaultPolicyIsTheTextureHostOverHttpsOnly) {
    TexturePolicy policy = texture_policy();
    EXPECT_EQ(policy.hosts, std::vector<std::string>{"textures.minecraft.net"});
    EXPECT_FALSE(policy.allow_loopback_http);

    FixtureServer server;
    server.serve_file("/skin.png", "png");
    Answer a = invoke("fetch_remote_bytes", {{"url", server.url("/skin.png")}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(server.request_count(), 0u) << "a refused URL is never asked";
}

TEST_F(FilesTest, FetchAnswersTheBodyBytesAndSendsNoUserAgent) {
    FixtureServer server;
    const std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);
    server.serve_file("/texture/skin", png, "image/png");
    allow_fixture(server);

    Answer a = invoke("fetch_remote_bytes", {{"url", server.url("/texture/skin")}});
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_EQ(a.value, OJson::array({137, 80, 78, 71, 13, 10, 26, 10, 0, 255}));
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_FALSE(server.requests()[0].header("user-agent").has_value());
}

TEST_F(FilesTest, FetchFailuresNameTheirStep) {
    FixtureServer server;
    server.serve_file("/big", std::string(kMaxRemoteBytes + 1, 'x'));
    server.route("GET", "/moved", [&](const testing::RecordedRequest&) {
        testing::Reply r;
        r.status = 302;
        r.headers = {{"Location", server.url("/elsewhere")}};
        return r;
    });
    server.serve_file("/gone", "");
    server.set_fault("/gone", testing::Fault{.status = 404});
    server.serve_file("/odd", "");
    server.set_fault("/odd", testing::Fault{.status = 599});
    server.serve_file("/dropped", std::string(1000, 'x'));
    server.set_fault("/dropped", testing::Fault{.drop_after = 10});
    allow_fixture(server);

    EXPECT_EQ(invoke("fetch_remote_bytes", {{"url", server.url("/gone")}}).value, "HTTP 404 Not Found");
    EXPECT_EQ(invoke("fetch_remote_bytes", {{"url", server.url("/odd")}}).value, "HTTP 599 <unknown status code>");
    EXPECT_EQ(invoke("fetch_remote_bytes", {{"url", server.url("/moved")}}).value, "HTTP 302 Found");
    EXPECT_EQ(server.request_count("/elsewhere"), 0u) << "redirects are not followed";
    EXPECT_EQ(invoke("fetch_remote_bytes", {{"url", server.url("/big")}}).value,
              "Failed to read response bytes: the response is larger than 16 MiB");
    std::string dropped = invoke("fetch_remote_bytes", {{"url", server.url("/dropped")}}).value;
    EXPECT_TRUE(dropped.starts_with("Failed to read response bytes: ")) << dropped;

    const int closed = testing::closed_port();
    endpoints::set(kTextureHostsSetting, "127.0.0.1:" + std::to_string(closed));
    std::string refused =
        invoke("fetch_remote_bytes", {{"url", "http://127.0.0.1:" + std::to_string(closed) + "/skin"}}).value;
    EXPECT_TRUE(refused.starts_with("Request failed: ")) << refused;
}

// --- Picked files ------------------------------------------------------------

TEST_F(FilesTest, DialogPassesTitleAndFiltersAndCancelAnswersNull) {
    auto app = std::make_shared<DialogAppHandle>(std::nullopt);
    Answer a = invoke("show_file_dialog",
                      {{"title", "Select a skin"},
                       {"filters", Json::array({{{"name", "PNG Image"}, {"extensions", {"png"}}},
                                                {{"name", "All"}, {"extensions", {"png", "jpg"}}}})}},
                      app);
    ASSERT_TRUE(a.ok);
    EXPECT_TRUE(a.value.is_null());
    EXPECT_EQ(app->title_, "Select a skin");
    ASSERT_EQ(app->filters_.size(), 2u);
    EXPECT_EQ(app->filters_[0].name, "PNG Image");
    EXPECT_EQ(app->filters_[0].extensions, std::vector<std::string>{"png"});
    EXPECT_EQ(app->filters_[1].extensions, (std::vector<std::string>{"png", "jpg"}));
}

TEST_F(FilesTest, ReadAnswersTheBytesOfAChosenFile) {
    const fs::path skin = tmp_.path() / "skin.png";
    write_file(skin, std::string("\x00\x01\xfe\xff", 4));
    const fs::path empty = tmp_.path() / "empty.png";
    write_file(empty, "");
    choose(skin);
    choose(empty);
    Answer a = invoke("read_file_bytes", {{"path", skin.string()}});
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_EQ(a.value, OJson::array({0, 1, 254, 255}));
    EXPECT_EQ(invoke("read_file_bytes", {{"path", empty.string()}}).value, OJson::array());
}

TEST_F(FilesTest, ReadRefusesEverythingElse) {
    const fs::path secret = tmp_.path() / "secret.txt";
    write_file(secret, "secret");
    const fs::path folder = tmp_.path() / "folder";
    fs::create_directories(folder);
    const fs::path gone = tmp_.path() / "gone.png";
    write_file(gone, "x");
    const fs::path big = tmp_.path() / "big.png";
    write_file(big, "");
    fs::resize_file(big, kMaxReadBytes + 1);
    const fs::path fifo = tmp_.path() / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& p : {folder, gone, big, fifo}) choose(p);
    fs::remove(gone);

    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {secret.string(), "Failed to read file: only a file chosen in the file dialog can be read"},
        {"/etc/passwd", "Failed to read file: only a file chosen in the file dialog can be read"},
        {(tmp_.path() / "." / "skin.png").string(), "Failed to read file: only a file chosen in the file dialog can be read"},
        {folder.string(), "Failed to read file: Is a directory (os error 21)"},
        {gone.string(), "File does not exist"},
        {big.string(), "Failed to read file: the file is larger than 16 MiB"},
        {fifo.string(), "Failed to read file: not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Answer a = invoke("read_file_bytes", {{"path", c.path}});
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, c.message);
    }
}

// --- Folders -----------------------------------------------------------------

TEST_F(FilesTest, OpenFolderCreatesAMissingFolderAndStartsTheOpenerOnIt) {
    RecordingOpener opener(tmp_.path());
    const fs::path folder = tmp_.path() / "new" / "nested folder";
    Answer a = invoke("open_folder", {{"path", folder.string()}});
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_TRUE(a.value.is_null());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(opener.next(), folder.string() + "|");

    // An existing folder given in a roundabout way is opened by its canonical path.
    ASSERT_TRUE(invoke("open_folder", {{"path", (tmp_.path() / "new" / ".." / "new").string()}}).ok);
    EXPECT_EQ(opener.next(), (tmp_.path() / "new").string() + "|");
}

TEST_F(FilesTest, OpenFolderRefusesFilesAndRelativePathsBeforeStartingAnything) {
    // With no opener to start, any start attempt would answer "No such file".
    platform::set_folder_opener((tmp_.path() / "no-such-opener").string());
    const fs::path file = tmp_.path() / "file.txt";
    write_file(file, "x");
    EXPECT_EQ(invoke("open_folder", {{"path", file.string()}}).value,
              "Failed to open folder: \"" + file.string() + "\" is not a directory");
    EXPECT_EQ(invoke("open_folder", {{"path", "relative/dir"}}).value,
              "Failed to open folder: \"relative/dir\" is not an absolute path");
    EXPECT_FALSE(fs::exists("relative"));
    EXPECT_EQ(invoke("open_folder", {{"path", (file / "sub").string()}}).value,
              "Failed to create directory: Not a directory (os error 20)");
    EXPECT_EQ(invoke("open_folder", {{"path", tmp_.path().string()}}).value,
              "Failed to open folder: No such file or directory (os error 2)");
}

TEST_F(FilesTest, GameLogsFolderIsTheProfilesWhenItHasOneElseTheGameDirectorys) {
    RecordingOpener opener(tmp_.path());
    ASSERT_TRUE(invoke("open_game_logs_folder", {{"profileId", nullptr}}).ok);
    EXPECT_EQ(opener.next(), (game() / "logs").string() + "|");
    EXPECT_TRUE(fs::is_directory(game() / "logs"));

    ASSERT_TRUE(invoke("open_game_logs_folder", {{"profileId", "NoLogs"}}).ok);
    EXPECT_EQ(opener.next(), (game() / "logs").string() + "|");
    EXPECT_FALSE(fs::exists(game() / "profiles" / "NoLogs"));

    fs::create_directories(game() / "profiles" / "Main" / "logs");
    ASSERT_TRUE(invoke("open_game_logs_folder", {{"profileId", "Main"}}).ok);
    EXPECT_EQ(opener.next(), (game() / "profiles" / "Main" / "logs").string() + "|");

    EXPECT_EQ(invoke("open_game_logs_folder", {{"profileId", "../.."}}).value, "Invalid profile id: ../..");
}

}  // namespace
}  // namespace orvalis::commands::files
