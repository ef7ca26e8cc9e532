#include "commands/launch/natives.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "virtual_time.hpp"
#include "zip_fixture.hpp"
#include "fixture_server.hpp"
#include "hostile_files.hpp"
#include "launcher_home.hpp"
#include "util/digest.hpp"
#include "util/paths.hpp"

namespace orvalis::commands::launcher {
namespace {

namespace fs = std::filesystem;
using minecraft::launch::LaunchConfig;
using minecraft::version::Artifact;
using minecraft::version::Library;
using minecraft::version::LibraryDownloads;
using minecraft::version::OsRule;
using minecraft::version::Rule;
using testing::Fault;
using testing::FixtureServer;
using testing::read_file;
using testing::write_file;
using testing::write_zip;
using testing::ZipFixtureEntry;
using Kind = ZipFixtureEntry::Kind;

constexpr std::string_view kTarget = "orvalis_lib::commands::launcher";

Artifact artifact(const std::string& path, const std::string& url = "", const std::string& bytes = "") {
    return Artifact{path, bytes.empty() ? "" : digest::hex_digest(digest::Algorithm::Sha1, bytes), bytes.size(), url};
}

// A library with native classifiers; `natives` maps OS keys to classifier
// names, `classifiers` classifier names to artifacts.
Library native_library(const std::string& name, std::unordered_map<std::string, std::string> natives,
                       std::unordered_map<std::string, Artifact> classifiers) {
    Library lib;
    lib.name = name;
    lib.natives = std::move(natives);
    lib.downloads = LibraryDownloads{std::nullopt, std::move(classifiers)};
    return lib;
}

// A library in the newer form: its main artifact is the native JAR.
Library modern_library(const std::string& name, const std::string& path) {
    Library lib;
    lib.name = name;
    lib.downloads = LibraryDownloads{artifact(path), std::nullopt};
    return lib;
}

Library only_on(Library lib, const std::string& os) {
    lib.rules = std::vector<Rule>{Rule{"allow", OsRule{os, std::nullopt}}};
    return lib;
}

class Natives : public testing::LauncherHome {
protected:
    Natives() {
        config.version_id = "1.21.1";
        config.minecraft_version = "1.21.1";
        config.base_dir = root() / "game";
        config.game_dir = config.base_dir;
    }
    fs::path libs() const { return config.base_dir / "libraries"; }
    fs::path natives() const { return config.natives_dir(); }
    // A native JAR in the libraries directory holding the given entries.
    void jar(const std::string& path, const std::vector<ZipFixtureEntry>& entries) { write_zip(libs() / path, entries); }
    std::set<std::string> natives_files() const { return names_in(natives()); }

