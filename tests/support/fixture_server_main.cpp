// orvalis-fixture-server: the loopback fixture server as a process, for
// end-to-end tests and benchmarks.
//
//   orvalis-fixture-server [--port N] [--host ADDR] [--root DIR]
//                          [--mount /PREFIX=DIR]... [--routes FILE] [--threads N] [--ignore-stdin]
//                          [--signin] [--signin-endpoints FILE] [--latency-ms N]
//
// --latency-ms holds every answer back N milliseconds, as a distant server's
// round trip would.
//
// --signin serves the Microsoft sign-in services (signin_world.hpp); their
// endpoint settings, as the launcher's ORVALIS_ENDPOINTS_FILE holds them, are
// served at /signin/endpoints.json and, with --signin-endpoints, written to FILE.
// POST /signin/_refuse_xsts with an XErr number makes XSTS refuse the account
// as the real service does (an empty body accepts it again).
//
// Prints its base URL ("http://127.0.0.1:PORT") as the first line on standard
// output, then serves until SIGTERM or SIGINT, or until standard input reaches
// its end (unless --ignore-stdin is given or standard input is /dev/null), so
// a parent that dies takes the server with it.
//
// A routes file is one JSON object; relative paths are read from its directory:
//   {
//     "files":       {"/path": {"file": "a.jar" | "text": "..." | "json": <value>,
//                               "contentType": "..."}},
//     "directories": {"/prefix": "dir"},
//     "routes":      [{"method": "GET", "path": "/x", "prefix": false, "status": 200,
//                      "headers": {"Name": "value"}, "contentType": "...",
//                      "body": "..." | "json": <value>}],
//     "faults":      {"/path": [<fault>, ...]},   // one per request, in order
//     "persistentFaults": {"/path": <fault>}      // every request after those
//   }
//   <fault>: {"status", "retryAfter", "contentType", "body", "delayMs",
//             "dropAfter", "stallAfter", "stallForMs", "ignoreRange"}
//
// Managed Java runtimes (--java-runtimes DIR): builds one small runtime
// archive per managed runtime in this system's layout, whose `java` runs
// this machine's JVM (or the one given with --runtime-jvm PATH), writes the
// archives and their checksum files into DIR, serves them under /java/, and
// writes DIR/endpoints.json: the launcher's endpoint settings for them
// ("java_runtime_java27", "java_runtime_java27_sha256", likewise "java8",
// "neoforge_jdk", "neoforge_jdk21"), to merge into ORVALIS_ENDPOINTS_FILE.
// The file is complete before the base URL is printed. With
// --hold-java-runtime LABEL (a runtime's `javaVersion`: "8", "27",
// "neoforge_jdk", "neoforge_jdk21") that runtime's archive is answered only
// after POST /java/_release, so a test sees its setup while it downloads.
//
// The synthetic game world (--game-world DIR): the game vendor's manifest,
// version descriptions, libraries and assets of the test world, plus the
// version "fake-1.0" (or the id given with --fake-game-version ID) whose
// client is the fake game built with the tests; its description asks for
// Java 17, or for the feature version given with --fake-game-java N (8, 17,
// 21 or 25, each under the vendor's runtime name, as 26.1.2 asks for 25). DIR/endpoints.json receives
// the launcher's endpoint settings for the world, to merge into
// ORVALIS_ENDPOINTS_FILE; it is complete before the base URL is printed.
// With --loaders the world also holds the plain versions the mod loaders
// inherit from, the Forge 1.8.9 installer with its libraries and the fake
// NeoForge installers (loader_world.hpp); their settings, the installers'
// trusted digests among them, go into the same endpoints.json.
// With --fabric it also serves Fabric's metadata service and Maven
// repository for that version (fabric_world.hpp: loader 0.16.9, whose main
// class starts the fake game), and endpoints.json carries "fabric_meta" and
// "fabric_maven" too.
//
// A game server for the server-list ping, beside the HTTP server:
//   --status-server                 start it (implied by the options below)
//   --status-port N                 its port (default: any free one)
//   --status-motd TEXT              message of the day (default "Orvalis test server")
//   --status-online N --status-max N  player counts (default 0 and 20)
//   --status-version NAME           version name (default "1.21.4")
//   --status-json FILE              answer this status JSON instead
//
// The mod repository (--mod-repository DIR): the test repository of
// mod_repository.hpp (projects, versions, files) under /modrinth/;
// DIR/endpoints.json receives its "modrinth_api" setting, complete before
// the base URL is printed. GET /modrinth/_requests lists the paths asked
// for so far (queries left out), oldest first. With --fabric-api it also
// lists the "fabric-api" project (loader_world.hpp) for the fake game
// version and 1.21.1. The repository also holds the
// preset mods of preset_world.hpp and answers searches (mod_search.hpp);
// GET /modrinth/_searches lists each search's parameters. The maker's HUD
// builds are served under /orvalis-hud (their address in DIR/files_url.txt,
// for ORVALIS_FILES_URL), with POST /orvalis-hud/_switch to break one.
// With --hold-mod-file PATH (a file's path, /modrinth/files/<version>/<name>)
// that file is answered only after POST /modrinth/_release, so a test sees
// an install while it downloads.
//
// The maker's web service (--web-service): texture slots, registration and
// ping in memory, error reports kept and listed (POST and GET
// /api/exceptions), the texture pictures served under /textures/storage/, so
// the server's base URL is both the "web_service" and the "file_host".
// It comes with a DNS name server that answers every SRV query with "no
// such record", so a ping goes straight to the address it was given. Their
// addresses follow the base URL, one line each:
//   status-server 127.0.0.1:PORT
//   dns-server 127.0.0.1:PORT
// Point the launcher's settings "server_ping_resolv_conf" at "" and
// "server_ping_dns_resolvers" at the DNS address (ORVALIS_ENDPOINTS_FILE) so
// no ping asks a real name server.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "exception_reports.hpp"
#include "fake_dns.hpp"
#include "fake_status_server.hpp"
#include "fixture_server.hpp"
#include "gate.hpp"
#include "texture_service.hpp"
#include "fabric_world.hpp"
#include "game_world.hpp"
#include "commands/mods/hud_helpers.hpp"
#include "hud_host.hpp"
#include "mod_repository.hpp"
#include "mod_search.hpp"
#include "preset_world.hpp"
#include "loader_world.hpp"
#include "java_runtime_world.hpp"
#include "signin_world.hpp"

