#include "shell_app_handle.hpp"

#include <future>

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

Result<std::string> ShellAppHandle::open_sign_in_window(const std::string&, const std::string&) {
    return fail("Not implemented");
}

}  // namespace orvalis::shell