    LaunchConfig config;
};

// ---------------------------------------------------------------------------
// Which native JARs are missing

TEST_F(Natives, MissingJarsFollowThePlatformRow) {
    config.version_details.libraries = {
        native_library("org.lwjgl:lwjgl:3.2.2", {{"osx", "natives-osx-${arch}"}, {"linux", "natives-linux-${arch}"}},
                       {{"natives-osx-64", artifact("lwjgl-osx.jar", "http://h/lwjgl-osx.jar", "osx")},
                        {"natives-linux-64", artifact("lwjgl-linux.jar", "http://h/lwjgl-linux.jar", "linux")}}),
        only_on(native_library("ca.weblite:java-objc-bridge:1.0.0", {{"osx", "natives-osx"}},
                               {{"natives-osx", artifact("objc.jar", "http://h/objc.jar", "objc")}}),
                "osx"),
        native_library("no:artifact:1", {{"osx", "natives-osx"}, {"linux", "natives-linux"}}, {}),
        native_library("present:jar:1", {{"osx", "natives-osx"}, {"linux", "natives-linux"}},
                       {{"natives-osx", artifact("present-osx.jar", "http://h/p-osx.jar", "p")},
                        {"natives-linux", artifact("present-linux.jar", "http://h/p-linux.jar", "p")}}),
        modern_library("org.lwjgl:lwjgl:3.3.3:natives-linux", "lwjgl-3.3.3-natives-linux.jar"),
    };
    // Present with the wrong content: this step never replaces it.
    write_file(libs() / "present-linux.jar", "wrong bytes");

    struct Case {
        const platform::PlatformRow* row;
        std::map<std::string, std::string> expected;  // item name -> URL
    };
    const std::vector<Case> cases = {
        {&platform::macos_row(),
         {{"org.lwjgl:lwjgl:3.2.2 (natives-osx-64)", "http://h/lwjgl-osx.jar"},
          {"ca.weblite:java-objc-bridge:1.0.0 (natives-osx)", "http://h/objc.jar"},
          {"present:jar:1 (natives-osx)", "http://h/p-osx.jar"}}},
        {&platform::linux_row(), {{"org.lwjgl:lwjgl:3.2.2 (natives-linux-64)", "http://h/lwjgl-linux.jar"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row->short_name);
        std::map<std::string, std::string> got;
        for (const auto& item : missing_native_jars(config, *c.row)) {
            got[item.name] = item.url;
            EXPECT_EQ(item.destination.parent_path(), libs());
            EXPECT_TRUE(item.expected_size.has_value());
            EXPECT_TRUE(item.expected_sha1.has_value());
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(NativesArch, EveryArchPlaceholderBecomes64) {
    EXPECT_EQ(expand_arch("natives-osx-${arch}"), "natives-osx-64");
    EXPECT_EQ(expand_arch("natives-${arch}-${arch}"), "natives-64-64");
    EXPECT_EQ(expand_arch("natives-linux"), "natives-linux");
}

// ---------------------------------------------------------------------------
// Downloading them from the fixture server

class NativesDownload : public Natives {
protected:
    downloading::Effects effects() {
        downloading::Effects e;
        e.clock = &clock;
        e.sleeper = &sleeper;
        e.rng = &rng;
        return e;
    }
    Library served(const std::string& name, const std::string& file, const std::string& bytes) {
        server.serve_file("/libs/" + file, bytes);
        return native_library(name, {{"linux", "natives-linux-${arch}"}, {"osx", "natives-osx-${arch}"}},
                              {{"natives-linux-64", artifact(file, server.url("/libs/" + file), bytes)},
                               {"natives-osx-64", artifact(file, server.url("/libs/" + file), bytes)}});
    }

    FixtureServer server;
    testing::VirtualClock clock;
    testing::RecordingSleeper sleeper{clock};
    testing::FixedRng rng;
};

TEST_F(NativesDownload, FetchesOnlyWhatIsMissing) {
    config.version_details.libraries = {served("a:a:1", "a.jar", "AAAA"), served("b:b:1", "b.jar", "BBBBBB")};
    write_file(libs() / "a.jar", "already here, whatever it holds");

    auto done = download_missing_natives(config, platform::current(), effects());
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(read_file(libs() / "b.jar"), "BBBBBB");
    EXPECT_EQ(read_file(libs() / "a.jar"), "already here, whatever it holds");
    EXPECT_EQ(server.request_count("/libs/a.jar"), 0u);
    EXPECT_EQ(server.request_count("/libs/b.jar"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "Downloading 1 missing native JARs"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "Natives downloaded: 1 succeeded"), 1u);

    // Warm launch: nothing to fetch, no request.
    server.clear_requests();
    ASSERT_TRUE(download_missing_natives(config, platform::current(), effects()).ok());
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(logged("DEBUG", kTarget, "All native JARs already present, skipping download"), 1u);
}

TEST_F(NativesDownload, AJarThatKeepsFailingFailsTheLaunchAndNamesIt) {
    config.version_details.libraries = {served("a:a:1", "a.jar", "AAAA"), served("b:b:1", "b.jar", "BBBB"),
                                        served("c:c:1", "c.jar", "CCCC")};
    Fault not_found;
    not_found.status = 404;
    server.set_fault("/libs/b.jar", not_found);

    auto done = download_missing_natives(config, platform::current(), effects());
    ASSERT_FALSE(done.ok());
    const std::string classifier = platform::current().os == platform::Os::MacOs ? "natives-osx-64" : "natives-linux-64";
    const std::string message = "Failed to download 1 native JARs: b:b:1 (" + classifier + ")";
    EXPECT_EQ(done.error(), message);
    EXPECT_EQ(logged("ERROR", kTarget, message), 1u);
    std::size_t detail_lines = 0;
    for (const auto& line : lines()) {
        if (line.find("[ERROR][" + std::string(kTarget) + "]   Native 'b:b:1 (" + classifier + ")': ") !=
            std::string::npos) {
            ++detail_lines;
        }
    }
    EXPECT_EQ(detail_lines, 1u);
    EXPECT_EQ(server.request_count("/libs/b.jar"), 11u) << "ten retries after the first attempt";
    // The JARs that arrived stay.
    EXPECT_EQ(read_file(libs() / "a.jar"), "AAAA");
    EXPECT_EQ(read_file(libs() / "c.jar"), "CCCC");
    EXPECT_FALSE(fs::exists(libs() / "b.jar"));
}

// ---------------------------------------------------------------------------
// Unpacking one JAR

TEST_F(Natives, OneJarYieldsOnlyItsNativeFilesFlat) {
    jar("lwjgl-natives.jar", {
                                 {"META-INF/x.dylib", "signed"},
                                 {"macos/x64/org/lwjgl/liblwjgl.dylib", "dylib bytes"},
                                 {"org/lwjgl/Version.class", "class"},
                                 {"liblwjgl.DYLIB", "upper case"},
                             });
    fs::create_directories(natives());
    auto count = extract_native_jar(libs() / "lwjgl-natives.jar", natives());
    ASSERT_TRUE(count.ok()) << count.error();
    EXPECT_EQ(*count, 1u);
    EXPECT_EQ(natives_files(), (std::set<std::string>{"liblwjgl.dylib"}));
    EXPECT_EQ(read_file(natives() / "liblwjgl.dylib"), "dylib bytes");
}

TEST(NativeEntries, NameRule) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"liblwjgl.so", true},         {"linux/x64/org/lwjgl/liblwjgl.so", true},
        {"lwjgl.dll", true},           {"libjinput-osx.jnilib", true},
        {"a/b.dylib", true},           {"META-INF/lib.so", false},
        {"meta-inf/lib.so", true},     {"lib.SO", false},
        {"lib.so.1", false},           {"dir.so/", false},
        {"Foo.class", false},          {"../lib.so", false},
        {"/usr/lib/lib.so", false},    {"a/../../lib.so", false},
    };
    for (const auto& [name, native] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(is_native_entry(name), native);
    }
}

TEST_F(Natives, HostileEntriesAreRefusedWithoutWritingOutside) {
    const auto outside = root() / "outside";
    fs::create_directories(outside);
    jar("evil-natives.jar", {
                                {"../evil.so", "up"},
                                {"a/../../evil2.so", "up twice"},
                                {(outside / "absolute.so").string(), "absolute"},
                                {"link.so", "", Kind::Symlink, 0777, (outside / "target.so").string()},
                                {"linux/x64/libgood.so", "good"},
                            });
    fs::create_directories(natives());
    auto count = extract_native_jar(libs() / "evil-natives.jar", natives());
    ASSERT_TRUE(count.ok()) << count.error();
    EXPECT_EQ(*count, 1u);
    EXPECT_EQ(natives_files(), (std::set<std::string>{"libgood.so"}));
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(natives().parent_path() / "evil.so"));
    EXPECT_FALSE(fs::exists(natives().parent_path().parent_path() / "evil2.so"));
    EXPECT_GE(logged("WARN", kTarget,
                     "Refusing unsafe entry \"../evil.so\" in " + paths::quoted_path(libs() / "evil-natives.jar")),
              1u);
}

TEST_F(Natives, UnreadableJarsAreNamedByWhatFailed) {
    fs::create_directories(natives());
    auto missing = extract_native_jar(libs() / "absent.jar", natives());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Failed to open JAR: No such file or directory");

    write_file(libs() / "text.jar", "plain text, not a ZIP archive");
    auto broken = extract_native_jar(libs() / "text.jar", natives());
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().rfind("Failed to read JAR as ZIP: ", 0), 0u) << broken.error();
}

// ---------------------------------------------------------------------------
// Unpacking a version

TEST_F(Natives, ExtractionPerRowCoversBothFormsInLibraryOrder) {
    jar("lwjgl-osx.jar", {{"liblwjgl.dylib", "classifier x64"}});
    jar("lwjgl-3.3.3-natives-macos.jar", {{"macos/x64/liblwjgl.dylib", "modern x64"}, {"libglfw.dylib", "glfw"}});
    jar("lwjgl-3.3.3-natives-macos-arm64.jar", {{"macos/arm64/liblwjgl.dylib", "modern arm64"}});
    jar("lwjgl-linux.jar", {{"liblwjgl.so", "classifier linux"}});
    jar("lwjgl-3.3.3-natives-linux.jar", {{"linux/x64/libglfw.so", "glfw linux"}});
    jar("windows-only.jar", {{"lwjgl.dll", "windows"}});

    auto both = native_library("org.lwjgl:lwjgl:3.3.3", {{"osx", "natives-osx-${arch}"}, {"linux", "natives-linux"}},
                               {{"natives-osx-64", artifact("lwjgl-osx.jar")},
                                {"natives-linux", artifact("lwjgl-linux.jar")}});
    both.downloads->artifact = artifact("lwjgl-3.3.3-natives-macos.jar");
    config.version_details.libraries = {
        both,
        modern_library("org.lwjgl:lwjgl:3.3.3:natives-macos-arm64", "lwjgl-3.3.3-natives-macos-arm64.jar"),
        modern_library("org.lwjgl:lwjgl:3.3.3:natives-linux", "lwjgl-3.3.3-natives-linux.jar"),
        only_on(native_library("win:only:1", {{"osx", "natives-osx"}, {"linux", "natives-linux"}},
                               {{"natives-osx", artifact("windows-only.jar")},
                                {"natives-linux", artifact("windows-only.jar")}}),
                "windows"),
    };

    struct Case {
        const platform::PlatformRow* row;
        std::map<std::string, std::string> files;
        std::size_t total;
    };
    const std::vector<Case> cases = {
        // The arm64 build comes later in the list, so its liblwjgl.dylib wins.
        {&platform::macos_row(), {{"liblwjgl.dylib", "modern arm64"}, {"libglfw.dylib", "glfw"}}, 4},
        {&platform::linux_row(), {{"liblwjgl.so", "classifier linux"}, {"libglfw.so", "glfw linux"}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row->short_name);
        ASSERT_TRUE(extract_natives(config, natives(), *c.row).ok());
        std::map<std::string, std::string> files;
        for (const auto& name : natives_files()) files[name] = read_file(natives() / name);
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(logged("INFO", kTarget, "Native extraction complete. Total files extracted: " +
                                              std::to_string(c.total)),
                  1u);
    }
    EXPECT_EQ(logged("INFO", kTarget, "Extracted 1 files from org.lwjgl:lwjgl:3.3.3"), 2u);
    EXPECT_EQ(logged("INFO", kTarget, "Extracted 2 files from org.lwjgl:lwjgl:3.3.3 (modern format)"), 1u);
}

TEST_F(Natives, MissingJarsWarnAndAnEmptyResultStillSucceeds) {
    config.version_details.libraries = {
        native_library("gone:jar:1", {{"linux", "natives-linux"}, {"osx", "natives-osx"}},
                       {{"natives-linux", artifact("gone.jar")}, {"natives-osx", artifact("gone.jar")}}),
        native_library("no:classifier:1", {{"linux", "natives-linux"}, {"osx", "natives-osx"}},
                       {{"natives-windows", artifact("w.jar")}}),
    };
    write_file(natives() / "stale-from-older-version.so", "old");

    auto done = extract_natives(config, natives());
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_TRUE(natives_files().empty()) << "the directory is emptied first";
    EXPECT_EQ(logged("WARN", kTarget, "Native JAR not found: " + paths::quoted_path(libs() / "gone.jar")), 1u);
    EXPECT_EQ(logged("WARN", kTarget, "No native libraries were extracted! This may cause LWJGL to fail."), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "Natives directory contents: []"), 1u);
}

TEST_F(Natives, ABrokenJarDoesNotStopTheOthers) {
    write_file(libs() / "broken.jar", "not a zip");
    jar("good.jar", {{"libgood.so", "x"}, {"libgood.dylib", "y"}});
    config.version_details.libraries = {
        native_library("broken:jar:1", {{"linux", "natives-linux"}, {"osx", "natives-osx"}},
                       {{"natives-linux", artifact("broken.jar")}, {"natives-osx", artifact("broken.jar")}}),
        native_library("good:jar:1", {{"linux", "natives-linux"}, {"osx", "natives-osx"}},
                       {{"natives-linux", artifact("good.jar")}, {"natives-osx", artifact("good.jar")}}),
    };
    ASSERT_TRUE(extract_natives(config, natives()).ok());
    EXPECT_EQ(natives_files(), (std::set<std::string>{"libgood.dylib", "libgood.so"}));
    std::size_t failures = 0;
    for (const auto& line : lines()) {
        if (line.find("[WARN][" + std::string(kTarget) + "] Failed to extract broken:jar:1: Failed to read JAR as ZIP: ") !=
            std::string::npos) {
            ++failures;
        }
    }
    EXPECT_EQ(failures, 1u);
}

TEST_F(Natives, ANativesDirectoryThatCannotBeMadeFailsTheLaunch) {
    write_file(config.base_dir / "versions", "a file where a directory belongs");
    auto done = extract_natives_if_needed(config, natives());
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), "Failed to create natives directory: Not a directory");
}

