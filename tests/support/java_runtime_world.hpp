// Small managed Java runtimes for the loopback fixture server: one
// gzip-compressed tar archive per managed runtime, laid out like the
// publisher's (the runtime's top-level folder, then the platform row's
// layout, "bin/java" here or "Contents/Home/bin/java" on macOS), whose
// `java` is a shell wrapper that runs this machine's JVM. An installed
// fixture runtime therefore starts real games.
//
//   JavaRuntimeWorld world;                 // this system's layout
//   world.serve(server);                    // /java/<archive> and /java/<archive>.sha256.txt
//   world.apply_endpoints(server.base_url());
//   // ... setup_bundled_java now installs from the server
//
// End-to-end tests get the same archives from the fixture server process:
// `orvalis-fixture-server --java-runtimes DIR` (see fixture_server_main.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/java/java_runtime.hpp"
#include "fixture_server.hpp"
#include "platform/platform.hpp"
#include "util/json.hpp"

namespace orvalis::testing {

// One entry of a tar archive, written exactly as given (names included, so
// tests can build hostile archives).
struct TarEntry {
    enum class Kind { File, Directory, Symlink, Hardlink };
    std::string name;
    Kind kind = Kind::File;
    std::string data{};     // a file's content
    std::string link{};     // a link's target
    unsigned mode = 0644;   // permission bits as stored
};

// A gzip-compressed tar (pax) archive of `entries`, in order.
std::string make_tar_gz(const std::vector<TarEntry>& entries);

// The variable the wrapper exports with its runtime's folder name, so a
// started game shows which managed runtime ran it.
inline constexpr std::string_view kRuntimeVariable = "FIXTURE_JAVA_RUNTIME";

// The `java` wrapper: a POSIX shell script that exports kRuntimeVariable =
// `runtime` and runs `jvm` with its arguments.
std::string java_wrapper_script(const std::string& jvm, const std::string& runtime);

// The entries of a runtime archive: the folder, the directories of the
// row's layout, the executable (0755, the wrapper) and a "release" file.
std::vector<TarEntry> runtime_archive_entries(const commands::java::RuntimeInstall& install,
                                              const platform::PlatformRow& row, const std::string& jvm);

struct RuntimeArchive {
    const commands::java::RuntimeInstall* install;
    std::string file_name;  // the publisher's name for the row
    std::string bytes;
    std::string sha256;  // lowercase hex

    std::string url_path() const;  // "/java/<file name>"
};

class JavaRuntimeWorld {
public:
    static constexpr std::string_view kPrefix = "/java";

    // The four archives for `row`, their wrappers running `jvm`.
    explicit JavaRuntimeWorld(const platform::PlatformRow& row = platform::current(), std::string jvm = ORVALIS_JAVA);

    const std::vector<RuntimeArchive>& archives() const { return archives_; }
    const RuntimeArchive& archive(const commands::java::RuntimeInstall& install) const;

    // Serves every archive and its checksum file ("<hex>  <file name>\n").
    void serve(FixtureServer& server) const;
    // The endpoint settings that point the launcher at `base_url`: each
    // archive's address and its expected SHA-256.
    Json endpoints(const std::string& base_url) const;
    // Sets those in this process.
    void apply_endpoints(const std::string& base_url) const;
    // Writes the archives and checksum files into `dir` (created).
    void write_to(const std::filesystem::path& dir) const;

private:
    std::vector<RuntimeArchive> archives_;
};

}  // namespace orvalis::testing
