// A launcher home with the game world and the loader world on the fixture
// server: the game vendor's versions (with the plain versions the loaders
// inherit from), the Forge installer with its libraries and the NeoForge
// installers, every endpoint setting pointed at the server, and the maker's
// error-report service answering there. A test may change `world` and
// `loaders` before `serve()`.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "command_answer.hpp"
#include "launcher_home.hpp"
#include "commands/diagnostics/web_service.hpp"
#include "fixture_server.hpp"
#include "game_world.hpp"
#include "lib/endpoints.hpp"
#include "loader_world.hpp"
#include "recording_app_handle.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace orvalis::testing {

class LoaderHome : public LauncherHome {
protected:
    LoaderHome() : world(GameWorld::synthetic()), loaders(LoaderWorld::standard()) {
        LoaderWorld::add_parent_versions(world);
        std::filesystem::create_directories(tmp_dir());
        endpoints::set(commands::web_service::kBaseUrlSetting, server.base_url());
        server.route("POST", std::string(commands::web_service::kExceptionsPath),
                     [](const RecordedRequest&) { return Reply::json(R"({"ok":true})", 201); });
    }
    ~LoaderHome() override {
        // Reports still being posted must land here.
        server.wait_for_requests(server.request_count(), std::chrono::seconds(1));
        endpoints::reset();
    }

    // Serves both worlds and points every setting at the server.
    void serve() {
        world.serve(server);
        loaders.serve(server);
        for (const auto& overrides : {GameWorld::endpoint_overrides(server.base_url()),
                                      loaders.endpoint_overrides(server.base_url())}) {
            for (const auto& [key, value] : overrides.items()) endpoints::set(key, value.get<std::string>());
        }
    }

    // The reports posted to the maker's service, once `count` have arrived.
    std::vector<Json> reports(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<Json> out;
        while (std::chrono::steady_clock::now() < deadline) {
            out.clear();
            for (const auto& r : server.requests_to(commands::web_service::kExceptionsPath)) {
                out.push_back(Json::parse(r.body));
            }
            if (out.size() >= count) break;
            server.wait_for_requests(server.request_count() + 1, std::chrono::milliseconds(100));
        }
        return out;
    }

    // The scratch space the launcher's temporary directories go to.
    std::filesystem::path tmp_dir() const { return root() / "tmp"; }
    // Names left in it.
    std::set<std::string> tmp_names() const { return names_in(tmp_dir()); }

    // The progress events as (status, current, total, item) texts.
    static std::vector<std::string> progress_lines(const RecordingAppHandle& app) {
        std::vector<std::string> out;
        for (const auto& p : app.payloads("mod-install-progress")) out.push_back(p.dump());
        return out;
    }
    static std::string progress(const std::string& status, int current, const std::string& item) {
        OJson p = OJson::object();
        p["status"] = status;
        p["current"] = current;
        p["total"] = 100;
        p["item"] = item;
        return p.dump();
    }

    FixtureServer server;
    GameWorld world;
    LoaderWorld loaders;
    std::shared_ptr<RecordingAppHandle> app = std::make_shared<RecordingAppHandle>();
    ScopedEnv tmpdir_{"TMPDIR", (root() / "tmp").string()};
};

}  // namespace orvalis::testing
