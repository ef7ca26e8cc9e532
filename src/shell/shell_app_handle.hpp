// The window shell's side of AppHandle: events go to the page through the
// bridge on the main thread; the file dialog opens on the main thread while
// the calling worker waits for the user's choice.
#pragma once

#include <chrono>
#include <memory>

#include "bridge.hpp"
#include "commands/accounts/oauth_redirect.hpp"
#include "lib/app_handle.hpp"

namespace orvalis::shell {

class ShellAppHandle final : public AppHandle {
public:
    // `bridge` must outlive every task posted through its main thread (it
    // does: posted tasks are dropped with it).
    ShellAppHandle(Bridge* bridge, std::function<void(const OpenDialogOptions&, DialogDone)> open_dialog);

    void emit(const std::string& event, const OJson& payload) override;
    Result<std::optional<std::string>> show_open_dialog(const std::string& title,
                                                        const std::vector<FileFilter>& filters) override;
    // Opens the sign-in window on the main thread and waits, on the calling
    // worker, for its code or failure (the window keeps the time limit).
    Result<std::string> open_sign_in_window(const std::string& url, const std::string& expected_state) override;

    // Shortens the sign-in time limit (tests).
    void set_sign_in_timeout(std::chrono::milliseconds timeout) { sign_in_timeout_ = timeout; }

private:
    Bridge* bridge_;
    std::shared_ptr<MainThread> main_;
    std::function<void(const OpenDialogOptions&, DialogDone)> open_dialog_;
    std::chrono::milliseconds sign_in_timeout_ = commands::oauth::kSignInTimeout;
};

}  // namespace orvalis::shell
