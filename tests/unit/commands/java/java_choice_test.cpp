#include "commands/java/java_choice.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "commands/java/java.hpp"
#include "java_fixture.hpp"
#include "launcher_home.hpp"

namespace orvalis::commands::launcher {
namespace {

namespace fs = std::filesystem;
using testing::banner;
using testing::BannerStream;
using testing::install_fake_runtime;
using testing::ScopedEnv;
using testing::ScopedUnset;
using testing::write_fake_java;
using testing::write_file;

constexpr std::string_view kTarget = "orvalis_lib::commands::launcher";

TEST(NeoForgeJava, OnlyTheNewestGameNeedsJava25) {
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"26.1.2", 25}, {"1.21.1", 21}, {"1.21.4", 21}, {"26.1.2 ", 21}, {"26.1", 21}, {"", 21},
    };
    for (const auto& [version, major] : cases) {
        SCOPED_TRACE(version);
        EXPECT_EQ(mods::neoforge_required_java_major(version), major);
    }
}

// Sources with nothing installed and a detection that answers "/detected/java".
class JavaChoice : public testing::LauncherHome {
protected:
    JavaSources sources() {
        JavaSources s;
        s.exists = [this](const std::string& path) { return existing.count(path) > 0; };
        s.bundled_java_8 = [this] { return java8; };
        s.bundled_neoforge_jdk = [this] { return jdk25; };
        s.bundled_neoforge_jdk21 = [this] { return jdk21; };
        s.detect = [this]() -> Result<std::string> {
            ++detections;
            if (!detected) return fail(std::string(kJavaNotFound));
            return *detected;
        };
        s.cache = &cache;
        return s;
    }
    std::size_t info(const std::string& message) { return logged("INFO", kTarget, message); }

    std::set<std::string> existing;
    std::optional<std::string> java8, jdk25, jdk21;
    std::optional<std::string> detected = "/detected/java";
    int detections = 0;
    JavaPathCache cache;
};

