// What the core asks of the window shell. The shell implements it; tests use
// a recording handle. Commands that emit events or open windows receive it
// from the registry, never as an argument from the page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Sends an event to the page. Callable from any thread; never blocks on
    // the page.
    virtual void emit(const std::string& event, const OJson& payload) = 0;

    // Opens the native open-file dialog and waits for the user's choice
    // (none when cancelled). Called from a worker thread.
    virtual Result<std::optional<std::string>> show_open_dialog(
        const std::string& title, const std::vector<FileFilter>& filters) {
        (void)title;
        (void)filters;
        return fail("File dialogs are not available");
    }

    // Opens the sign-in window on `url` and waits until it reaches the
    // redirect with `expected_state`; answers the authorization code.
    virtual Result<std::string> open_sign_in_window(const std::string& url,
                                                    const std::string& expected_state) {
        (void)url;
        (void)expected_state;
        return fail("Sign-in window is not available");
    }
};

// A handle that drops every event; used where no page exists (the CLI
// without event printing, background jobs).
class NullAppHandle final : public AppHandle {
public:
    void emit(const std::string&, const OJson&) override {}
};

}  // namespace orvalis
