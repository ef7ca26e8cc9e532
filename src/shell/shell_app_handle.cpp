#include "shell_app_handle.hpp"

#include <future>

#include "commands/accounts/oauth.hpp"
#include "commands/accounts/oauth_redirect.hpp"
#include "lib/endpoints.hpp"
#include "sign_in_window.hpp"

namespace orvalis::shell {

ShellAppHandle::ShellAppHandle(Bridge* bridge, std::function<void(const OpenDialogOptions&, DialogDone)> open_dialog)
    : bridge_(bridge), main_(bridge->main_thread()), open_dialog_(std::move(open_dialog)) {}

void ShellAppHandle::emit(const std::string& event, const OJson& payload) {
    Bridge* bridge = bridge_;
    main_->post([bridge, event, payload] { bridge->deliver_event(event, payload); });
}

Result<std::optional<std::string>> ShellAppHandle::show_open_dialog(const std::string& title,
                                                                    const std::vector<FileFilter>& filters) {
    if (main_->is_current()) {
        // The caller would block the loop the dialog needs.
        return fail("The file dialog cannot be opened from the main thread");
    }
    auto chosen = std::make_shared<std::promise<std::optional<std::string>>>();
    std::future<std::optional<std::string>> answer = chosen->get_future();
    OpenDialogOptions options;
    options.title = QString::fromStdString(title);
    options.filters = filters;
    bool posted = main_->post([this, options, chosen] {
        open_dialog_(options, [chosen](std::optional<QStringList> paths) {
            if (paths && !paths->isEmpty()) {
                chosen->set_value(paths->front().toStdString());
            } else {
                chosen->set_value(std::nullopt);
            }
        });
    });
    if (!posted) return fail("File dialogs are not available");
    try {
        return answer.get();
    } catch (const std::future_error&) {
        // The window closed before the dialog could answer.
        return fail("File dialogs are not available");
    }
}

Result<std::string> ShellAppHandle::open_sign_in_window(const std::string& url, const std::string& expected_state) {
    if (main_->is_current()) {
        // The caller would block the loop the window needs.
        return fail("The sign-in window cannot be opened from the main thread");
    }
    auto outcome = std::make_shared<std::promise<Result<std::string>>>();
    std::future<Result<std::string>> answer = outcome->get_future();
    SignInOptions options;
    options.url = QUrl(QString::fromStdString(url), QUrl::StrictMode);
    options.redirect_uri = endpoints::get(commands::oauth::setting::kDesktopRedirect);
    options.expected_state = expected_state;
    options.timeout = sign_in_timeout_;
    const bool posted = main_->post([options, outcome] {
        auto opened = SignInWindow::open(options, [outcome](Result<std::string> result) {
            outcome->set_value(std::move(result));
        });
        if (!opened) outcome->set_value(fail(commands::oauth::webview_failure(opened.error())));
    });
    if (!posted) return fail("Sign-in window is not available");
    try {
        return answer.get();
    } catch (const std::future_error&) {
        // The launcher closed before the window could open.
        return fail(std::string(commands::oauth::kCancelledMessage));
    }
}

}  // namespace orvalis::shell
