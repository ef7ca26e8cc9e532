// The page's updater operations through the bridge: check, download with
// progress events, install, and the refusals.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "bridge.hpp"
#include "event_loop.hpp"
#include "fixture_server.hpp"
#include "temp_dir.hpp"
#include "update_builder.hpp"

namespace orvalis::shell {
namespace {

namespace fs = std::filesystem;
using orvalis::testing::read_file;
using orvalis::testing::SigningKey;
using orvalis::testing::write_file;
using testing::pump_until;

class UpdaterBridge : public ::testing::Test {
protected:
    UpdaterBridge() {
        write_file(program, "old program");
        ::chmod(program.c_str(), 0755);
        publish(read_file_or_build());
        make_bridge(std::make_shared<updater::Updater>(updater::UpdaterSettings{
            .endpoint = server.url("/updates/{{target}}-{{arch}}/latest.json"),
            .public_key = key.public_key_setting(),
            .current_version = "2.1.1",
            .program = program,
            .allow_loopback_http = true,
        }));
    }

    std::string read_file_or_build() {
        EXPECT_TRUE(orvalis::testing::write_tar_gz(work / "update.tar.gz", {{.name = "orvalis", .content = new_program}})
                        .ok());
        return read_file(work / "update.tar.gz");
    }

    // Serves the manifest and `served` as the archive, signed over the
    // archive that was built (so other served bytes are a tampered update).
    void publish(const std::string& served) {
        auto signature = key.sign_file(work / "update.tar.gz");
        ASSERT_TRUE(signature.ok());
        server.serve_file("/files/update.tar.gz", served);
        Json manifest = {{"version", "2.2.0"},
                         {"platforms",
                          {{"linux-x86_64", {{"url", server.url("/files/update.tar.gz")}, {"signature", *signature}}}}}};
        server.serve_json("/updates/linux-x86_64/latest.json", manifest.dump());
    }

    void make_bridge(std::shared_ptr<updater::Updater> updater) {
        bridge = std::make_unique<Bridge>(BridgeServices{.updater = std::move(updater)});
        QObject::connect(bridge.get(), &Bridge::answered, [this](const QString& id, bool ok, const QString& payload) {
            answers[id] = {ok, Json::parse(payload.toStdString())};
            order.push_back("answer " + id.toStdString());
        });
        QObject::connect(bridge.get(), &Bridge::event, [this](const QString& name, const QString& payload) {
            events.emplace_back(name.toStdString(), Json::parse(payload.toStdString()));
            order.push_back("event");
        });
    }

    std::pair<bool, Json> call(const std::string& name, const Json& args = Json::object()) {
        const QString id = QString::number(++next_call);
        bridge->invoke(id, QString::fromStdString(name), QString::fromStdString(args.dump()));
        EXPECT_TRUE(pump_until([&] { return answers.count(id) > 0; }, std::chrono::seconds(30))) << name;
        return answers[id];
    }