namespace {

using orvalis::testing::Fault;
using orvalis::testing::FixtureServer;
using orvalis::testing::Reply;
using nlohmann::json;
namespace fs = std::filesystem;

// Benchmarks run many parallel transfers against one process.
constexpr std::size_t kBenchmarkWorkerThreads = 128;

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "orvalis-fixture-server: " << problem << "\n"
              << "usage: orvalis-fixture-server [--port N] [--host ADDR] [--root DIR] [--mount /PREFIX=DIR]...\n"
              << "                              [--routes FILE] [--threads N] [--ignore-stdin] [--latency-ms N]\n"
              << "                              [--java-runtimes DIR [--runtime-jvm PATH] [--hold-java-runtime LABEL]]\n"
              << "                              [--game-world DIR [--fake-game-version ID] [--fake-game-java N]\n"
              << "                                                [--loaders] [--fabric]]\n"
              << "                              [--status-server] [--status-port N] [--status-motd TEXT]\n"
              << "                              [--status-online N] [--status-max N] [--status-version NAME]\n"
              << "                              [--status-json FILE]\n"
              << "                              [--signin] [--signin-endpoints FILE] [--web-service]\n"
              << "                              [--mod-repository DIR [--fabric-api] [--hold-mod-file PATH]]\n";
    std::exit(2);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

Fault fault_from(const json& j) {
    Fault fault;
    if (j.contains("status")) fault.status = j.at("status").get<int>();
    if (j.contains("retryAfter")) fault.retry_after = j.at("retryAfter").get<std::string>();
    if (j.contains("contentType")) fault.content_type = j.at("contentType").get<std::string>();
    if (j.contains("body")) fault.body = j.at("body").get<std::string>();
    if (j.contains("delayMs")) fault.delay = std::chrono::milliseconds(j.at("delayMs").get<long long>());
    if (j.contains("dropAfter")) fault.drop_after = j.at("dropAfter").get<std::size_t>();
    if (j.contains("stallAfter")) fault.stall_after = j.at("stallAfter").get<std::size_t>();
    if (j.contains("stallForMs")) fault.stall_for = std::chrono::milliseconds(j.at("stallForMs").get<long long>());
    if (j.contains("ignoreRange")) fault.ignore_range = j.at("ignoreRange").get<bool>();
    return fault;
}

// The body of a file or route entry: "file", "text", "body" or "json".
std::string body_from(const json& entry, const fs::path& base) {
    if (entry.contains("file")) return read_file(base / entry.at("file").get<std::string>());
    if (entry.contains("text")) return entry.at("text").get<std::string>();
    if (entry.contains("body")) return entry.at("body").get<std::string>();
    if (entry.contains("json")) return entry.at("json").dump();
    return {};
}

void load_routes(FixtureServer& server, const fs::path& file) {
    const json doc = json::parse(read_file(file));
    const fs::path base = file.parent_path();
    const json files = doc.value("files", json::object());
    const json directories = doc.value("directories", json::object());
    const json route_list = doc.value("routes", json::array());
    const json fault_lists = doc.value("faults", json::object());
    const json persistent = doc.value("persistentFaults", json::object());
    for (const auto& [path, entry] : files.items()) {
        const std::string fallback = entry.contains("json") ? "application/json" : "application/octet-stream";
        server.serve_file(path, body_from(entry, base), entry.value("contentType", fallback));
    }
    for (const auto& [prefix, dir] : directories.items()) {
        server.serve_directory(prefix, base / dir.get<std::string>());
    }
    for (const auto& entry : route_list) {
        Reply reply;
        reply.status = entry.value("status", 200);
        reply.body = body_from(entry, base);
        reply.content_type =
            entry.value("contentType", entry.contains("json") ? "application/json" : "text/plain; charset=utf-8");
        const json headers = entry.value("headers", json::object());
        for (const auto& [name, value] : headers.items()) {
            reply.headers.emplace_back(name, value.get<std::string>());
        }
        auto handler = [reply](const orvalis::testing::RecordedRequest&) { return reply; };
        const std::string method = entry.value("method", "*");
        const std::string path = entry.at("path").get<std::string>();
        if (entry.value("prefix", false)) {
            server.route_prefix(method, path, handler);
        } else {
            server.route(method, path, handler);
        }
    }
    for (const auto& [path, faults] : fault_lists.items()) {
        std::vector<Fault> sequence;
        for (const auto& f : faults) sequence.push_back(fault_from(f));
        server.add_faults(path, std::move(sequence));
    }
    for (const auto& [path, fault] : persistent.items()) {
        server.set_fault(path, fault_from(fault));
    }
}

// Answers GET `path` with `bytes` only once POST `release` came (at most a
// minute later), so a test sees what downloads it while it waits.
void hold_until_released(FixtureServer& server, const std::string& path, std::string bytes, std::string content_type,
                         const std::string& release) {
    auto gate = std::make_shared<orvalis::testing::Gate>();
    server.route("GET", path,
                 [gate, bytes = std::move(bytes), content_type = std::move(content_type)](const orvalis::testing::RecordedRequest&) {
                     gate->pass();
                     Reply reply;
                     reply.body = bytes;
                     reply.content_type = content_type;
                     return reply;
                 });
    server.route("POST", release, [gate](const orvalis::testing::RecordedRequest&) {
        gate->open();
        return Reply::text("ok");
    });
}

void serve_java_runtimes(FixtureServer& server, const fs::path& dir, const std::string& jvm,
                         const std::optional<std::string>& held) {
    const orvalis::testing::JavaRuntimeWorld world(orvalis::platform::current(), jvm);
    world.write_to(dir);
    world.serve(server);
    if (held) {
        // The held runtime's archive waits for POST /java/_release (at most
        // a minute), so a test sees the setup while it downloads.
        const auto found = std::find_if(world.archives().begin(), world.archives().end(),
                                        [&](const auto& archive) { return archive.install->label == *held; });
        if (found == world.archives().end()) usage("--hold-java-runtime: no runtime " + *held);
        hold_until_released(server, found->url_path(), found->bytes, "application/octet-stream",
                            std::string(orvalis::testing::JavaRuntimeWorld::kPrefix) + "/_release");
    }
    std::ofstream out(dir / "endpoints.json", std::ios::binary | std::ios::trunc);
    out << world.endpoints(server.base_url()).dump(2) << "\n";
    if (!out.flush()) throw std::runtime_error("cannot write " + (dir / "endpoints.json").string());
}

// The vendor's runtime names of the Java feature versions its descriptions ask for.
std::optional<std::string_view> java_component(std::uint32_t major) {
    switch (major) {
        case 8: return "jre-legacy";
        case 17: return "java-runtime-gamma";
        case 21: return "java-runtime-delta";
        case 25: return "java-runtime-epsilon";
        default: return std::nullopt;
    }
}

void serve_game_world(FixtureServer& server, const fs::path& dir, const std::string& fake_version,
                      std::uint32_t fake_java, bool loaders, bool fabric) {
    auto world = orvalis::testing::GameWorld::synthetic();
    auto& fake = world.add_version(orvalis::testing::GameWorld::fake_game_version(fake_version));
    fake.java_major = fake_java;
    fake.java_component = std::string(*java_component(fake_java));
    auto settings = orvalis::testing::GameWorld::endpoint_overrides(server.base_url());
    if (loaders) {
        const auto loader_world = orvalis::testing::LoaderWorld::standard();
        orvalis::testing::LoaderWorld::add_parent_versions(world);
        loader_world.serve(server);
        settings.update(loader_world.endpoint_overrides(server.base_url()));
    }
    world.serve(server);
    if (fabric) {
        // With the loaders' versions present, Fabric serves them too.
        std::vector<std::string> fabric_versions{fake_version};
        if (loaders) {
            for (auto& version : orvalis::testing::LoaderWorld::modern_parent_versions()) {
                if (version != fake_version) fabric_versions.push_back(std::move(version));
            }
        }
        orvalis::testing::FabricWorld::with_fake_loader(fabric_versions).serve(server);
        settings.update(orvalis::testing::FabricWorld::endpoint_overrides(server.base_url()));
    }
    fs::create_directories(dir);
    std::ofstream out(dir / "endpoints.json", std::ios::binary | std::ios::trunc);
    out << settings.dump(2) << "\n";
    if (!out.flush()) throw std::runtime_error("cannot write " + (dir / "endpoints.json").string());
}

// Answers the repository file at `path` only once POST /modrinth/_release
// came (at most a minute later).
void hold_mod_file(FixtureServer& server, const orvalis::testing::ModRepository& repo, const std::string& path) {
    using orvalis::testing::ModRepository;
    std::optional<std::string> bytes;
    for (const auto& project : repo.projects()) {
        for (const auto& version : project.versions) {
            for (const auto& file : version.files) {
                if (ModRepository::file_path(version, file) == path) bytes = ModRepository::file_bytes(version, file);
            }
        }
    }
    if (!bytes) usage("--hold-mod-file: no repository file " + path);
    hold_until_released(server, path, *bytes, "application/java-archive", "/modrinth/_release");
}

void serve_mod_repository(FixtureServer& server, const fs::path& dir, bool fabric_api, const std::string& fake_version,
                          const std::optional<std::string>& held_file) {
    auto repo = orvalis::testing::ModRepository::synthetic();
    if (fabric_api) repo.add_project(orvalis::testing::LoaderWorld::fabric_api_project({fake_version, "1.21.1"}));
    // The preset mods; with --fabric-api the loader world's project stands in for theirs.
    orvalis::testing::add_preset_projects(repo, !fabric_api);
    repo.serve(server);
    if (held_file) hold_mod_file(server, repo, *held_file);
    orvalis::testing::serve_search(server, repo);
    // The search requests' parameters as received, oldest first.
    server.route("GET", "/modrinth/_searches", [&server](const orvalis::testing::RecordedRequest&) {
        json searches = json::array();
        for (const auto& request : server.requests_to(std::string(orvalis::testing::ModRepository::kApiPrefix) + "/search")) {
            json query = json::object();
            for (const auto& [key, value] : request.query) query[key] = value;
            searches.push_back(query);
        }
        return Reply::json(searches.dump());
    });
    // The maker's HUD builds, each with its MD5 file. POST
    // /orvalis-hud/_switch?build=B&mode=wrong-md5|missing|small|fresh changes one.
    static orvalis::testing::HudHost hud(server);
    for (auto build : orvalis::commands::mods::kHudBuilds) hud.publish(build, orvalis::testing::HudHost::build_bytes(build));
    server.route("POST", "/orvalis-hud/_switch", [](const orvalis::testing::RecordedRequest& request) {
        auto build = request.query.find("build");
        auto mode = request.query.find("mode");
        if (build == request.query.end() || mode == request.query.end()) return Reply::text("build and mode wanted", 400);
        static int revision = 1;
        if (mode->second == "wrong-md5") {
            hud.set_md5_text(build->second, std::string(32, '0') + "\n");
        } else if (mode->second == "missing") {
            hud.withdraw(build->second);
        } else if (mode->second == "small") {
            hud.publish(build->second, orvalis::testing::HudHost::build_bytes(build->second, ++revision, 999));
        } else if (mode->second == "fresh") {
            hud.publish(build->second, orvalis::testing::HudHost::build_bytes(build->second, ++revision));
        } else {
            return Reply::text("unknown mode", 400);
        }
        return Reply::text("ok");
    });
    // What the repository was asked so far, for tests that count requests.
    server.route("GET", "/modrinth/_requests", [&server](const orvalis::testing::RecordedRequest&) {
        json paths = json::array();
        for (const auto& request : server.requests()) {
            if (request.path != "/modrinth/_requests") paths.push_back(request.path);
        }
        return Reply::json(paths.dump());
    });
    fs::create_directories(dir);
    std::ofstream out(dir / "endpoints.json", std::ios::binary | std::ios::trunc);
    out << orvalis::testing::ModRepository::endpoint_overrides(server.base_url()).dump(2) << "\n";
    if (!out.flush()) throw std::runtime_error("cannot write " + (dir / "endpoints.json").string());
    // Not an endpoint setting: the launcher takes it from ORVALIS_FILES_URL.
    std::ofstream files(dir / "files_url.txt", std::ios::binary | std::ios::trunc);
    files << hud.base_url();
    if (!files.flush()) throw std::runtime_error("cannot write " + (dir / "files_url.txt").string());
}

bool stdin_is_dev_null() {
    struct stat in {}, null {};
    if (fstat(STDIN_FILENO, &in) != 0) return true;
    if (stat("/dev/null", &null) != 0) return false;
    return in.st_dev == null.st_dev && in.st_ino == null.st_ino;
}

}  // namespace

