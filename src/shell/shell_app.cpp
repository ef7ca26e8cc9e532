#include "shell_app.hpp"
#include "app/register_all.hpp"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>

#include "asset_table.hpp"
#include "bridge.hpp"
#include "config/app_config.hpp"
#include "external_links.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "lib/shutdown.hpp"
#include "app/startup.hpp"
#include "main_window.hpp"
#include "scheme_handler.hpp"
#include "shell_app_handle.hpp"
#include "tray.hpp"
#include "updater.hpp"

namespace orvalis::shell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAppIconResource = ":/orvalis/icons/app-512.png";
constexpr const char* kTrayIconResource = ":/orvalis/icons/tray-64.png";
constexpr const char* kChannelObjectName = "orvalis";
constexpr const char* kLogEvent = "log://log";
// Exit status of a start-up that cannot go on, as for any unrecoverable error.
constexpr int kUnrecoverableExit = 101;
constexpr std::string_view kQtTarget = "qt";
// How long after the window shows its start-up counts as over.
constexpr int kSettledAfterMs = 10'000;

[[noreturn]] void unrecoverable(const std::string& message) {
    std::fprintf(stderr, "Orvalis failed to run: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(kUnrecoverableExit);
}

// Qt's own warnings (and the web engine's) go to the launcher log like any
// other record.
void route_qt_message(QtMsgType type, const QMessageLogContext&, const QString& message) {
    static thread_local bool inside = false;  // a sink that makes Qt warn must not loop
    if (!inside) {
        inside = true;
        logging::Level level = logging::Level::Debug;
        switch (type) {
            case QtDebugMsg: level = logging::Level::Debug; break;
            case QtInfoMsg: level = logging::Level::Info; break;
            case QtWarningMsg: level = logging::Level::Warn; break;
            case QtCriticalMsg:
            case QtFatalMsg: level = logging::Level::Error; break;
        }
        logging::write(level, kQtTarget, message.toStdString());
        inside = false;
    }
    if (type == QtFatalMsg) std::abort();
}

QImage decode_png(const char* resource) {
    QFile file(QString::fromUtf8(resource));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QImage image;
    image.loadFromData(file.readAll(), "PNG");
    return image;
}

// A restart the page asked for: the program to start once this launcher has
// shut down, with the arguments it was started with. Written and read on the
// main thread only.
struct PendingRestart {
    QString program;
    QStringList arguments;
};
std::optional<PendingRestart> PENDING_RESTART;

// Ends the event loop; run_window() starts the new launcher after this one
// has released its window and web view storage, which two processes must
// not hold at once.
void request_restart(const QString& program) {
    PENDING_RESTART = PendingRestart{program, QCoreApplication::arguments().mid(1)};
    QCoreApplication::exit(0);
}

// The setup step: banner, background jobs, window icon and show, tray.
Status setup(const config::AppConfig& config, const fs::path& logs_dir, MainWindow* window,
             std::unique_ptr<Tray>& tray) {
    app::log_startup_banner(config.version, logs_dir);
    try {
        app::start_background_jobs();
    } catch (const std::system_error& e) {
        unrecoverable(std::string("Failed to start the skin-loader refresh: ") + e.what());
    }

    QImage app_icon = decode_png(kAppIconResource);
    if (app_icon.isNull()) qFatal("Failed to load app icon");
    if (window) {
        window->setWindowIcon(QIcon(QPixmap::fromImage(app_icon)));
        window->show();
        logging::info(app::kLogTarget, "Main window initialized");
    }

    QImage tray_icon = decode_png(kTrayIconResource);
    if (tray_icon.isNull()) qFatal("Failed to load tray icon");
    tray = std::make_unique<Tray>(window, QIcon(QPixmap::fromImage(tray_icon)));
    return {};
}


int run_window(int argc, char** argv) {
    const fs::path logs_dir = app::get_launcher_logs_directory();
    app::create_launcher_logs_directory(logs_dir);

    register_app_scheme();

    config::AppConfig config;
    {
        const auto digests = embedded_script_digests();
        const std::vector<std::string> script_digests(digests.begin(), digests.end());
        Status started = fail("");
        try {
            started = app::run_on_thread_with_stack(app::kConfigThreadStackBytes,
                                                    [&] { config = config::built_in(script_digests); });
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Building the application configuration failed: %s\n", e.what());
            return kUnrecoverableExit;
        }
        if (!started) unrecoverable(started.error());
    }

    // The web engine shares GL contexts with the widgets; Qt wants to know
    // before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The identifier names the web view's storage directories; the display
    // name matches the title so desktops do not append it again.
    QCoreApplication::setApplicationName(QString::fromStdString(config.identifier));
    QCoreApplication::setApplicationVersion(QString::fromStdString(config.version));
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(config.window.title));

    // Taken before anything can replace the program file: once an update is
    // renamed over it, the running process's own path reads as deleted.
    const QString program = QCoreApplication::applicationFilePath();
    auto updater = std::make_shared<updater::Updater>(updater::UpdaterSettings{
        .endpoint = config.updater.endpoint,
        .public_key = config.updater.public_key,
        .current_version = config.version,
        .program = fs::path(program.toStdString()),
        .allow_loopback_http = config.updater.allow_loopback_http,
    });

    QPointer<QWidget> dialog_parent;
    auto open_dialog = [&dialog_parent](const OpenDialogOptions& options, DialogDone done) {
        open_file_dialog(dialog_parent, options, std::move(done));
    };
    Bridge bridge(BridgeServices{
        .app_name = config.product_name,
        .app_version = config.version,
        .open_url = &open_externally,
        .restart = [program] { request_restart(program); },
        .open_dialog = open_dialog,
        .updater = updater,
    });
    auto app_handle = std::make_shared<ShellAppHandle>(&bridge, open_dialog);
    bridge.set_app_handle(app_handle);

    logging::Outputs outputs;
    outputs.directory = logs_dir;
    outputs.to_stdout = true;
    outputs.page = [app_handle](const std::string& line, logging::Level level) {
        OJson payload = OJson::object();
        payload["message"] = line;
        payload["level"] = static_cast<int>(level);
        app_handle->emit(kLogEvent, payload);
    };
    if (Status logged = logging::setup(outputs); !logged) unrecoverable("log set-up failed: " + logged.error());
    qInstallMessageHandler(&route_qt_message);

    app::bind_all_handlers();

    QWebEngineProfile profile(QStringLiteral("Default"));
    AppSchemeHandler scheme_handler(embedded_assets(), config.content_security_policy);
    profile.installUrlSchemeHandler(kAppScheme, &scheme_handler);

    auto window = std::make_unique<MainWindow>(config.window, &profile);
    dialog_parent = window.get();
    QWebChannel channel;
    channel.registerObject(QString::fromUtf8(kChannelObjectName), &bridge);
    window->page()->setWebChannel(&channel);
    window->load_page();

    std::unique_ptr<Tray> tray;
    if (Status ready = setup(config, logs_dir, window.get(), tray); !ready) unrecoverable(ready.error());

    // The start's bursts (the page's files unpacked for the web view, the
    // configuration, the first commands) leave freed memory in the
    // allocator's arenas; once the window has settled it goes back.
    QTimer::singleShot(kSettledAfterMs, [] { malloc_trim(0); });

    const int status = QApplication::exec();

    // Late answers from runtime workers have nowhere to go any more.
    bridge.main_thread()->close();
    tray.reset();
    window.reset();
    return status;
}

}  // namespace

int run(int argc, char** argv) {
    if (Status ready = lib::init_process(); !ready) unrecoverable(ready.error());
    int status = run_window(argc, argv);
    if (PENDING_RESTART) {
        if (!QProcess::startDetached(PENDING_RESTART->program, PENDING_RESTART->arguments)) {
            logging::error(app::kLogTarget, "Failed to start a new launcher");
            status = kUnrecoverableExit;
        }
    }
    // Reports and heartbeats still on their way get a moment to finish.
    return lib::end_process(status);
}

}  // namespace orvalis::shell