    orvalis::testing::FixtureServer server;
    orvalis::testing::TempDir install_dir, work;
    fs::path program = install_dir / "orvalis";
    std::string new_program = std::string(700 * 1024, 'n');
    SigningKey key = SigningKey::generate();
    std::unique_ptr<Bridge> bridge;
    std::map<QString, std::pair<bool, Json>> answers;
    std::vector<std::pair<std::string, Json>> events;
    std::vector<std::string> order;
    int next_call = 0;
};

TEST_F(UpdaterBridge, ChecksThenDownloadsAndInstallsWithProgress) {
    auto [checked, update] = call("plugin:updater|check");
    ASSERT_TRUE(checked) << update;
    EXPECT_EQ(update["version"], "2.2.0");
    EXPECT_EQ(update["currentVersion"], "2.1.1");
    ASSERT_TRUE(update["rid"].is_number_unsigned());

    ASSERT_TRUE(call("plugin:event|listen", {{"event", "updater://progress/1"}}).first);
    order.clear();
    auto [installed, value] = call("plugin:updater|download_and_install",
                                   {{"rid", update["rid"]}, {"onEvent", "updater://progress/1"}});
    ASSERT_TRUE(installed) << value;
    EXPECT_TRUE(value.is_null());
    EXPECT_EQ(read_file(program), new_program);

    ASSERT_GE(events.size(), 3u);
    for (const auto& [name, payload] : events) EXPECT_EQ(name, "updater://progress/1");
    EXPECT_EQ(events.front().second["event"], "Started");
    const auto length = events.front().second["data"]["contentLength"].get<std::uint64_t>();
    EXPECT_EQ(length, fs::file_size(work / "update.tar.gz"));
    std::uint64_t received = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].second["event"], "Progress");
        received += events[i].second["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(received, length);
    EXPECT_EQ(events.back().second, (Json{{"event", "Finished"}}));
    // Every event reached the page before the answer.
    EXPECT_EQ(order.back().rfind("answer ", 0), 0u);
    EXPECT_EQ(std::count(order.begin(), order.end(), "event"), static_cast<long>(events.size()));
}

TEST_F(UpdaterBridge, DownloadThenInstallAsTwoSteps) {
    auto [checked, update] = call("plugin:updater|check");
    ASSERT_TRUE(checked) << update;
    auto early = call("plugin:updater|install", {{"rid", update["rid"]}});
    EXPECT_FALSE(early.first);
    EXPECT_EQ(early.second, "Launcher 2.2.0 has not been downloaded");

    // Without an event name the download runs quietly.
    auto downloaded = call("plugin:updater|download", {{"rid", update["rid"]}});
    ASSERT_TRUE(downloaded.first) << downloaded.second;
    EXPECT_EQ(read_file(program), "old program");
    EXPECT_TRUE(events.empty());
    auto installed = call("plugin:updater|install", {{"rid", update["rid"]}});
    ASSERT_TRUE(installed.first) << installed.second;
    EXPECT_EQ(read_file(program), new_program);
}

TEST_F(UpdaterBridge, ATamperedUpdateIsRefusedAndTheRunningVersionStays) {
    ASSERT_TRUE(orvalis::testing::write_tar_gz(work / "evil.tar.gz", {{.name = "orvalis", .content = "evil"}}).ok());
    publish(read_file(work / "evil.tar.gz"));
    auto [checked, update] = call("plugin:updater|check");
    ASSERT_TRUE(checked) << update;
    auto refused = call("plugin:updater|download_and_install", {{"rid", update["rid"]}});
    EXPECT_FALSE(refused.first);
    EXPECT_EQ(refused.second, "The update's signature does not match the downloaded archive");
    EXPECT_EQ(read_file(program), "old program");
    for (const auto& entry : fs::directory_iterator(install_dir.path())) EXPECT_EQ(entry.path(), program);
}

TEST_F(UpdaterBridge, RefusesUnknownUpdatesBadArgumentsAndAMissingUpdater) {
    struct Case {
        std::string name;
        Json args;
        std::string message;
    };
    const Case cases[] = {
        {"plugin:updater|download_and_install", {{"rid", 99}}, "No update with rid 99"},
        {"plugin:updater|install", Json::object(), "plugin:updater|install needs a numeric argument `rid`"},
        {"plugin:updater|download", {{"rid", "1"}}, "plugin:updater|download needs a numeric argument `rid`"},
    };
    for (const auto& c : cases) {
        auto [ok, value] = call(c.name, c.args);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(value, c.message) << c.name;
    }
    auto [checked, update] = call("plugin:updater|check");
    ASSERT_TRUE(checked);
    auto bad_event = call("plugin:updater|download", {{"rid", update["rid"]}, {"onEvent", "no spaces please"}});
    EXPECT_FALSE(bad_event.first);
    EXPECT_EQ(bad_event.second, "plugin:updater|download needs an event name in `onEvent`");

    make_bridge(nullptr);
    auto missing = call("plugin:updater|check");
    EXPECT_FALSE(missing.first);
    EXPECT_EQ(missing.second, "The updater is not available");
    EXPECT_EQ(read_file(program), "old program");
}

TEST_F(UpdaterBridge, NoUpdateAnswersNull) {
    server.serve_json("/updates/linux-x86_64/latest.json", R"({"version": "2.1.1", "platforms": {}})");
    auto [ok, value] = call("plugin:updater|check");
    ASSERT_TRUE(ok) << value;
    EXPECT_TRUE(value.is_null());
}

}  // namespace
}  // namespace orvalis::shell
