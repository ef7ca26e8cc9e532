#include "commands/java/java.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/java/java_detection.hpp"
#include "commands/java/java_probe.hpp"
#include "fixed_clock.hpp"
#include "java_fixture.hpp"
#include "launcher_home.hpp"

namespace orvalis::commands::java {
namespace {

namespace fs = std::filesystem;
using settings::JavaInstallation;
using testing::banner;
using testing::BannerStream;
using testing::install_fake_runtime;
using testing::read_file;
using testing::ScopedEnv;
using testing::ScopedJavaLocations;
using testing::ScopedUnset;
using testing::write_fake_java;
using testing::write_file;

constexpr std::string_view kTarget = "orvalis_lib::commands::java";

// ---------------------------------------------------------------------------
// Managed runtimes

TEST(ManagedRuntimeLayout, ExecutablePathFollowsThePlatformRow) {
    struct Case {
        const ManagedRuntime* runtime;
        const platform::PlatformRow* row;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {&kJava27, &platform::macos_row(), "/r/java/jdk-27+9-jre/Contents/Home/bin/java"},
        {&kJava8, &platform::macos_row(), "/r/java/jdk8u492-b09-jre/Contents/Home/bin/java"},
        {&kNeoForgeJdk25, &platform::macos_row(), "/r/java/jdk-25.0.3+9/Contents/Home/bin/java"},
        {&kNeoForgeJdk21, &platform::macos_row(), "/r/java/jdk-21.0.11+10/Contents/Home/bin/java"},
        {&kJava27, &platform::linux_row(), "/r/java/jdk-27+9-jre/bin/java"},
        {&kJava8, &platform::linux_row(), "/r/java/jdk8u492-b09-jre/bin/java"},
        {&kNeoForgeJdk25, &platform::linux_row(), "/r/java/jdk-25.0.3+9/bin/java"},
        {&kNeoForgeJdk21, &platform::linux_row(), "/r/java/jdk-21.0.11+10/bin/java"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(executable_in(*c.runtime, "/r/java", *c.row), fs::path(c.expected));
    }
    // The named helpers use this system's row.
    EXPECT_EQ(get_java_8_executable_in("/d"), executable_in(kJava8, "/d", platform::current()));
    EXPECT_EQ(get_neoforge_jdk21_executable_in("/d"), executable_in(kNeoForgeJdk21, "/d", platform::current()));
}

class ManagedRuntimes : public testing::LauncherHome {};

TEST_F(ManagedRuntimes, NothingInstalledReportsTheFixedBuilds) {
    struct Case {
        std::string check;
        std::string path_command;
        std::string version;
        int major;
    };
    const std::vector<Case> cases = {
        {"check_bundled_java", "get_bundled_java_path", "27+9-ea", 27},
        {"check_bundled_java_8", "get_bundled_java_8_path", "8u492-b09", 8},
        {"check_bundled_neoforge_jdk", "get_bundled_neoforge_jdk_path", "25.0.3+9", 25},
        {"check_bundled_neoforge_jdk21", "get_bundled_neoforge_jdk21_path", "21.0.11+10", 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.check);
        auto status = call(c.check);
        ASSERT_TRUE(status.ok) << status.value;
        EXPECT_EQ(status.value.dump(), R"({"installed":false,"path":null,"version":")" + c.version +
                                           R"(","majorVersion":)" + std::to_string(c.major) + "}");
        auto path = call(c.path_command);
        ASSERT_TRUE(path.ok);
        EXPECT_TRUE(path.value.is_null());
    }
    EXPECT_EQ(get_orvalis_dir(), data_dir());
    EXPECT_FALSE(fs::exists(data_dir())) << "the queries create nothing";
}

TEST_F(ManagedRuntimes, InstalledRuntimesAreFoundWhereTheyLive) {
    const auto java8 = install_fake_runtime(kJava8, data_dir());
    const auto jdk21 = install_fake_runtime(kNeoForgeJdk21, data_dir());
    EXPECT_EQ(java8, data_dir() / "java8" / "jdk8u492-b09-jre" / platform::current().java_in_runtime);

    auto status = call("check_bundled_java_8");
    ASSERT_TRUE(status.ok);
    EXPECT_EQ(status.value.dump(), R"({"installed":true,"path":")" + java8.string() +
                                       R"(","version":"8u492-b09","majorVersion":8})");
    EXPECT_EQ(call("get_bundled_java_8_path").value, java8.string());
    EXPECT_EQ(call("get_bundled_neoforge_jdk21_path").value, jdk21.string());
    EXPECT_EQ(get_bundled_neoforge_jdk21_path(), std::optional<std::string>(jdk21.string()));
    // The others stay missing.
    EXPECT_TRUE(call("get_bundled_java_path").value.is_null());
    EXPECT_EQ(check_bundled_neoforge_jdk().installed, false);
    EXPECT_EQ(get_bundled_neoforge_jdk_executable(), executable_in(kNeoForgeJdk25, data_dir() / "java_jdk"));
}

