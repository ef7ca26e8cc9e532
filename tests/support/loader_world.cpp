#include "loader_world.hpp"

#include <fmt/format.h>

#include <set>
#include <stdexcept>

#include "util/digest.hpp"
#include "util/text.hpp"
#include "util/zip.hpp"

namespace orvalis::testing {

namespace {

const std::vector<std::pair<std::string, std::string>> kNeoForgeBuilds = {
    {"1.21.1", "21.1.233"}, {"1.21.4", "21.4.157"}, {"1.21.11", "21.11.42"}, {"26.1.2", "26.1.2.68-beta"}};

constexpr const char* kForgeBuild = "1.8.9-11.15.1.2318-1.8.9";

const std::vector<std::pair<std::string, digest::Algorithm>> kNeoForgeDigests = {
    {".md5", digest::Algorithm::Md5},
    {".sha1", digest::Algorithm::Sha1},
    {".sha256", digest::Algorithm::Sha256},
    {".sha512", digest::Algorithm::Sha512}};

std::string library_jar(const std::string& name) {
    return make_zip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n"}, {"forge-world/" + name + ".txt", name + "\n"}});
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string sha256(const std::string& bytes) { return digest::hex_digest(digest::Algorithm::Sha256, bytes); }

}  // namespace

LoaderWorld LoaderWorld::standard() {
    LoaderWorld world;
    const std::string forge_name = std::string("net.minecraftforge:forge:") + kForgeBuild;
    world.forge_libraries = {
        {forge_name, library_jar("forge"), "{base}/forge-maven/", Json::array({"{sha1}"})},
        {"net.minecraft:launchwrapper:1.12", library_jar("launchwrapper")},
        {"org.ow2.asm:asm-all:5.0.3", library_jar("asm-all")},
        {"com.typesafe:config:1.2.1", library_jar("config"), "{base}/forge-maven//",
         Json::array({"{sha1}", "7d7bc36df0989d72f2d5d057309675777acc528b"})},
        {"org.example:mac-only:1.0", library_jar("mac-only"), "{base}/forge-maven/", nullptr,
         Json::array({Json{{"action", "allow"}}, Json{{"action", "disallow"}, {"os", {{"name", "osx"}}}}}), false},
    };
    for (const auto& [mc, build] : kNeoForgeBuilds) {
        world.neoforge_properties[build] = {{"build", build}, {"inheritsFrom", mc}};
    }
    return world;
}

void LoaderWorld::add_parent_versions(GameWorld& world) {
    auto legacy = GameWorld::fake_game_version("1.8.9");
    legacy.legacy_arguments = true;
    world.add_version(std::move(legacy));
    for (const auto& [mc, build] : kNeoForgeBuilds) world.add_version(GameWorld::fake_game_version(mc));
}

std::vector<std::string> LoaderWorld::modern_parent_versions() {
    std::vector<std::string> versions;
    for (const auto& [mc, build] : kNeoForgeBuilds) versions.push_back(mc);
    return versions;
}

RepoProject LoaderWorld::fabric_api_project(const std::vector<std::string>& game_versions, RepoFile::Digests digests) {
    RepoProject project{"P-fabric-api", "fabric-api", "Fabric API"};
    std::set<std::string> seen;
    for (const auto& game : game_versions) {
        if (!seen.insert(game).second) continue;
        project.versions.push_back({"V-api-beta-" + game, "Fabric API beta", "0.103.0+" + game, "beta", {game}, {"fabric"},
                                    {{"fabric-api-0.103.0+" + game + ".jar", 4096, true}}});
        project.versions.push_back({"V-api-release-" + game, "Fabric API", "0.102.0+" + game, "release", {game}, {"fabric"},
                                    {{"fabric-api-0.102.0+" + game + "-sources.jar", 2048, false},
                                     {"fabric-api-0.102.0+" + game + ".jar", 4096, true, digests}}});
    }
    return project;
}

std::string LoaderWorld::forge_library_path(const ForgeLibrary& library) {
    const auto parts = text::split(library.name, ':');
    const std::string group = replace_all(parts.at(0), ".", "/");
    const std::string& artifact = parts.at(1);
    const std::string& version = parts.at(2);
    const std::string file = parts.at(0) == "net.minecraftforge" && artifact == "forge"
                                 ? fmt::format("{}-{}-universal.jar", artifact, version)
                                 : fmt::format("{}-{}.jar", artifact, version);
    return fmt::format("{}/{}/{}/{}", group, artifact, version, file);
}

Json LoaderWorld::forge_install_profile(const std::string& base_url) const {
    Json libraries = Json::array();
    for (const auto& library : forge_libraries) {
        Json entry = {{"name", library.name}};
        if (library.root) entry["url"] = replace_all(*library.root, "{base}", base_url);
        if (!library.checksums.is_null()) {
            Json sums = Json::array();
            const std::string sha1 = digest::hex_digest(digest::Algorithm::Sha1, library.bytes);
            for (const auto& sum : library.checksums) {
                sums.push_back(sum.is_string() ? Json(replace_all(sum.get<std::string>(), "{sha1}", sha1)) : sum);
            }
            entry["checksums"] = sums;
        }
        if (!library.rules.is_null()) entry["rules"] = library.rules;
        libraries.push_back(entry);
    }
    Json version_info = {
        {"id", kForgeId},
        {"time", "2016-01-13T00:00:00-0500"},
        {"releaseTime", "1960-01-01T00:00:00-0700"},
        {"type", "release"},
        {"minecraftArguments",
         "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} --assetsDir "
         "${assets_root} --assetIndex ${assets_index_name} --uuid ${auth_uuid} --accessToken ${auth_access_token} "
         "--userProperties ${user_properties} --userType ${user_type} --tweakClass "
         "net.minecraftforge.fml.common.launcher.FMLTweaker"},
        {"mainClass", ORVALIS_FAKE_GAME_MAIN_CLASS},
        {"minimumLauncherVersion", 14},
        {"inheritsFrom", "1.8.9"},
        {"jar", "1.8.9"},
        {"libraries", libraries},
    };
    for (const auto& [key, value] : version_info_overrides.items()) version_info[key] = value;
    return {{"install",
             {{"profileName", "Forge"},
              {"target", kForgeId},
              {"path", std::string("net.minecraftforge:forge:") + kForgeBuild},
              {"minecraft", "1.8.9"}}},
            {"versionInfo", version_info}};
}

std::string LoaderWorld::forge_installer(const std::string& base_url) const {
    if (raw_forge_installer) return *raw_forge_installer;
    return make_zip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n"},
                     {"big_logo.png", "not really a picture"},
                     {"install_profile.json", forge_install_profile(base_url).dump(2)}});
}

