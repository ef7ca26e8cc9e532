// The page's one door into the launcher, published on the web channel as
// "orvalis". The page calls invoke(callId, name, argsJson); the answer comes
// back exactly once as the signal answered(callId, ok, payloadJson), where
// payloadJson is the result, or the failure message as a JSON string.
// Backend events arrive as event(name, payloadJson) for names the page
// listens to.
//
// Names starting "plugin:" are page operations the shell answers itself
// (application version, the web service's address, opening links, restart,
// the open-file dialog, page log lines, event subscriptions, the
// self-updater); every other name goes to the command registry.
//
// Registry calls leave the main thread: they run on the bridge's command
// thread one after another in the order the page made them (synchronous
// commands inside that turn, asynchronous ones started from it), so a slow
// synchronous command never stops the window from drawing, serving its files
// or answering page operations.
//
// The self-updater's operations: "plugin:updater|check" answers null or
// {rid, currentVersion, version, date, body, rawJson};
// "plugin:updater|download" and "plugin:updater|download_and_install" take
// {rid, onEvent} and send their progress as the event named by `onEvent`
// (the page listens to it first): {"event": "Started", "data":
// {"contentLength": n}}, {"event": "Progress", "data": {"chunkLength": n}},
// {"event": "Finished"}; "plugin:updater|install" {rid} installs what
// "download" fetched. The page restarts the launcher afterwards.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "file_dialog.hpp"
#include "lib/app_handle.hpp"
#include "main_thread.hpp"
#include "updater.hpp"
#include "util/json.hpp"
#include "util/serial_worker.hpp"

namespace orvalis::shell {

// The effects behind the page operations; tests replace them.
struct BridgeServices {
    std::string app_name{};
    std::string app_version{};
    std::function<bool(const QUrl&)> open_url{};  // hands a vetted link to the system
    std::function<void()> restart{};              // starts a new launcher and ends this one
    std::function<void(const OpenDialogOptions&, DialogDone)> open_dialog{};
    std::shared_ptr<updater::Updater> updater{};  // none: the updater operations fail
};

// The failure text for a page operation the page may not call.
std::string not_allowed_message(std::string_view name);

class Bridge : public QObject {
    Q_OBJECT
public:
    explicit Bridge(BridgeServices services, QObject* parent = nullptr);
    ~Bridge() override;

    // Runs posted work on this object's (the main) thread.
    const std::shared_ptr<MainThread>& main_thread() const { return main_; }

    // The handle given to backend commands.
    void set_app_handle(std::shared_ptr<AppHandle> app) { app_ = std::move(app); }

    Q_INVOKABLE void invoke(const QString& callId, const QString& name, const QString& argsJson);

    // Sends a backend event to the page when it listens to `name`. Main
    // thread only; AppHandle::emit posts here.
    void deliver_event(const std::string& name, const OJson& payload);

Q_SIGNALS:
    void answered(const QString& callId, bool ok, const QString& payloadJson);
    void event(const QString& name, const QString& payloadJson);

private:
    using Reply = std::function<void(bool ok, const OJson& value)>;

    Reply reply_for(const QString& call_id);
    void run_page_operation(std::string_view name, const Json& args, const Reply& reply);
    void run_updater_operation(std::string_view name, std::string_view op, const Json& args, const Reply& reply);

    // An update the page was told about, by its rid. Main thread only; the
    // worker that downloads or installs it holds its own reference.
    struct KnownUpdate {
        updater::UpdateInfo info;
        std::mutex mutex;  // guards verified; taken by the worker and by install
        std::optional<updater::VerifiedUpdate> verified;
    };

    BridgeServices services_;
    std::shared_ptr<MainThread> main_;
    std::shared_ptr<AppHandle> app_;
    // Page subscriptions: event name -> listener ids. Main thread only.
    std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners_;
    std::uint64_t next_listener_id_ = 1;
    std::map<std::uint64_t, std::shared_ptr<KnownUpdate>> updates_;
    std::uint64_t next_update_id_ = 1;
    // Set while an update downloads or installs; one at a time.
    std::shared_ptr<std::atomic<bool>> update_busy_ = std::make_shared<std::atomic<bool>>(false);
    // Last, so it is the first to go: calls still queued when the window
    // closes run to their end while the rest of the bridge exists.
    SerialWorker commands_{"commands"};
};

}  // namespace orvalis::shell
