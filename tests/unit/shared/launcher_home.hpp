// A throw-away home for tests of the launcher's stores: HOME and
// XDG_DATA_HOME point into a temporary directory (so the launcher data
// directory is <tmp>/data/Orvalis and the game directory <tmp>/home/.orvalis),
// an in-memory credential store stands in for the user's keyring, the
// machine's memory reads as 16384 MiB, and log lines are captured.
// Everything is put back when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "command_answer.hpp"
#include "app/register_all.hpp"
#include "commands/profiles/directories.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "platform/credential_store_memory.hpp"
#include "platform/memory.hpp"
#include "temp_dir.hpp"
#include "scoped_env.hpp"

namespace orvalis::testing {

class LauncherHome : public ::testing::Test {
protected:
    LauncherHome()
        : home_("HOME", (tmp_.path() / "home").string()), data_("XDG_DATA_HOME", (tmp_.path() / "data").string()) {
        app::bind_all_handlers();
        platform::set_credential_store_for_test(keyring_);
        platform::set_total_memory_mb_for_test(16384);
        sink_ = logging::add_sink([this](const std::string& line, logging::Level level) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LauncherHome() override {
        logging::remove_sink(sink_);
        platform::set_total_memory_mb_for_test(std::nullopt);
        platform::set_credential_store_for_test(nullptr);
    }

    std::filesystem::path data_dir() const { return tmp_.path() / "data" / "Orvalis"; }
    std::filesystem::path game_dir() const { return tmp_.path() / "home" / ".orvalis"; }
    const std::filesystem::path& root() const { return tmp_.path(); }

    // Runs a synchronous command through the dispatcher.
    Answer call(std::string_view name, const Json& args = Json::object()) {
        Answer answer;
        bool answered = false;
        bool found = lib::dispatch(name, args, nullptr, [&](bool ok, const OJson& value) {
            answer.ok = ok;
            answer.value = value;
            answered = true;
        });
        EXPECT_TRUE(found) << name;
        EXPECT_TRUE(answered) << name << " was not answered inline";
        return answer;
    }

    // Captured lines that end with "[LEVEL][target] message".
    std::size_t logged(std::string_view level, std::string_view target, std::string_view message) {
        const std::string tail = "[" + std::string(level) + "][" + std::string(target) + "] " + std::string(message);
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& line) {
            return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
        }));
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // Names in a directory, sorted.
    static std::set<std::string> names_in(const std::filesystem::path& dir) {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    std::shared_ptr<platform::MemoryCredentialStore> keyring_ = std::make_shared<platform::MemoryCredentialStore>();

private:
    TempDir tmp_;
    ScopedEnv home_;
    ScopedEnv data_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    int sink_ = 0;
};

}  // namespace orvalis::testing