int main(int argc, char** argv) {
    FixtureServer::Options options;
    options.worker_threads = kBenchmarkWorkerThreads;
    std::vector<std::pair<std::string, fs::path>> mounts;
    std::optional<fs::path> routes;
    std::optional<fs::path> java_runtimes;
    std::optional<fs::path> game_world;
    std::optional<fs::path> mod_repository;
    bool loaders = false;
    std::string fake_game_version = "fake-1.0";
    std::uint32_t fake_game_java = 17;
    bool fabric_world = false;
    bool fabric_api = false;
    std::string runtime_jvm = ORVALIS_JAVA;
    std::optional<std::string> held_runtime;
    std::optional<std::string> held_mod_file;
    bool watch_stdin = true;
    bool status_server = false;
    bool web_service = false;
    int status_port = 0;
    std::string status_motd = "Orvalis test server";
    int status_online = 0;
    int status_max = 20;
    std::string status_version = "1.21.4";
    std::optional<fs::path> status_json_file;
    bool signin = false;
    std::optional<fs::path> signin_endpoints;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) usage("missing value after " + arg);
            return argv[++i];
        };
        if (arg == "--port") {
            options.port = std::stoi(next());
        } else if (arg == "--host") {
            options.host = next();
        } else if (arg == "--threads") {
            options.worker_threads = static_cast<std::size_t>(std::stoul(next()));
        } else if (arg == "--latency-ms") {
            options.latency = std::chrono::milliseconds(std::stoul(next()));
        } else if (arg == "--root") {
            mounts.emplace_back("/", next());
        } else if (arg == "--mount") {
            const std::string value = next();
            const auto eq = value.find('=');
            if (eq == std::string::npos || value.empty() || value[0] != '/') usage("--mount wants /PREFIX=DIR");
            mounts.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        } else if (arg == "--routes") {
            routes = next();
        } else if (arg == "--java-runtimes") {
            java_runtimes = next();
        } else if (arg == "--game-world") {
            game_world = next();
        } else if (arg == "--mod-repository") {
            mod_repository = next();
        } else if (arg == "--fabric-api") {
            fabric_api = true;
        } else if (arg == "--hold-mod-file") {
            held_mod_file = next();
        } else if (arg == "--fabric") {
            fabric_world = true;
        } else if (arg == "--fake-game-version") {
            fake_game_version = next();
        } else if (arg == "--fake-game-java") {
            const std::string major = next();
            fake_game_java = static_cast<std::uint32_t>(std::strtoul(major.c_str(), nullptr, 10));
            if (!java_component(fake_game_java)) usage("--fake-game-java: no Java " + major);
        } else if (arg == "--loaders") {
            loaders = true;
        } else if (arg == "--hold-java-runtime") {
            held_runtime = next();
        } else if (arg == "--runtime-jvm") {
            runtime_jvm = next();
        } else if (arg == "--status-server") {
            status_server = true;
        } else if (arg == "--status-port") {
            status_server = true;
            status_port = std::stoi(next());
            if (status_port < 0 || status_port > 65535) usage("--status-port wants 0 to 65535");
        } else if (arg == "--status-motd") {
            status_server = true;
            status_motd = next();
        } else if (arg == "--status-online") {
            status_server = true;
            status_online = std::stoi(next());
        } else if (arg == "--status-max") {
            status_server = true;
            status_max = std::stoi(next());
        } else if (arg == "--status-version") {
            status_server = true;
            status_version = next();
        } else if (arg == "--status-json") {
            status_server = true;
            status_json_file = next();
        } else if (arg == "--signin") {
            signin = true;
        } else if (arg == "--signin-endpoints") {
            signin = true;
            signin_endpoints = next();
        } else if (arg == "--web-service") {
            web_service = true;
        } else if (arg == "--ignore-stdin") {
            watch_stdin = false;
        } else if (arg == "--help" || arg == "-h") {
            usage("help");
        } else {
            usage("unknown argument " + arg);
        }
    }

    // Every thread started from here on inherits the blocked set, so only
    // sigwait below sees these signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        FixtureServer server(options);
        for (const auto& [prefix, dir] : mounts) {
            if (!fs::is_directory(dir)) usage("not a directory: " + dir.string());
            server.serve_directory(prefix, dir);
        }
        if (routes) load_routes(server, *routes);
        if (java_runtimes) serve_java_runtimes(server, *java_runtimes, runtime_jvm, held_runtime);
        std::shared_ptr<orvalis::testing::SigninWorld> world;
        if (signin) world = orvalis::testing::SigninWorld::install(server);
        if (world && signin_endpoints) {
            std::ofstream out(*signin_endpoints, std::ios::binary | std::ios::trunc);
            out << world->endpoints().dump(2);
            if (!out.flush()) throw std::runtime_error("cannot write " + signin_endpoints->string());
        }
        orvalis::testing::TextureService textures;
        if (web_service) textures.install(server);
        orvalis::testing::ExceptionReports reports;
        if (web_service) reports.install(server);
        if (game_world) serve_game_world(server, *game_world, fake_game_version, fake_game_java, loaders, fabric_world);
        if (mod_repository) serve_mod_repository(server, *mod_repository, fabric_api, fake_game_version, held_mod_file);

        std::cout << server.base_url() << std::endl;

        std::unique_ptr<orvalis::testing::FakeStatusServer> status;
        std::unique_ptr<orvalis::testing::FakeDns> dns;
        if (status_server) {
            const std::string json =
                status_json_file ? read_file(*status_json_file)
                                 : orvalis::testing::FakeStatusServer::status_json(status_motd, status_online,
                                                                                   status_max, status_version);
            status = std::make_unique<orvalis::testing::FakeStatusServer>(json, static_cast<std::uint16_t>(status_port));
            dns = std::make_unique<orvalis::testing::FakeDns>();
            std::cout << "status-server 127.0.0.1:" << status->port() << "\n"
                      << "dns-server " << dns->address() << std::endl;
        }

        if (watch_stdin && !stdin_is_dev_null()) {
            std::thread([] {
                char buffer[4096];
                while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
                }
                kill(getpid(), SIGUSR1);
            }).detach();
        }
        int received = 0;
        sigwait(&signals, &received);
        if (status) status->stop();
        server.stop();
    } catch (const std::exception& e) {
        std::cerr << "orvalis-fixture-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