TEST_F(JavaChoice, OrderOfTheChoice) {
    struct Case {
        std::string name;
        std::string java_path;
        std::optional<std::string> loader;
        std::string version;
        bool java8, jdk25, jdk21;
        std::optional<std::string> cached;
        std::string expected;
        int detections;
        std::optional<std::string> cache_after;
        std::string log_line;
    };
    const std::vector<Case> cases = {
        {"given path that exists", "/opt/jdk/bin/java", "neoforge", "1.21.1", true, true, true, "/cached",
         "/opt/jdk/bin/java", 0, "/cached", "Using specified Java: /opt/jdk/bin/java"},
        {"given path gone", "/gone/java", std::nullopt, "1.21.1", false, false, false, std::nullopt,
         "/detected/java", 1, std::nullopt, "Fallback auto-detected Java: /detected/java"},
        {"Auto is a path, not the keyword", "Auto", std::nullopt, "1.21.1", false, false, false, "/cached",
         "/detected/java", 1, "/cached", "Fallback auto-detected Java: /detected/java"},
        {"neoforge 1.21.1 with JDK 21", "auto", "neoforge", "1.21.1", true, true, true, "/cached", "/rt/jdk21", 0,
         "/cached", "Using bundled JDK 21 for NeoForge: /rt/jdk21"},
        {"neoforge 1.21.4 without JDK 21", "", "neoforge", "1.21.4", true, true, false, "/cached", "/detected/java", 1,
         "/cached", "Auto-detected Java for NeoForge 1.21.x (fallback): /detected/java"},
        {"neoforge 26.1.2 with JDK 25", "", "neoforge", "26.1.2", false, true, true, std::nullopt, "/rt/jdk25", 0,
         std::nullopt, "Resolving Java path (input: )"},
        {"neoforge 26.1.2 without JDK 25", "auto", "neoforge", "26.1.2", true, false, true, std::nullopt,
         "/detected/java", 1, std::nullopt, "Auto-detected Java for NeoForge (fallback): /detected/java"},
        {"neoforge with a trailing blank", "auto", "neoforge", "26.1.2 ", false, true, true, std::nullopt,
         "/rt/jdk21", 0, std::nullopt, "NeoForge 26.1.2  requires Java 21"},
        {"forge 1.8.9 with Java 8", "auto", "forge", "1.8.9", true, true, true, "/cached", "/rt/java8", 0, "/cached",
         "Using bundled Java 8 for Forge 1.8.9: /rt/java8"},
        {"forge 1.8.9 without Java 8", "auto", "forge", "1.8.9", false, true, true, std::nullopt, "/detected/java", 1,
         std::nullopt, "Auto-detected Java for Forge 1.8.9 (fallback): /detected/java"},
        {"forge 1.12.2 goes through the cache", "auto", "forge", "1.12.2", true, true, true, "/cached", "/cached", 0,
         "/cached", "Using cached Java path: /cached"},
        {"fabric detects and caches", "", "fabric", "1.21.1", true, true, true, std::nullopt, "/detected/java", 1,
         "/detected/java", "Auto-detected Java: /detected/java"},
        {"plain game uses the cache", "auto", std::nullopt, "1.21.1", true, true, true, "/cached", "/cached", 0,
         "/cached", "Using cached Java path: /cached"},
        {"loader names are exact", "auto", "NeoForge", "1.21.1", true, true, true, std::nullopt, "/detected/java", 1,
         "/detected/java", "Auto-detected Java: /detected/java"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        existing = {"/opt/jdk/bin/java"};
        java8 = c.java8 ? std::optional<std::string>("/rt/java8") : std::nullopt;
        jdk25 = c.jdk25 ? std::optional<std::string>("/rt/jdk25") : std::nullopt;
        jdk21 = c.jdk21 ? std::optional<std::string>("/rt/jdk21") : std::nullopt;
        detections = 0;
        JavaPathCache fresh;
        auto s = sources();
        s.cache = &fresh;
        if (c.cached) fresh.store(*c.cached);
        const auto before = logged("INFO", kTarget, c.log_line);

        auto chosen = choose_java(c.java_path, c.loader, c.version, s);
        ASSERT_TRUE(chosen.ok()) << chosen.error();
        EXPECT_EQ(*chosen, c.expected);
        EXPECT_EQ(detections, c.detections);
        EXPECT_EQ(fresh.get(), c.cache_after);
        EXPECT_EQ(logged("INFO", kTarget, c.log_line), before + 1) << c.log_line;
    }
}

TEST_F(JavaChoice, AGoneProfileJavaIsWarnedAbout) {
    auto chosen = choose_java("/gone/java", std::nullopt, "1.21.1", sources());
    ASSERT_TRUE(chosen.ok());
    EXPECT_EQ(logged("WARN", kTarget, "Specified Java path no longer exists: /gone/java — falling back to auto-detection"),
              1u);
    EXPECT_EQ(cache.get(), std::nullopt) << "the fallback never fills the cache";
}

TEST_F(JavaChoice, TheSecondPlainLaunchUsesTheCacheEvenIfJavaWentAway) {
    auto first = choose_java("auto", std::nullopt, "1.21.1", sources());
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(info("Auto-detected Java: /detected/java"), 1u);

    detected.reset();  // Java removed meanwhile
    auto second = choose_java("", "fabric", "1.20.1", sources());
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(*second, "/detected/java");
    EXPECT_EQ(detections, 1);
    EXPECT_EQ(info("Using cached Java path: /detected/java"), 1u);
}

TEST_F(JavaChoice, NothingFoundFailsTheLaunchAndCachesNothing) {
    detected.reset();
    for (auto loader : {std::optional<std::string>(), std::optional<std::string>("neoforge"),
                        std::optional<std::string>("forge")}) {
        auto chosen = choose_java("auto", loader, "1.8.9", sources());
        ASSERT_FALSE(chosen.ok());
        EXPECT_EQ(chosen.error(), kJavaNotFound);
    }
    auto given = choose_java("/gone", std::nullopt, "1.8.9", sources());
    ASSERT_FALSE(given.ok());
    EXPECT_EQ(given.error(), "Java not found. Please install Java 17 or later and ensure it's in your PATH.");
    EXPECT_EQ(cache.get(), std::nullopt);
}

// After a launch refused its Java as too old, only what "auto" remembered
// is dropped, and only when it is the refused Java: a profile's own Java
// path, a loader runtime's fallback detection or a path another launch
// stored meanwhile leave the remembered Java alone.
TEST_F(JavaChoice, ARefusedJavaIsForgottenOnlyForAuto) {
    struct Case {
        std::string name;
        std::string profile_java;
        std::optional<std::string> loader;
        std::string version;
        std::optional<std::string> cached;
        std::optional<std::string> cache_after;
    };
    const std::vector<Case> cases = {
        {"auto, the remembered Java refused", "auto", std::nullopt, "26.1.2", "/cached", std::nullopt},
        {"empty path, a fresh detection refused", "", "fabric", "26.1.2", std::nullopt, std::nullopt},
        {"a Java path of the profile", "/opt/jdk/bin/java", std::nullopt, "26.1.2", "/cached", "/cached"},
        {"\"Auto\" is a path", "Auto", std::nullopt, "26.1.2", "/cached", "/cached"},
        {"NeoForge 26.1.2 falling back to the detection", "auto", "neoforge", "26.1.2", "/cached", "/cached"},
        {"Forge 1.8.9 falling back to the detection", "auto", "forge", "1.8.9", "/cached", "/cached"},
        {"NeoForge 1.21.1 with its JDK 21", "auto", "neoforge", "1.21.1", "/cached", "/cached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        existing = {"/opt/jdk/bin/java"};
        jdk21 = "/rt/jdk21";
        JavaPathCache fresh;
        if (c.cached) fresh.store(*c.cached);
        auto s = sources();
        s.cache = &fresh;
        auto chosen = choose_java(c.profile_java, c.loader, c.version, s);
        ASSERT_TRUE(chosen.ok()) << chosen.error();
        forget_refused_java(c.profile_java, *chosen, fresh);
        EXPECT_EQ(fresh.get(), c.cache_after);
    }
    jdk21.reset();

    // A detection that stored another path meanwhile keeps it.
    JavaPathCache shared;
    shared.store("/stored/by/another/launch");
    forget_refused_java("auto", "/detected/java", shared);
    EXPECT_EQ(shared.get(), std::optional<std::string>("/stored/by/another/launch"));
}

// ---------------------------------------------------------------------------
// The automatic detection on this machine's layout, with fakes on PATH.

class JavaPathDetection : public testing::LauncherHome {
protected:
    JavaPathDetection() : path_("PATH", (root() / "bin").string()), java_home_("JAVA_HOME") {
        fs::create_directories(root() / "bin");
    }
    platform::JavaLocations linux_places() const { return platform::java_locations(platform::linux_row()); }

    ScopedEnv path_;
    ScopedUnset java_home_;
};

TEST_F(JavaPathDetection, TheManagedMainRuntimeComesFirst) {
    write_fake_java(root() / "bin" / "java", banner("21", "OpenJDK Runtime Environment"));
    const auto runtime = install_fake_runtime(java::kJava27, data_dir());
    auto found = get_java_path(linux_places());
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(*found, runtime.string());
    EXPECT_EQ(logged("INFO", kTarget, "Using bundled Java at: " + runtime.string()), 1u);
}

TEST_F(JavaPathDetection, SearchPathJavaIsAnsweredByName) {
    struct Case {
        std::string name;
        BannerStream stream;
        int exit_code;
        std::string text;
        bool found;
    };
    const std::vector<Case> cases = {
        {"banner on stderr", BannerStream::Stderr, 0, banner("17.0.2", "x"), true},
        {"banner with a failure status", BannerStream::Stderr, 1, banner("17.0.2", "x"), true},
        {"banner on stdout only", BannerStream::Stdout, 0, banner("17.0.2", "x"), false},
        {"no version word", BannerStream::Stderr, 0, "Error: no JVM", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_fake_java(root() / "bin" / "java", c.text, c.stream, c.exit_code);
        auto found = get_java_path(linux_places());
        EXPECT_EQ(found.ok(), c.found);
        if (c.found && found.ok()) {
            EXPECT_EQ(*found, "java");
        }
    }
}

TEST_F(JavaPathDetection, JavaHomeIsTheLastResortHere) {
    write_fake_java(root() / "bin" / "java", banner("17", "x"), BannerStream::Stdout);
    const auto home = root() / "jdk-21";
    write_fake_java(home / "bin" / "java", banner("21", "x"));
    ScopedEnv java_home("JAVA_HOME", home.string());
    auto found = get_java_path(linux_places());
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(*found, (home / "bin" / "java").string());

    ScopedEnv missing_home("JAVA_HOME", (root() / "no-such-jdk").string());
    auto none = get_java_path(linux_places());
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), kJavaNotFound);
}

TEST_F(JavaPathDetection, TheMacLocatorNamesTheJavaHome) {
    const auto home = root() / "Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home";
    write_fake_java(home / "bin" / "java", banner("21", "x"));
    const auto locator = root() / "java_home";
    write_fake_java(locator, "  " + home.string() + "  ", BannerStream::Stdout);
    auto places = platform::java_locations(platform::macos_row());
    places.java_home_locator = locator;
    auto found = get_java_path(places);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(*found, home.string() + "/bin/java");

    // A failing locator is passed over.
    write_fake_java(locator, home.string(), BannerStream::Stdout, 2);
    EXPECT_FALSE(get_java_path(places).ok());
}

TEST_F(JavaPathDetection, ChoiceWithTheLaunchersOwnSources) {
    write_fake_java(root() / "bin" / "java", banner("21", "x"));
    const auto jdk21 = install_fake_runtime(java::kNeoForgeJdk21, data_dir());
    JavaPathCache local;
    auto sources = JavaSources::real();
    sources.cache = &local;

    auto neoforge = choose_java("auto", "neoforge", "1.21.1", sources);
    ASSERT_TRUE(neoforge.ok()) << neoforge.error();
    EXPECT_EQ(*neoforge, jdk21.string());

    auto plain = choose_java("auto", std::nullopt, "1.21.1", sources);
    ASSERT_TRUE(plain.ok()) << plain.error();
    EXPECT_EQ(*plain, "java");
    EXPECT_EQ(local.get(), std::optional<std::string>("java"));

    auto given = choose_java(jdk21.string(), std::nullopt, "1.21.1", sources);
    ASSERT_TRUE(given.ok());
    EXPECT_EQ(*given, jdk21.string());
}

TEST_F(JavaPathDetection, GetJavaPathCommandAnswersFromAWorker) {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::pair<bool, OJson>> answer;
    auto ask = [&] {
        answer.reset();
        ASSERT_TRUE(lib::dispatch("get_java_path", Json::object(), nullptr, [&](bool ok, const OJson& value) {
            std::lock_guard lock(mutex);
            answer.emplace(ok, value);
            done.notify_all();
        }));
        std::unique_lock lock(mutex);
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return answer.has_value(); }));
    };

    ask();
    EXPECT_FALSE(answer->first);
    EXPECT_EQ(answer->second, std::string(kJavaNotFound));

    write_fake_java(root() / "bin" / "java", banner("21", "x"));
    ask();
    EXPECT_TRUE(answer->first);
    EXPECT_EQ(answer->second, "java");
}