// ---------------------------------------------------------------------------
// The marker

TEST_F(Natives, TheMarkerSkipsASecondLaunchOfTheSameVersion) {
    jar("lwjgl-linux.jar", {{"liblwjgl.so", "linux"}, {"liblwjgl.dylib", "mac"}});
    Library lib = native_library("org.lwjgl:lwjgl:3.2.2", {{"osx", "natives-osx"}, {"linux", "natives-linux"}},
                                 {{"natives-osx", artifact("lwjgl-linux.jar")},
                                  {"natives-linux", artifact("lwjgl-linux.jar")}});
    Library plain;
    plain.name = "com.mojang:brigadier:1.0.18";
    config.version_details.libraries = {lib, plain, plain};
    const auto marker = natives() / ".extracted_marker";

    ASSERT_TRUE(extract_natives_if_needed(config, natives()).ok());
    EXPECT_EQ(read_file(marker), "1.21.1:3");
    EXPECT_EQ(natives_files(), (std::set<std::string>{".extracted_marker", "liblwjgl.dylib", "liblwjgl.so"}));
    EXPECT_EQ(logged("INFO", kTarget, "Extracting natives (marker missing or version changed)"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "Natives extraction complete"), 1u);

    // Second launch: nothing is unpacked, so a file put there survives.
    write_file(natives() / "sentinel", "kept");
    ASSERT_TRUE(extract_natives_if_needed(config, natives()).ok());
    EXPECT_EQ(logged("INFO", kTarget, "Natives already extracted, skipping (cached)"), 1u);
    EXPECT_EQ(read_file(natives() / "sentinel"), "kept");

    // A marker written with a line end still matches.
    write_file(marker, "1.21.1:3\n");
    ASSERT_TRUE(extract_natives_if_needed(config, natives()).ok());
    EXPECT_EQ(logged("INFO", kTarget, "Natives already extracted, skipping (cached)"), 2u);

    // A loader profile of the same game version: another id, fresh unpack.
    config.version_id = "fabric-loader-0.16.5-1.21.1";
    ASSERT_TRUE(extract_natives_if_needed(config, natives()).ok());
    EXPECT_EQ(read_file(marker), "fabric-loader-0.16.5-1.21.1:3");
    EXPECT_FALSE(fs::exists(natives() / "sentinel"));

    // Another library count: fresh unpack.
    config.version_details.libraries.push_back(plain);
    ASSERT_TRUE(extract_natives_if_needed(config, natives()).ok());
    EXPECT_EQ(read_file(marker), "fabric-loader-0.16.5-1.21.1:4");

    // The directory deleted by hand takes the marker with it.
    fs::remove_all(natives());
    ASSERT_TRUE(extract_natives_if_needed(config, natives()).ok());
    EXPECT_TRUE(fs::exists(natives() / "liblwjgl.so"));
    EXPECT_EQ(logged("INFO", kTarget, "Extracting natives (marker missing or version changed)"), 4u);
}

