#include "sign_in_window.hpp"

#include <QCloseEvent>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cstdio>

#include "commands/accounts/oauth_redirect.hpp"
#include "web_page.hpp"

namespace orvalis::shell {
namespace {

namespace oauth = commands::oauth;

// The open sign-in window; set and cleared on the main thread only.
QPointer<SignInWindow> CURRENT_SIGN_IN_WINDOW;

// The window's diagnostic lines go to standard output, not to the launcher
// log, and never show a code: addresses lose their query and fragment.
void print_line(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void print_address(const QUrl& url) {
    const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
    if (text.find("code=") != std::string::npos) {
        print_line("Webview URL: [redirect with auth code - REDACTED]");
    } else {
        print_line("Webview URL: " + oauth::shown_address(text));
    }
}

// The account service could not be reached: the window would only show the
// engine's error page, so the sign-in ends with this and the reason.
constexpr std::string_view kLoadFailedMessage = "Failed to load the sign-in page: ";

// Failures of the address itself (refused, unreachable, no such host, a bad
// certificate), as opposed to a navigation the window stopped on purpose
// or a page the service answered with an error status.
bool service_unreachable(QWebEngineLoadingInfo::ErrorDomain domain) {
    return domain == QWebEngineLoadingInfo::ConnectionErrorDomain || domain == QWebEngineLoadingInfo::DnsErrorDomain ||
           domain == QWebEngineLoadingInfo::CertificateErrorDomain;
}

}  // namespace

SignInPage::SignInPage(QWebEngineProfile* profile, SignInWindow* window)
    : QWebEnginePage(profile, window), window_(window) {
    // Links with schemes the engine does not know must not reach the
    // desktop's handlers from a remote page.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
}

bool SignInPage::may_show(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("http")) return !url.host().isEmpty();
    return scheme == QLatin1String("about") && url.path() == QLatin1String("blank");
}

bool SignInPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
    // The redirect is caught before it loads: the code goes nowhere else.
    if (is_main_frame && window_->check_address(url)) return false;
    return may_show(url);
}

QWebEnginePage* SignInPage::createWindow(WebWindowType) {
    // Links that open a new window (terms, privacy) go to the system browser.
    return new ExternalWindowCatcher(profile(), this);
}

Result<SignInWindow*> SignInWindow::open(const SignInOptions& options, SignInDone done) {
    // A new attempt always gets a fresh window: one still open from an
    // attempt the page gave up on is cancelled and closed.
    if (SignInWindow* previous = CURRENT_SIGN_IN_WINDOW.data()) {
        print_line("Replacing the open sign-in window");
        previous->finish(fail(std::string(oauth::kCancelledMessage)), true);
    }
    auto* window = new SignInWindow(options, std::move(done));
    CURRENT_SIGN_IN_WINDOW = window;
    window->show();
    window->page_->load(options.url);
    return window;
}

SignInWindow* SignInWindow::current() { return CURRENT_SIGN_IN_WINDOW.data(); }

SignInWindow::SignInWindow(const SignInOptions& options, SignInDone done)
    : QWidget(nullptr), options_(options), done_(std::move(done)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QString::fromUtf8(oauth::kWindowLabel.data(), static_cast<int>(oauth::kWindowLabel.size())));
    setWindowTitle(QString::fromUtf8(oauth::kWindowTitle.data(), static_cast<int>(oauth::kWindowTitle.size())));
    resize(oauth::kWindowWidth, oauth::kWindowHeight);

    // No storage name: an off-the-record profile, gone with the window.
    profile_ = new QWebEngineProfile();
    view_ = new QWebEngineView(this);
    page_ = new SignInPage(profile_, this);
    view_->setPage(page_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    connect(page_, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        print_address(url);
        check_address(url);
    });
    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus || !service_unreachable(info.errorDomain())) return;
        print_line("Sign-in page failed to load: " + info.errorString().toStdString());
        finish(fail(std::string(kLoadFailedMessage) + info.errorString().toStdString()), true);
    });
    QTimer::singleShot(options_.timeout, this, [this] { finish(fail(std::string(oauth::kWindowTimeoutMessage)), true); });
}

SignInWindow::~SignInWindow() {
    // Deleted without being closed (the launcher is quitting).
    finish(fail(std::string(oauth::kCancelledMessage)), false);
    // The page must go before the profile it was made with.
    delete view_;
    view_ = nullptr;
    delete page_;
    page_ = nullptr;
    delete profile_;
}

QWebEnginePage* SignInWindow::page() const { return page_; }

bool SignInWindow::check_address(const QUrl& url) {
    if (finished_) return false;
    auto code = oauth::redirect_code(url.toString(QUrl::FullyEncoded).toStdString(), options_.redirect_uri,
                                     options_.expected_state);
    if (!code) return false;
    print_line("Found authorization code: [REDACTED]");
    finish(std::move(*code), true);
    return true;
}

void SignInWindow::finish(Result<std::string> outcome, bool close_window) {
    if (finished_) return;
    finished_ = true;
    // A new sign-in may begin at once, even before this window is deleted.
    if (CURRENT_SIGN_IN_WINDOW == this) CURRENT_SIGN_IN_WINDOW = nullptr;
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(std::move(outcome));
    // Closing from inside a page callback is safe: the window is deleted
    // later, from the event loop.
    if (close_window) QTimer::singleShot(0, this, [this] { close(); });
}

void SignInWindow::closeEvent(QCloseEvent* event) {
    if (!finished_) {
        print_line("Webview appears to be closed");
        finish(fail(std::string(oauth::kCancelledMessage)), false);
    }
    event->accept();
}

}  // namespace orvalis::shell