TEST_F(ManagedRuntimes, ADanglingLinkIsNotAnInstalledRuntime) {
    const auto java = get_bundled_java_executable();
    fs::create_directories(java.parent_path());
    fs::create_symlink(root() / "nowhere" / "java", java);
    EXPECT_FALSE(check_bundled_java().installed);
    EXPECT_EQ(get_bundled_java_path(), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(java)) << "a query never removes anything but the former runtime";
}

TEST_F(ManagedRuntimes, TheFormerJava21RuntimeIsRemovedOnce) {
    const auto former = data_dir() / "java" / std::string(kFormerJava21Folder);
    write_file(former / "bin" / "java", "old");
    write_file(data_dir() / "java8" / "keep", "untouched");

    auto first = call("check_bundled_java");
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.value["installed"], false);
    EXPECT_FALSE(fs::exists(data_dir() / "java"));
    EXPECT_EQ(read_file(data_dir() / "java8" / "keep"), "untouched");

    call("check_bundled_java");
    EXPECT_EQ(logged("INFO", kTarget, "Migrating from Java 21 to 27: removing old bundled Java"), 1u);
}

TEST_F(ManagedRuntimes, TheCurrentMainRuntimeSurvivesTheCheck) {
    const auto java = install_fake_runtime(kJava27, data_dir());
    auto status = check_bundled_java();
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(status.path, std::optional<std::string>(java.string()));
    EXPECT_EQ(logged("INFO", kTarget, "Migrating from Java 21 to 27: removing old bundled Java"), 0u);
}

// ---------------------------------------------------------------------------
// Reading a "-version" banner

TEST(JavaBanner, MajorVersionTable) {
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"1.8.0_202", 8}, {"1.8.0_392", 8}, {"17.0.15", 17}, {"17.0.2", 17}, {"21", 21},
        {"25.0.1", 25},   {"17-ea", 0},     {"1", 1},        {"1.", 0},      {"+17.0", 17},
        {"", 0},          {"abc", 0},       {"99999999999.0", 0},
    };
    for (const auto& [version, major] : cases) {
        SCOPED_TRACE(version);
        EXPECT_EQ(settings::parse_major_version(version), major);
    }
}