std::string LoaderWorld::neoforge_installer(const std::map<std::string, std::string>& properties) {
    auto reader = zip::ZipReader::open(ORVALIS_FAKE_NEOFORGE_INSTALLER_JAR);
    if (!reader) throw std::runtime_error("cannot read the fake NeoForge installer: " + reader.error());
    std::vector<std::pair<std::string, std::string>> entries;
    for (;;) {
        auto entry = reader->next();
        if (!entry) throw std::runtime_error(entry.error());
        if (!*entry) break;
        if ((*entry)->type != zip::Entry::Type::File) continue;
        auto data = reader->read_data(std::size_t(64) << 20);
        if (!data) throw std::runtime_error(data.error());
        entries.emplace_back((*entry)->name, std::move(data).value());
    }
    std::string text;
    for (const auto& [key, value] : properties) {
        text += key + "=";
        for (char c : value) {
            if (c == '\\') text += "\\\\";
            else if (c == '\n') text += "\\n";
            else text += c;
        }
        text += "\n";
    }
    entries.emplace_back("fake-installer.properties", text);
    return make_zip(entries);
}

std::string LoaderWorld::neoforge_installer_for(const std::string& build) const {
    return neoforge_installer(neoforge_properties.at(build));
}

std::string LoaderWorld::forge_installer_path() {
    return fmt::format("{}/net/minecraftforge/forge/{}/forge-{}-installer.jar", kForgeMaven, kForgeBuild, kForgeBuild);
}

std::string LoaderWorld::neoforge_installer_path(const std::string& build) {
    return fmt::format("{}/releases/net/neoforged/neoforge/{}/neoforge-{}-installer.jar", kNeoForgeMaven, build, build);
}

std::map<std::string, std::string> LoaderWorld::files(const std::string& base_url) const {
    std::map<std::string, std::string> out;
    // The Forge repository publishes ".md5" and ".sha1" beside a 2016
    // installer, no ".sha256"; NeoForge's publishes all four digests.
    const std::string forge = forge_installer(base_url);
    out[forge_installer_path()] = forge;
    out[forge_installer_path() + ".md5"] = digest::hex_digest(digest::Algorithm::Md5, forge);
    out[forge_installer_path() + ".sha1"] = digest::hex_digest(digest::Algorithm::Sha1, forge);
    for (const auto& library : forge_libraries) {
        if (!library.served) continue;
        const std::string prefix = library.root ? std::string(kForgeMaven) : std::string(GameWorld::kLibrariesPrefix);
        out[prefix + "/" + forge_library_path(library)] = library.bytes;
    }
    for (const auto& [build, properties] : neoforge_properties) {
        const std::string installer = neoforge_installer(properties);
        out[neoforge_installer_path(build)] = installer;
        for (const auto& [suffix, algorithm] : kNeoForgeDigests) {
            out[neoforge_installer_path(build) + suffix] = digest::hex_digest(algorithm, installer);
        }
    }
    return out;
}

void LoaderWorld::serve(FixtureServer& server) const { server.serve_files(files(server.base_url())); }

Json LoaderWorld::endpoint_overrides(const std::string& base_url) const {
    Json settings = {{"forge_maven", base_url + std::string(kForgeMaven)},
                     {"neoforge_maven", base_url + std::string(kNeoForgeMaven)},
                     {"forge_installer_sha256", sha256(forge_installer(base_url))}};
    for (const auto& [build, properties] : neoforge_properties) {
        settings["neoforge_installer_sha256_" + build] = sha256(neoforge_installer(properties));
    }
    return settings;
}

}  // namespace orvalis::testing
