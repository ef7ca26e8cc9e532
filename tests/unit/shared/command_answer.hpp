// A command run through the dispatcher as the page runs it, and its answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string_view>

#include "lib/registry.hpp"
#include "util/json.hpp"

namespace orvalis::testing {

// The answer of one command.
struct Answer {
    bool ok = false;
    OJson value;
};

// Runs a command through the dispatcher and waits up to `deadline` for its
// answer, which may come later from another thread. A command that is not
// in the table, or does not answer in time, fails the test.
inline Answer call_and_wait(std::string_view name, const Json& args, std::shared_ptr<AppHandle> app = nullptr,
                            std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    EXPECT_TRUE(lib::dispatch(name, args, std::move(app), [promise](bool ok, const OJson& value) {
        promise->set_value(Answer{ok, value});
    })) << name;
    if (answer.wait_for(deadline) != std::future_status::ready) {
        ADD_FAILURE() << name << " did not answer";
        return {};
    }
    return answer.get();
}

}  // namespace orvalis::testing