TEST(JavaBanner, VersionVendorAndDisplayName) {
    struct Case {
        std::string path;
        std::string text;
        std::optional<JavaInstallation> expected;
    };
    const std::vector<Case> cases = {
        {"/jvm/8/bin/java",
         "java version \"1.8.0_202\"\nJava(TM) SE Runtime Environment (build 1.8.0_202-b08)\n",
         JavaInstallation{"/jvm/8/bin/java", "1.8.0_202", 8, "Java", "Java 1.8.0_202"}},
        {"java", banner("17.0.15", "OpenJDK Runtime Environment Temurin-17.0.15+6 (build 17.0.15+6)"),
         JavaInstallation{"java", "17.0.15", 17, "OpenJDK", "OpenJDK 17.0.15 (System)"}},
        {"/z", "openjdk version \"21\" 2023-09-19\r\nOpenJDK Runtime Environment Zulu21.28+85-CA (build 21+35)\r\n",
         JavaInstallation{"/z", "21", 21, "OpenJDK", "OpenJDK 21"}},
        {"/z", "openjdk version \"21.0.2\"\r\nRuntime Environment Zulu21 (build 21.0.2)",
         JavaInstallation{"/z", "21.0.2", 21, "Azul Zulu", "Azul Zulu 21.0.2"}},
        {"/o", "java version \"21.0.1\" 2023-10-17 LTS\nJava(TM) SE Runtime Environment Oracle (build 21.0.1)",
         JavaInstallation{"/o", "21.0.1", 21, "Oracle", "Oracle 21.0.1"}},
        {"/g", "java version \"21.0.1\"\nJava(TM) SE Runtime Environment Oracle GraalVM 21.0.1",
         JavaInstallation{"/g", "21.0.1", 21, "Oracle", "Oracle 21.0.1"}},
        {"/g", "java version \"21.0.1\"\nGraalVM Runtime Environment (build 21.0.1)",
         JavaInstallation{"/g", "21.0.1", 21, "GraalVM", "GraalVM 21.0.1"}},
        {"/m", "openjdk version \"17.0.9\"\nRuntime Environment Microsoft-8 (build 17.0.9)",
         JavaInstallation{"/m", "17.0.9", 17, "Microsoft", "Microsoft 17.0.9"}},
        {"/c", "openjdk version \"17.0.9\"\nRuntime Environment Corretto-17.0.9.8.1",
         JavaInstallation{"/c", "17.0.9", 17, "Amazon Corretto", "Amazon Corretto 17.0.9"}},
        {"java", "openjdk version \"17-ea\"", JavaInstallation{"java", "17-ea", 0, "Java", "Java 17-ea (System)"}},
        {"/x", "no quoted text in here, version or not", std::nullopt},
        {"/x", "openjdk version \"17.0.2\n", std::nullopt},
        {"/x", "Error: could not find libjava.so", std::nullopt},
        {"/x", "", std::nullopt},
        // The banner may follow the notices of the Java option variables
        // the player's environment sets, and whatever else the JVM writes
        // first: a VM warning, its own log lines.
        {"/x", "Picked up _JAVA_OPTIONS: -Xmx1g\nopenjdk version \"17.0.2\"",
         JavaInstallation{"/x", "17.0.2", 17, "Java", "Java 17.0.2"}},
        {"java",
         "NOTE: Picked up JDK_JAVA_OPTIONS: -Xmx1g\nPicked up JAVA_TOOL_OPTIONS: -Xlog:all\r\n"
         "Picked up _JAVA_OPTIONS: -Xms8m\nopenjdk version \"17.0.15\" 2025-04-15\nOpenJDK Runtime Environment",
         JavaInstallation{"java", "17.0.15", 17, "OpenJDK", "OpenJDK 17.0.15 (System)"}},
        {"/x", "Picked up JAVA_TOOL_OPTIONS: -Dname=\"a\"", std::nullopt},
        {"/x", "Picked up JAVA_TOOL_OPTIONS: -Dx=\"openjdk version \"17\"\"", std::nullopt},
        {"/x", "Picked up FOO: x\nopenjdk version \"17.0.2\"", JavaInstallation{"/x", "17.0.2", 17, "Java", "Java 17.0.2"}},
        {"java",
         "Picked up JAVA_TOOL_OPTIONS: -Xlog:all\n"
         "OpenJDK 64-Bit Server VM warning: class load cause logging will not produce output without "
         "LogClassLoadingCauseFor\n"
         "openjdk version \"25\" 2025-09-16 LTS\n"
         "[0.052s][info][gc,init] Heap Region Size: 1M\n"
         "OpenJDK Runtime Environment Temurin-25+36 (build 25+36-LTS)\n",
         JavaInstallation{"java", "25", 25, "OpenJDK", "OpenJDK 25 (System)"}},
        {"/x", "[0.003s][info][os] Use of version \"2\" of the page size table\nopenjdk version \"21.0.2\"",
         JavaInstallation{"/x", "21.0.2", 21, "Java", "Java 21.0.2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(settings::parse_java_version_output(c.path, c.text), c.expected);
    }
}

// A Java started with JAVA_TOOL_OPTIONS=-Xlog:all:stderr writes tens of
// kilobytes of log lines on standard error before its banner: more than a
// probe keeps, all of it looked through.
TEST(JavaBanner, FoundAfterMoreLogLinesThanAProbeKeeps) {
    testing::TempDir tmp;
    std::string logs = "Picked up JAVA_TOOL_OPTIONS: -Xlog:all:stderr\n";
    for (int i = 0; logs.size() < 80 * 1024; ++i) {
        logs += "[0." + std::to_string(1000 + i) + "s][debug][class,load] java.lang.Object source: jrt:/java.base\n";
    }
    ASSERT_GT(logs.size(), java::kProbeKeptOutput);
    const auto java = tmp / "bin" / "java";
    write_fake_java(java, logs + banner("17.0.15", "OpenJDK Runtime Environment Temurin-17.0.15+6"));
    EXPECT_EQ(settings::get_java_info(java.string()),
              (JavaInstallation{java.string(), "17.0.15", 17, "OpenJDK", "OpenJDK 17.0.15"}));

    // Log lines after the banner, however many, change nothing.
    const auto chatty = tmp / "chatty" / "java";
    write_fake_java(chatty, banner("21.0.3", "OpenJDK Runtime Environment Temurin-21.0.3+9") + "\n" + logs);
    EXPECT_EQ(settings::get_java_info(chatty.string()),
              (JavaInstallation{chatty.string(), "21.0.3", 21, "OpenJDK", "OpenJDK 21.0.3"}));
}

TEST(JavaBanner, InstallationJsonKeepsItsKeyOrder) {
    JavaInstallation installation{"java", "17.0.15", 17, "OpenJDK", "OpenJDK 17.0.15 (System)"};
    EXPECT_EQ(settings::to_json(installation).dump(),
              R"j({"path":"java","version":"17.0.15","majorVersion":17,"vendor":"OpenJDK",)j"
              R"j("displayName":"OpenJDK 17.0.15 (System)"})j");
}

// ---------------------------------------------------------------------------
// Required Java of a game version

TEST(RequiredJava, VersionTable) {
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"1.8.9", 8},      {"1.12.2", 8},       {"1.16.5", 8},   {"1.17", 16},   {"1.17.1", 16},
        {"1.18.2", 17},    {"1.19.4", 17},      {"1.20", 17},    {"1.20.4", 17}, {"1.20.5", 21},
        {"1.20.6", 21},    {"1.20.5-pre1", 21}, {"1.21", 21},    {"1.21.1", 21}, {"1.21.11", 21},
        {"26.1.2", 25},    {"26.1", 25},        {"25.1", 21},    {"2.0", 21},    {"24w14a", 8},
        {"1.x.5", 8},      {"", 8},             {"1", 8},        {"1.20-rc1", 17},
    };
    for (const auto& [version, major] : cases) {
        SCOPED_TRACE(version);
        EXPECT_EQ(settings::get_required_java_version(version), major);
    }
}

