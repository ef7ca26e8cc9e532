// The Microsoft sign-in window: a separate top-level window "Microsoft
// Login" (600 by 800) showing the account service's pages. It has its own
// off-the-record web profile and page: no page bridge, no app:// scheme, no
// storage shared with the launcher's page or with earlier sign-ins.
//
// It watches where its page goes; once the page is sent to the desktop
// redirect URI with a code and the expected state, it answers the code and
// closes. Closing it answers the cancellation; the time limit and an account
// service that cannot be reached answer their failures and close it. A new
// sign-in replaces a window still open (that attempt is cancelled), so every
// attempt gets a fresh window. Everything runs on the main thread.
#pragma once

#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "util/result.hpp"

class QWebEngineProfile;
class QWebEngineView;

namespace orvalis::shell {

// The code, or the failure message the page shows (or drops).
using SignInDone = std::function<void(Result<std::string>)>;

struct SignInOptions {
    QUrl url;                     // the authorization URL
    std::string redirect_uri;     // where the account service sends the code
    std::string expected_state;   // only a redirect with this state counts
    std::chrono::milliseconds timeout;
};

class SignInWindow;

// The sign-in window's page: it goes to web addresses only, hands new
// windows to the system browser, and reports every main-frame navigation to
// the window before it happens.
class SignInPage : public QWebEnginePage {
    Q_OBJECT
public:
    SignInPage(QWebEngineProfile* profile, SignInWindow* window);

    // Whether the sign-in page may show `url` (http, https and about:blank).
    static bool may_show(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    SignInWindow* window_;
};

class SignInWindow : public QWidget {
    Q_OBJECT
public:
    // Opens the window and calls `done` exactly once, on the main thread.
    // A sign-in window already open is cancelled and closed first.
    static Result<SignInWindow*> open(const SignInOptions& options, SignInDone done);

    // The window that is open, if any.
    static SignInWindow* current();

    ~SignInWindow() override;

    QWebEnginePage* page() const;
    QWebEngineProfile* profile() const { return profile_; }

    // Checks an address the page is going to or has reached; true when it
    // was the redirect that ends the sign-in (which then closes the window).
    bool check_address(const QUrl& url);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    SignInWindow(const SignInOptions& options, SignInDone done);
    void finish(Result<std::string> outcome, bool close_window);

    SignInOptions options_;
    SignInDone done_;
    bool finished_ = false;
    QWebEngineProfile* profile_ = nullptr;  // deleted after the page that uses it
    QWebEngineView* view_ = nullptr;
    SignInPage* page_ = nullptr;
};

}  // namespace orvalis::shell