// What Settings shows for "auto" comes from the same choice the launch makes.
TEST_F(JavaPathDetection, TheAutoJavaShownIsTheOneAPlainLaunchTakes) {
    // The system's Java on PATH is 17; a newer 25 sits in JAVA_HOME, and the
    // detection lists it first.
    write_fake_java(root() / "bin" / "java", banner("17.0.15", "OpenJDK Runtime Environment"));
    const auto home = root() / "jdk-25";
    write_fake_java(home / "bin" / "java", banner("25.0.3", "OpenJDK Runtime Environment"));
    ScopedEnv java_home("JAVA_HOME", home.string());
    auto places = linux_places();
    places.jvm_dirs.clear();  // only the test's two
    const auto listed = settings::detect_java_installations(places);
    ASSERT_EQ(listed.size(), 2u);
    ASSERT_EQ(listed.front().version, "25.0.3");

    JavaPathCache local;
    auto sources = JavaSources::real();
    sources.detect = [this] { return get_java_path(linux_places()); };
    sources.cache = &local;
    const auto logged_before = logged("INFO", kTarget, "Auto-detected Java: java");

    auto shown = describe_auto_java(sources);
    ASSERT_TRUE(shown.ok()) << shown.error();
    EXPECT_EQ(shown->path, "java");
    EXPECT_EQ(shown->version, "17.0.15");
    EXPECT_EQ(shown->major_version, 17u);
    EXPECT_EQ(local.get(), std::nullopt) << "showing the choice remembers nothing";
    EXPECT_EQ(logged("INFO", kTarget, "Auto-detected Java: java"), logged_before) << "nor logs a launch's lines";

    auto launched = choose_java("auto", std::nullopt, "26.1.2", sources);
    ASSERT_TRUE(launched.ok()) << launched.error();
    EXPECT_EQ(*launched, shown->path);

    // Once a launch remembered its Java, that is what "auto" shows, even after
    // the machine's Java changed.
    local.store(home.string() + "/bin/java");
    shown = describe_auto_java(sources);
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown->path, home.string() + "/bin/java");
    EXPECT_EQ(shown->version, "25.0.3");

    // A remembered Java that no longer answers is still the one shown, by path.
    local.store((root() / "gone" / "java").string());
    shown = describe_auto_java(sources);
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown->path, (root() / "gone" / "java").string());
    EXPECT_EQ(shown->version, "");
    EXPECT_EQ(shown->major_version, 0u);

    JavaPathCache empty;
    sources.cache = &empty;
    sources.detect = []() -> Result<std::string> { return fail(std::string(kJavaNotFound)); };
    auto none = describe_auto_java(sources);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), kJavaNotFound);
}

}  // namespace
}  // namespace orvalis::commands::launcher