// A marker that is not the small file the launcher wrote (a FIFO, a link
// to a marker elsewhere, a device, a huge file) never stalls the launch and
// is never taken as "already extracted": the natives are unpacked again.
TEST_F(Natives, AHostileMarkerMeansExtractingAgain) {
    jar("lwjgl-linux.jar", {{"liblwjgl.so", "linux"}});
    config.version_details.libraries = {native_library("org.lwjgl:lwjgl:3.2.2", {{"linux", "natives-linux"}},
                                                       {{"natives-linux", artifact("lwjgl-linux.jar")}})};
    std::size_t extractions = 0;
    for (const auto& hostile : testing::hostile_files()) {
        SCOPED_TRACE(hostile.name);
        fs::remove_all(natives());
        fs::create_directories(natives());
        // Elsewhere, a marker that would match.
        write_file(root() / "elsewhere" / ".extracted_marker", "1.21.1:1");
        const auto marker = natives() / ".extracted_marker";
        if (!hostile.make(marker, root() / "elsewhere" / ".extracted_marker")) continue;
        Status extracted = fail("not run");
        ASSERT_TRUE(testing::reads_without_waiting(marker, [&] { extracted = extract_natives_if_needed(config, natives()); }));
        ASSERT_TRUE(extracted.ok()) << extracted.error();
        EXPECT_EQ(logged("INFO", kTarget, "Extracting natives (marker missing or version changed)"), ++extractions);
        EXPECT_TRUE(fs::exists(natives() / "liblwjgl.so"));
        EXPECT_EQ(read_file(root() / "elsewhere" / ".extracted_marker"), "1.21.1:1");
    }
}

}  // namespace
}  // namespace orvalis::commands::launcher