TEST_F(ManagedRuntimes, RequiredJavaCommandAnswersANumber) {
    auto answer = call("get_required_java_version", {{"minecraftVersion", "26.1.2"}});
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, 25);
}

// ---------------------------------------------------------------------------
// Running probes

TEST(JavaProbe, CapturesBothOutputsAndTheExitCode) {
    testing::TempDir tmp;
    const auto script = tmp / "both";
    write_file(script, "#!/bin/sh\nprintf out\nprintf err >&2\nexit 3\n");
    ::chmod(script.c_str(), 0755);
    auto run = run_program(script.string(), {});
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->stdout_text, "out");
    EXPECT_EQ(run->stderr_text, "err");
    EXPECT_EQ(run->exit_code, std::optional<int>(3));
    EXPECT_FALSE(run->success());

    EXPECT_FALSE(run_program((tmp / "absent").string(), {}).has_value());
}

TEST(JavaProbe, BareNamesAreLookedUpOnPath) {
    testing::TempDir tmp;
    write_file(tmp / "first" / "java", "not executable");
    write_fake_java(tmp / "second" / "java", "second");
    ScopedEnv path("PATH", (tmp / "empty").string() + "::" + (tmp / "first").string() + ":" +
                               (tmp / "second").string());
    EXPECT_EQ(find_in_path("java"), std::optional<fs::path>(tmp / "second" / "java"));
    EXPECT_EQ(find_in_path("javac"), std::nullopt);
    EXPECT_EQ(find_in_path("second/java"), std::nullopt);
    auto run = run_program("java", {"-version"});
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->stderr_text, "second\n");

    ScopedUnset no_path("PATH");
    EXPECT_FALSE(run_program("java", {"-version"}).has_value());
}

TEST(JavaProbe, AProbeThatNeverEndsIsKilledAtItsLimit) {
    testing::TempDir tmp;
    const auto script = tmp / "hangs";
    write_file(script, "#!/bin/sh\nprintf started >&2\nexec /bin/sleep 600\n");
    ::chmod(script.c_str(), 0755);
    EXPECT_FALSE(run_program(script.string(), {"-version"}, std::chrono::milliseconds(200)).has_value());
}

