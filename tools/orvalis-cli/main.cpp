// orvalis-cli: runs any command of the launcher's table in-process.
//   orvalis-cli invoke NAME 'JSON'   answer on stdout (exit 0) or error (exit 1)
//   orvalis-cli run NAME 'JSON' [NAME 'JSON']...
//                                    several commands in order in one process
//                                    (so background workers such as Discord
//                                    presence live across them), one answer
//                                    line each; exit 1 when any failed
//   orvalis-cli list                 one line per command: mode, name, keys
// Events are printed on standard error, one JSON line each.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "commands/launch/discord.hpp"
#include "app/register_all.hpp"
#include "lib/registry.hpp"
#include "lib/shutdown.hpp"
#include "util/json.hpp"
#include "util/json_parse.hpp"

namespace {

using namespace orvalis;

class PrintingAppHandle final : public AppHandle {
public:
    void emit(const std::string& event, const OJson& payload) override {
        OJson line;
        line["event"] = event;
        line["payload"] = payload;
        std::lock_guard lock(mutex_);
        std::cerr << to_compact(line) << std::endl;
    }

private:
    std::mutex mutex_;
};

int usage() {
    std::cerr << "usage: orvalis-cli invoke NAME [JSON]\n       orvalis-cli run NAME JSON [NAME JSON]...\n"
                 "       orvalis-cli list\n";
    return 2;
}

int list() {
    for (const auto& spec : lib::command_table()) {
        std::string line = spec.mode == lib::Mode::Sync ? "sync" : "async";
        line += ' ';
        line += spec.name;
        for (const auto& p : spec.params) {
            if (p.type == lib::ParamType::AppHandle) continue;
            line += ' ';
            line += p.key;
        }
        std::cout << line << '\n';
    }
    return 0;
}

int invoke(const std::string& name, const std::string& args_text) {
    Json args;
    try {
        args = parse_json(args_text);
    } catch (const std::exception& e) {
        std::cerr << "Invalid JSON arguments: " << e.what() << '\n';
        return 2;
    }
    app::bind_all_handlers();
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
    OJson value;
    auto app = std::make_shared<PrintingAppHandle>();
    bool found = lib::dispatch(name, args, app, [&](bool success, const OJson& answer) {
        std::lock_guard lock(mutex);
        ok = success;
        value = answer;
        done = true;
        cv.notify_all();
    });
    if (!found) {
        std::cout << to_compact(OJson(lib::not_found_message(name))) << '\n';
        return 1;
    }
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return done; });
    std::cout << to_compact(value) << '\n';
    return ok ? 0 : 1;
}

}  // namespace

// How long the tool waits at its end for the Discord worker to finish the
// messages it was given (a shutdown included).
constexpr std::chrono::seconds kDiscordDrainLimit{10};

int run(int argc, char** argv) {
    int status = 0;
    for (int i = 2; i + 1 < argc; i += 2) {
        int one = invoke(argv[i], argv[i + 1]);
        if (one == 2) return 2;
        if (one != 0) status = 1;
    }
    if (commands::discord::is_rpc_active()) (void)commands::discord::wait_until_inactive(kDiscordDrainLimit);
    return status;
}

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    if (auto ready = lib::init_process(); !ready) {
        std::cerr << ready.error() << '\n';
        return 1;
    }
    std::string verb = argv[1];
    if (verb == "list" && argc == 2) return list();
    // The answer is printed; error reports the commands queued get a moment
    // to go out before the process ends.
    if (verb == "invoke" && (argc == 3 || argc == 4)) {
        return lib::end_process(invoke(argv[2], argc == 4 ? argv[3] : "{}"));
    }
    if (verb == "run" && argc >= 4 && argc % 2 == 0) return lib::end_process(run(argc, argv));
    return usage();
}
