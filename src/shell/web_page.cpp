#include "web_page.hpp"

#include <QTimer>
#include <QWebEngineSettings>

#include "external_links.hpp"
#include "lib/logging.hpp"

namespace orvalis::shell {
namespace {

constexpr std::string_view kTarget = "orvalis_lib::shell";
// A new window that never navigates (window.open() with no URL) is dropped
// after this long.
constexpr int kCatcherLifetimeMs = 30'000;

// Links may carry codes or tokens in their query: the log gets the
// address without query, fragment or user info.
std::string loggable(const QUrl& url) {
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toDisplayString().toStdString();
}

}  // namespace

LauncherPage::LauncherPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    // Links with schemes the engine does not know (smb:, ssh:, ...) would
    // otherwise go straight to the desktop's handler on a click; only the
    // vetted links of open_externally may leave.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    // The page's copy buttons (a report id, a crash log, the game log) write
    // the clipboard; without this the engine refuses every write.
    settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
}

bool LauncherPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
    if (is_app_origin(url)) return true;
    if (!is_main_frame) {
        // Frames only ever show the page's own documents.
        return url.scheme() == QLatin1String("about") && url.path() == QLatin1String("blank");
    }
    logging::info(kTarget, "Opening {} outside the launcher", loggable(url));
    open_externally(url);
    return false;
}

QWebEnginePage* LauncherPage::createWindow(WebWindowType) { return new ExternalWindowCatcher(profile(), this); }

void LauncherPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) {
    // The console belongs to the page's developers and stays in the web
    // view's developer tools. The page copies every launcher log record
    // into it, so writing console lines back into the log would echo each
    // record forever; what the page wants logged it sends through its log
    // operation.
}

ExternalWindowCatcher::ExternalWindowCatcher(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    QTimer::singleShot(kCatcherLifetimeMs, this, &QObject::deleteLater);
}

bool ExternalWindowCatcher::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
    if (!is_main_frame || handled_) return false;
    handled_ = true;
    logging::info(kTarget, "Opening new window {} outside the launcher", loggable(url));
    open_externally(url);
    deleteLater();
    return false;
}

}  // namespace orvalis::shell
