#include "bridge.hpp"

#include <fmt/format.h>

#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "util/executor.hpp"
#include "util/json_parse.hpp"

namespace orvalis::shell {
namespace {

constexpr std::string_view kTarget = "orvalis_lib::shell";
constexpr std::string_view kPagePrefix = "plugin:";
constexpr std::string_view kPageLogTarget = "webview";
constexpr std::string_view kUpdaterPrefix = "updater|";

QString to_qstring(const OJson& value) { return QString::fromStdString(to_compact(value)); }

// Event names the page may subscribe to: letters, digits, '-', '/', ':', '_'.
bool is_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

Result<std::string> string_arg(const Json& args, const char* key, std::string_view operation) {
    auto it = args.is_object() ? args.find(key) : args.end();
    if (it == args.end() || !it->is_string()) {
        return fail(fmt::format("{} needs a string argument `{}`", operation, key));
    }
    return it->get<std::string>();
}

std::optional<logging::Level> page_log_level(const Json& value) {
    if (!value.is_number_unsigned()) return std::nullopt;
    switch (value.get<std::uint64_t>()) {
        case 1: return logging::Level::Trace;
        case 2: return logging::Level::Debug;
        case 3: return logging::Level::Info;
        case 4: return logging::Level::Warn;
        case 5: return logging::Level::Error;
        default: return std::nullopt;
    }
}

// A page-supplied source location becomes part of a log target: keep it to
// one printable line.
std::string clean_location(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 200)) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
    }
    return out;
}

OJson dialog_answer(const std::optional<QStringList>& chosen, bool multiple) {
    if (!chosen) return OJson(nullptr);
    if (!multiple) return OJson(chosen->front().toStdString());
    OJson list = OJson::array();
    for (const auto& path : *chosen) list.push_back(path.toStdString());
    return list;
}

}  // namespace

std::string not_allowed_message(std::string_view name) {
    return fmt::format("{} is not allowed for this page", name);
}

Bridge::Bridge(BridgeServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), main_(std::make_shared<MainThread>(this)) {}

Bridge::~Bridge() { main_->close(); }

Bridge::Reply Bridge::reply_for(const QString& call_id) {
    // Backend commands answer on the command thread (synchronous ones) or on
    // a runtime worker; either way the signal is sent from the main thread.
    // When the bridge is gone the answer has nobody to go to.
    std::weak_ptr<MainThread> main = main_;
    return [this, main, call_id](bool ok, const OJson& value) {
        QString payload = to_qstring(value);
        if (auto m = main.lock()) {
            m->post([this, call_id, ok, payload] { Q_EMIT answered(call_id, ok, payload); });
        }
    };
}

void Bridge::invoke(const QString& callId, const QString& name, const QString& argsJson) {
    const std::string command = name.toStdString();
    Reply reply = reply_for(callId);

    Json args = Json::object();
    if (!argsJson.isEmpty()) {
        try {
            args = parse_json(argsJson.toStdString());
        } catch (const std::exception& e) {
            reply(false, OJson(fmt::format("Invalid arguments for {}: {}", command, e.what())));
            return;
        }
    }

    if (command.starts_with(kPagePrefix)) {
        run_page_operation(command, args, reply);
        return;
    }
    commands_.post([command, args = std::move(args), app = app_, reply = std::move(reply)] {
        bool known = false;
        try {
            known = lib::dispatch(command, args, app, reply);
        } catch (const std::exception& e) {
            reply(false, OJson(fmt::format("Command {} failed: {}", command, e.what())));
            return;
        }
        if (!known) reply(false, OJson(lib::not_found_message(command)));
    });
}

void Bridge::run_page_operation(std::string_view name, const Json& args, const Reply& reply) {
    const std::string_view op = name.substr(kPagePrefix.size());

    if (op == "app|version") {
        reply(true, OJson(services_.app_version));
    } else if (op == "app|name") {
        reply(true, OJson(services_.app_name));
    } else if (op == "app|web_service") {
        // The maker's web service the page talks to, as configured for this run.
        reply(true, OJson(endpoints::get("web_service")));
    } else if (op == "app|file_host") {
        // The maker's file host, where the page finds texture pictures.
        reply(true, OJson(endpoints::get("file_host")));
    } else if (op == "shell|open") {
        auto target = string_arg(args, "path", name);
        if (!target) return reply(false, OJson(target.error()));
        QUrl url(QString::fromStdString(target.value()), QUrl::StrictMode);
        if (url.isRelative() || !url.isValid()) {
            return reply(false, OJson(fmt::format("Not a URL: {}", target.value())));
        }
        if (!services_.open_url(url)) {
            return reply(false, OJson(fmt::format("Only http, https and mailto links can be opened (got {})",
                                                  url.scheme().toStdString())));
        }
        reply(true, OJson(nullptr));
    } else if (op == "process|restart") {
        logging::info(kTarget, "Restart requested by the page");
        reply(true, OJson(nullptr));
        services_.restart();
    } else if (op == "dialog|open") {
        Json options = args.is_object() && args.contains("options") ? args.at("options") : Json(nullptr);
        auto read = read_open_dialog_options(options);
        if (!read) return reply(false, OJson(read.error()));
        const bool multiple = read.value().multiple;
        services_.open_dialog(read.value(), [reply, multiple](std::optional<QStringList> chosen) {
            reply(true, dialog_answer(chosen, multiple));
        });
    } else if (op == "log|log") {
        auto message = string_arg(args, "message", name);
        if (!message) return reply(false, OJson(message.error()));
        auto level = args.is_object() && args.contains("level") ? page_log_level(args.at("level")) : std::nullopt;
        if (!level) return reply(false, OJson(fmt::format("{} needs a level from 1 (trace) to 5 (error)", name)));
        std::string target(kPageLogTarget);
        if (auto location = string_arg(args, "location", name); location && !location.value().empty()) {
            target += ":" + clean_location(location.value());
        }
        logging::write(*level, target, message.value());
        reply(true, OJson(nullptr));
    } else if (op == "event|listen") {
        auto event_name = string_arg(args, "event", name);
        if (!event_name) return reply(false, OJson(event_name.error()));
        if (!is_event_name(event_name.value())) {
            return reply(false, OJson(fmt::format("Invalid event name {}", event_name.value())));
        }
        const std::uint64_t id = next_listener_id_++;
        listeners_[event_name.value()].insert(id);
        reply(true, OJson(id));
    } else if (op == "event|unlisten") {
        auto event_name = string_arg(args, "event", name);
        if (!event_name) return reply(false, OJson(event_name.error()));
        auto id = args.is_object() ? args.find("eventId") : args.end();
        if (id == args.end() || !id->is_number_unsigned()) {
            return reply(false, OJson(fmt::format("{} needs a numeric argument `eventId`", name)));
        }
        if (auto it = listeners_.find(event_name.value()); it != listeners_.end()) {
            it->second.erase(id->get<std::uint64_t>());
            if (it->second.empty()) listeners_.erase(it);
        }
        reply(true, OJson(nullptr));
    } else if (op.starts_with(kUpdaterPrefix)) {
        run_updater_operation(name, op.substr(kUpdaterPrefix.size()), args, reply);
    } else {
        logging::warn(kTarget, "Refused page operation {}", clean_location(name));
        reply(false, OJson(not_allowed_message(name)));
    }
}

