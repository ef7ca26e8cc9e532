// A launcher home whose mod repository is the fixture server's: the test
// repository served on a loopback server, the "modrinth_api" setting on it,
// time that skips every wait of the repository fetch (and remembers it),
// download waits remembered but not slept, a fixed random source, and
// failure reports recorded instead of posted.
#pragma once

#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "launcher_home.hpp"
#include "virtual_time.hpp"
#include "commands/mods/mods_environment.hpp"
#include "commands/mods/response_cache.hpp"
#include "fixture_server.hpp"
#include "lib/endpoints.hpp"
#include "mod_repository.hpp"
#include "net/http/client.hpp"

namespace orvalis::testing {

struct RecordedReport {
    std::string message;
    std::string component;
    std::string action;
    Json metadata;
};

// The waits of downloads: remembered, never slept. They leave every clock
// alone, so a task polling for a busy destination cannot make another
// task's transfer look stalled.
class YieldingSleeper final : public Sleeper {
public:
    void sleep_for(std::chrono::milliseconds duration) override {
        {
            std::lock_guard lock(mutex_);
            waits_.push_back(duration);
        }
        std::this_thread::yield();
    }
    std::vector<std::chrono::milliseconds> waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::chrono::milliseconds> waits_;
};

class ModRepoHome : public LauncherHome {
protected:
    ModRepoHome() : repo_(ModRepository::synthetic()) {
        repo_.serve(server_);
        endpoints::set("modrinth_api", ModRepository::api_base(server_.base_url()));
        endpoints::set("web_service", server_.base_url());
        env_.fetch.sleeper = &time_;
        env_.fetch.rng = &rng_;
        env_.fetch.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
        env_.downloads.sleeper = &download_waits_;
        env_.downloads.rng = &rng_;
        env_.clock = &time_;
        env_.snapshot = [](const std::string& url) { return Json{{"probed", url}}; };
        env_.report = [this](std::string_view message, std::string_view component, std::string_view action,
                             commands::exceptions::ExceptionContext context) {
            std::lock_guard lock(reports_mutex_);
            reports_.push_back(RecordedReport{std::string(message), std::string(component), std::string(action),
                                              context.metadata.value_or(Json())});
        };
        commands::mods::set_environment_for_test(&env_);
        commands::mods::forget_cache_for_test();
    }
    ~ModRepoHome() override {
        commands::mods::set_environment_for_test(nullptr);
        commands::mods::forget_cache_for_test();
        endpoints::reset();
    }

    net::http::HttpClient client(net::http::HttpClientConfig config = net::http::presets::kStandard) {
        auto built = net::http::build_client(config);
        if (!built) throw std::runtime_error(built.error());
        return std::move(built).value();
    }
    std::string api(const std::string& path) const { return ModRepository::api_base(server_.base_url()) + path; }
    std::vector<long long> waits_ms() const {
        std::vector<long long> out;
        for (auto w : time_.waits()) out.push_back(w.count());
        return out;
    }
    std::vector<RecordedReport> reports() {
        std::lock_guard lock(reports_mutex_);
        return reports_;
    }
    // Requests for mod files (below /modrinth/files).
    std::size_t file_downloads() const {
        std::size_t n = 0;
        for (const auto& r : server_.requests()) n += r.path.rfind(ModRepository::kFilesPrefix, 0) == 0;
        return n;
    }
    std::size_t version_listings() const {
        std::size_t n = 0;
        for (const auto& r : server_.requests()) {
            n += r.path.size() > 8 && r.path.compare(r.path.size() - 8, 8, "/version") == 0;
        }
        return n;
    }

    FixtureServer server_;
    ModRepository repo_;
    SkippingTime time_;
    YieldingSleeper download_waits_;
    FixedRng rng_{0};
    commands::mods::Environment env_;

private:
    std::mutex reports_mutex_;
    std::vector<RecordedReport> reports_;
};

}  // namespace orvalis::testing