// ---------------------------------------------------------------------------
// Detection

class JavaDetection : public testing::LauncherHome {
protected:
    JavaDetection() : path_("PATH", (root() / "bin").string()), java_home_("JAVA_HOME") {
        fs::create_directories(root() / "bin");
    }
    fs::path jvms() const { return root() / "JavaVirtualMachines"; }
    // The macOS places, rooted in the test's directory.
    platform::JavaLocations mac_shaped() const {
        auto places = platform::java_locations(platform::macos_row());
        places.jvm_dirs = {jvms()};
        return places;
    }
    void add_mac_jdk(const std::string& name, const std::string& text) {
        write_fake_java(jvms() / name / "Contents/Home/bin/java", text);
    }

    ScopedEnv path_;
    ScopedUnset java_home_;
};

TEST(JavaLocationRows, EachSystemSearchesItsOwnPlaces) {
    const auto& mac = platform::java_locations(platform::macos_row());
    EXPECT_EQ(mac.jvm_dirs, std::vector<fs::path>{"/Library/Java/JavaVirtualMachines"});
    EXPECT_EQ(mac.java_in_jvm_entry, "Contents/Home/bin/java");
    EXPECT_EQ(mac.java_home_locator, std::optional<fs::path>("/usr/libexec/java_home"));
    EXPECT_EQ(mac.java_home_variable, std::nullopt);

    const auto& linux_places = platform::java_locations(platform::linux_row());
    EXPECT_EQ(linux_places.jvm_dirs, std::vector<fs::path>{"/usr/lib/jvm"});
    EXPECT_EQ(linux_places.java_in_jvm_entry, "bin/java");
    EXPECT_TRUE(linux_places.skip_linked_entries);
    EXPECT_EQ(linux_places.java_home_variable, std::optional<std::string>("JAVA_HOME"));
    EXPECT_EQ(linux_places.java_home_locator, std::nullopt);
}

TEST_F(JavaDetection, ListsPathJavaAndJvmDirectoryByMajorVersion) {
    write_fake_java(root() / "bin" / "java", banner("21.0.3", "OpenJDK Runtime Environment Temurin-21.0.3+9"));
    add_mac_jdk("jdk8.jdk", "java version \"1.8.0_392\"\nJava(TM) SE Runtime Environment (build 1.8.0_392)");
    add_mac_jdk("temurin-17.jdk", banner("17.0.15", "OpenJDK Runtime Environment Temurin-17.0.15+6"));
    add_mac_jdk("zulu-21.jdk", "openjdk version \"21.0.1\"\nOpenJDK Runtime Environment Zulu21.30+15-CA");
    write_fake_java(jvms() / "stdout-only.jdk/Contents/Home/bin/java", banner("22", "x"), BannerStream::Stdout);
    write_fake_java(jvms() / "unquoted.jdk/Contents/Home/bin/java", "openjdk version 22");
    fs::create_directories(jvms() / "empty.jdk");

    auto found = settings::detect_java_installations(mac_shaped());
    std::vector<std::string> paths;
    for (const auto& j : found) paths.push_back(j.path);
    const auto in_jvms = [&](const std::string& name) { return (jvms() / name / "Contents/Home/bin/java").string(); };
    // Equal majors keep the order of discovery: PATH first.
    EXPECT_EQ(paths, (std::vector<std::string>{"java", in_jvms("zulu-21.jdk"), in_jvms("temurin-17.jdk"),
                                               in_jvms("jdk8.jdk")}));
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].display_name, "OpenJDK 21.0.3 (System)");
    EXPECT_EQ(found[1].vendor, "OpenJDK");  // "openjdk" is tested before "zulu"
    EXPECT_EQ(found[3], (JavaInstallation{in_jvms("jdk8.jdk"), "1.8.0_392", 8, "Java", "Java 1.8.0_392"}));
}

TEST_F(JavaDetection, AnOldJavaFoundFirstEndsUpLast) {
    write_fake_java(root() / "bin" / "java", "java version \"1.8.0_202\"\nJava(TM) SE Runtime Environment");
    add_mac_jdk("a.jdk", banner("21", "OpenJDK Runtime Environment"));
    auto found = settings::detect_java_installations(mac_shaped());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].major_version, 21u);
    EXPECT_EQ(found[1].path, "java");
}