void Bridge::run_updater_operation(std::string_view name, std::string_view op, const Json& args,
                                   const Reply& reply) {
    if (op != "check" && op != "download" && op != "install" && op != "download_and_install") {
        logging::warn(kTarget, "Refused page operation {}", clean_location(name));
        return reply(false, OJson(not_allowed_message(name)));
    }
    std::shared_ptr<updater::Updater> updater = services_.updater;
    if (!updater) return reply(false, OJson(std::string("The updater is not available")));
    std::weak_ptr<MainThread> main = main_;

    if (op == "check") {
        Executor::blocking().spawn([this, main, updater, reply] {
            auto found = updater->check();
            auto m = main.lock();
            if (!m) return;
            m->post([this, found = std::move(found), reply]() mutable {
                if (!found) return reply(false, OJson(found.error()));
                if (!found->has_value()) return reply(true, OJson(nullptr));
                auto known = std::make_shared<KnownUpdate>();
                known->info = std::move(**found);
                const std::uint64_t rid = next_update_id_++;
                updates_[rid] = known;
                reply(true, updater::update_metadata(known->info, rid));
            });
        });
        return;
    }

    auto rid = args.is_object() ? args.find("rid") : args.end();
    if (rid == args.end() || !rid->is_number_unsigned()) {
        return reply(false, OJson(fmt::format("{} needs a numeric argument `rid`", name)));
    }
    auto known_it = updates_.find(rid->get<std::uint64_t>());
    if (known_it == updates_.end()) {
        return reply(false, OJson(fmt::format("No update with rid {}", rid->get<std::uint64_t>())));
    }
    std::shared_ptr<KnownUpdate> known = known_it->second;
    std::string progress_event;
    if (op != "install" && args.contains("onEvent") && !args.at("onEvent").is_null()) {
        auto event = string_arg(args, "onEvent", name);
        if (!event || !is_event_name(event.value())) {
            return reply(false, OJson(fmt::format("{} needs an event name in `onEvent`", name)));
        }
        progress_event = event.value();
    }

    bool expected = false;
    if (!update_busy_->compare_exchange_strong(expected, true)) {
        return reply(false, OJson(std::string("An update is already being downloaded or installed")));
    }
    const bool fetch = op != "install";
    const bool put_in_place = op != "download";
    Executor::blocking().spawn([this, main, updater, known, reply, progress_event, fetch, put_in_place,
                                busy = update_busy_] {
        auto progress = [this, main, progress_event](const updater::DownloadEvent& event) {
            if (progress_event.empty()) return;
            if (auto m = main.lock()) {
                m->post([this, progress_event, payload = updater::download_event_payload(event)] {
                    deliver_event(progress_event, payload);
                });
            }
        };
        auto run = [&]() -> Status {
            std::lock_guard lock(known->mutex);
            if (fetch) {
                known->verified.reset();
                auto verified = updater->download(known->info, progress);
                if (!verified) return verified.failure();
                known->verified.emplace(std::move(verified.value()));
            }
            if (put_in_place) {
                if (!known->verified) return fail(fmt::format("Launcher {} has not been downloaded", known->info.version));
                auto installed = updater->install(*known->verified);
                known->verified.reset();  // the staging directory goes either way
                if (!installed) return installed;
            }
            return {};
        };
        Status outcome = fail("");
        try {
            outcome = run();
        } catch (const std::exception& e) {
            outcome = fail(fmt::format("The update failed: {}", e.what()));
        }
        // Free for the next operation before the page hears the answer.
        *busy = false;
        if (!outcome) return reply(false, OJson(outcome.error()));
        reply(true, OJson(nullptr));
    });
}

void Bridge::deliver_event(const std::string& name, const OJson& payload) {
    // Nothing is logged here: "log://log" itself travels this way.
    if (!listeners_.count(name)) return;
    Q_EMIT event(QString::fromStdString(name), to_qstring(payload));
}

}  // namespace orvalis::shell