TEST_F(JavaDetection, EachPathIsProbedOnceAndLinkedEntriesAreSkippedWhereTheRowSaysSo) {
    const auto calls = root() / "calls.log";
    const auto jdk = root() / "jvm" / "java-17-openjdk-amd64";
    write_fake_java(jdk / "bin" / "java", banner("17.0.21", "OpenJDK Runtime Environment"), BannerStream::Stderr, 0,
                    calls);
    fs::create_directory_symlink(jdk, root() / "jvm" / "java-1.17.0-openjdk-amd64");
    ScopedEnv java_home("JAVA_HOME", jdk.string());

    auto places = platform::java_locations(platform::linux_row());
    places.jvm_dirs = {root() / "jvm"};
    auto found = settings::detect_java_installations(places);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, (jdk / "bin" / "java").string());
    // JAVA_HOME named the same path text as the directory entry: one probe.
    EXPECT_EQ(read_file(calls), "probed\n");

    places.skip_linked_entries = false;
    found = settings::detect_java_installations(places);
    ASSERT_EQ(found.size(), 1u) << "the linked entry reaches the same Java: listed once";
    EXPECT_EQ(found[0].path, (jdk / "bin" / "java").string());
}

TEST_F(JavaDetection, TheSearchPathsLinkToAJvmDirectoryJavaIsListedOnce) {
    const auto jdk17 = root() / "jvm" / "java-17-openjdk-amd64";
    const auto jdk21 = root() / "jvm" / "java-21-openjdk-amd64";
    write_fake_java(jdk17 / "bin" / "java", banner("17.0.21", "OpenJDK Runtime Environment"));
    write_fake_java(jdk21 / "bin" / "java", banner("21.0.5", "OpenJDK Runtime Environment"));
    fs::create_symlink(jdk17 / "bin" / "java", root() / "bin" / "java");
    auto places = platform::java_locations(platform::linux_row());
    places.jvm_dirs = {root() / "jvm"};
    std::vector<std::string> paths;
    for (const auto& j : settings::detect_java_installations(places)) paths.push_back(j.path);
    EXPECT_EQ(paths, (std::vector<std::string>{(jdk21 / "bin" / "java").string(), "java"}));
}

TEST_F(JavaDetection, InstallationsAreProbedAtTheSameTime) {
    // Each of the two Javas waits until the other one has started: probed one
    // after the other, the first would wait in vain and count as broken.
    const auto meet = root() / "meet";
    ASSERT_EQ(::mkfifo(meet.c_str(), 0600), 0);
    const auto home = root() / "home-jdk";
    const auto listed = root() / "jvm" / "listed-jdk";
    const auto fake = [&](const fs::path& java, const std::string& open, const std::string& version) {
        // Opening a pipe's one end waits for its other end to be opened.
        const std::string script = "#!/bin/sh\n/usr/bin/timeout 10 /bin/sh -c ': " + open + "\"$1\"' _ '" +
                                   meet.string() + "' || exit 1\n/bin/cat >&2 <<'END'\n" +
                                   banner(version, "OpenJDK Runtime Environment") + "\nEND\n";
        write_file(java, script);
        ::chmod(java.c_str(), 0755);
    };
    fake(home / "bin" / "java", ">", "17.0.2");
    fake(listed / "bin" / "java", "<", "21.0.1");
    ScopedEnv java_home("JAVA_HOME", home.string());
    auto places = platform::java_locations(platform::linux_row());
    places.jvm_dirs = {root() / "jvm"};

    auto found = settings::detect_java_installations(places);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, (listed / "bin" / "java").string());
    EXPECT_EQ(found[1].path, (home / "bin" / "java").string());
}

TEST_F(JavaDetection, AnUnchangedJavaIsNotStartedAgain) {
    const auto calls = root() / "calls.log";
    const auto java = root() / "jdk" / "bin" / "java";
    const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const auto probes = [&] {
        const std::string log = read_file(calls);
        return std::count(log.begin(), log.end(), '\n');
    };
    write_fake_java(java, banner("17.0.2", "OpenJDK Runtime Environment"), BannerStream::Stderr, 0, calls);
    fs::last_write_time(java, hour_ago);

    // An hour on, every file counts as settled; at the real time a file
    // written a moment ago does not.
    const testing::FixedClock later(std::chrono::system_clock::now() + std::chrono::hours(1));
    const Clock& now = system_clock();
    struct Case {
        std::string what;
        std::function<void()> change;
        const Clock* clock;
        std::string version;
        long probes;
    };
    const std::vector<Case> cases = {
        {"first probe", [] {}, &later, "17.0.2", 1},
        {"nothing changed", [] {}, &later, "17.0.2", 1},
        {"replaced by a longer banner", [&] {
             write_fake_java(java, banner("17.0.10", "OpenJDK Runtime Environment"), BannerStream::Stderr, 0, calls);
         }, &now, "17.0.10", 2},
        {"just changed: not kept yet", [] {}, &later, "17.0.10", 3},
        {"kept once settled", [] {}, &later, "17.0.10", 3},
        {"same size, other time", [&] {
             write_fake_java(java, banner("17.0.11", "OpenJDK Runtime Environment"), BannerStream::Stderr, 0, calls);
             fs::last_write_time(java, hour_ago + std::chrono::minutes(1));
         }, &later, "17.0.11", 4},
        {"unchanged since", [] {}, &later, "17.0.11", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        auto info = settings::get_java_info(java.string(), *c.clock);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->version, c.version);
        EXPECT_EQ(probes(), c.probes);
    }
}

TEST_F(JavaDetection, AMachineWithoutJavaHasNothingToOffer) {
    ScopedJavaLocations places(mac_shaped());  // the JVM directory does not even exist
    EXPECT_TRUE(settings::detect_java_installations().empty());

    auto check = call("check_system_java");
    ASSERT_TRUE(check.ok);
    EXPECT_EQ(check.value, false);
    auto detect = call("detect_java");
    ASSERT_TRUE(detect.ok);
    EXPECT_EQ(detect.value.dump(), "[]");
    auto all = call("detect_java_installations");
    ASSERT_TRUE(all.ok);
    EXPECT_EQ(all.value.dump(), "[]");
}

TEST_F(JavaDetection, CommandsReportWhatDetectionFinds) {
    write_fake_java(root() / "bin" / "java", banner("21", "OpenJDK Runtime Environment"));
    add_mac_jdk("jdk-17.jdk", banner("17.0.2", "OpenJDK Runtime Environment"));
    ScopedJavaLocations places(mac_shaped());
    const auto jdk17 = (jvms() / "jdk-17.jdk/Contents/Home/bin/java").string();

    EXPECT_EQ(call("check_system_java").value, true);
    EXPECT_EQ(call("detect_java").value, OJson::array({"java", jdk17}));
    auto all = call("detect_java_installations");
    ASSERT_TRUE(all.ok);
    EXPECT_EQ(all.value.dump(),
              R"j([{"path":"java","version":"21","majorVersion":21,"vendor":"OpenJDK",)j"
              R"j("displayName":"OpenJDK 21 (System)"},{"path":")j" +
                  jdk17 + R"j(","version":"17.0.2","majorVersion":17,"vendor":"OpenJDK","displayName":"OpenJDK 17.0.2"}])j");
}

// The machine's own JVM (openjdk 17 from Debian, on PATH and in /usr/lib/jvm).
TEST(RealJavaDetection, FindsTheMachinesJvm) {
    auto found = settings::detect_java_installations(platform::java_locations(platform::linux_row()));
    ASSERT_FALSE(found.empty()) << "this machine has a JVM on PATH";

    auto system = std::find_if(found.begin(), found.end(), [](const JavaInstallation& j) { return j.path == "java"; });
    ASSERT_NE(system, found.end());
    EXPECT_GE(system->major_version, 8u);
    EXPECT_FALSE(system->version.empty());
    EXPECT_NE(system->display_name.find(" (System)"), std::string::npos);

    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(found[i].path);
        if (i > 0) {
            EXPECT_GE(found[i - 1].major_version, found[i].major_version);
        }
        if (found[i].path == "java") continue;
        EXPECT_EQ(found[i].path.rfind("/usr/lib/jvm/", 0), 0u);
        EXPECT_FALSE(fs::is_symlink(fs::path(found[i].path).parent_path().parent_path()));
    }
}

}  // namespace
}  // namespace orvalis::commands::java
