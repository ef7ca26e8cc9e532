// The sign-in window on the fixture's account service: it catches the
// redirect with the expected state, ignores any other, answers the
// cancellation when closed and its own failure at the time limit, and its
// page never has the launcher's bridge or scheme.
#include "sign_in_window.hpp"

#include <QPointer>
#include <QWebEngineProfile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "bridge.hpp"
#include "commands/accounts/oauth.hpp"
#include "commands/accounts/oauth_chain.hpp"
#include "commands/accounts/oauth_redirect.hpp"
#include "event_loop.hpp"
#include "fixture_server.hpp"
#include "lib/endpoints.hpp"
#include "shell_app_handle.hpp"
#include "signin_world.hpp"

namespace orvalis::shell {
namespace {

using namespace std::chrono_literals;
using orvalis::testing::AuthorizeMode;
using orvalis::testing::SigninAccount;
using shell::testing::pump_until;
namespace oauth = commands::oauth;
namespace paths = orvalis::testing::signin_paths;

constexpr auto kWait = 30s;

class SignInWindowTest : public ::testing::Test {
protected:
    SignInWindowTest() { world_->apply_endpoints(); }
    ~SignInWindowTest() override {
        if (auto* open = SignInWindow::current()) delete open;
        endpoints::reset();
    }

    void use(AuthorizeMode mode) {
        SigninAccount account;
        account.authorize = mode;
        world_->set_account(account);
    }

    SignInOptions options(std::chrono::milliseconds timeout = 120s) {
        SignInOptions o;
        o.url = QUrl(QString::fromStdString(oauth::authorization_url(state_, verifier_)));
        o.redirect_uri = endpoints::get(oauth::setting::kDesktopRedirect);
        o.expected_state = state_;
        o.timeout = timeout;
        return o;
    }

    QPointer<SignInWindow> open(std::chrono::milliseconds timeout = 120s) {
        auto opened = SignInWindow::open(options(timeout), [this](Result<std::string> r) {
            EXPECT_FALSE(outcome_.has_value()) << "answered twice";
            outcome_.emplace(std::move(r));
        });
        EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
        return opened.ok() ? opened.value() : nullptr;
    }

    // Whether the page has asked the account service for `path`.
    bool requested(const char* path) { return server_.request_count(path) > 0; }

    orvalis::testing::FixtureServer server_;
    std::shared_ptr<orvalis::testing::SigninWorld> world_ = orvalis::testing::SigninWorld::install(server_);
    const std::string state_ = oauth::random_alphanumeric(oauth::kStateLength);
    const std::string verifier_ = oauth::random_alphanumeric(oauth::kVerifierLength);
    std::optional<Result<std::string>> outcome_;
};

TEST_F(SignInWindowTest, AnswersTheCodeOfTheRedirectAndCloses) {
    QPointer<SignInWindow> window = open();
    ASSERT_TRUE(window);
    ASSERT_TRUE(pump_until([&] { return outcome_.has_value(); }, kWait)) << "no answer";
    ASSERT_TRUE(outcome_->ok()) << outcome_->error();
    EXPECT_EQ(SignInWindow::current(), nullptr) << "a new sign-in may begin at once";
    EXPECT_TRUE(pump_until([&] { return window.isNull(); }, kWait)) << "the window stayed";
    // Caught before it loaded: the redirect page itself was never fetched.
    EXPECT_EQ(server_.request_count(paths::kDesktopRedirect), 0u);

    // The code is the one the service issued for this request's challenge.
    auto tokens = oauth::exchange_code_for_tokens(outcome_->value(), verifier_);
    EXPECT_TRUE(tokens.ok()) << tokens.error();
}

TEST_F(SignInWindowTest, IsASeparateWindowWithoutTheBridge) {
    use(AuthorizeMode::Page);
    QPointer<SignInWindow> window = open();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), "Microsoft Login");
    EXPECT_EQ(window->objectName(), "oauth");
    EXPECT_EQ(window->size(), QSize(600, 800));
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->page()->webChannel(), nullptr);
    EXPECT_TRUE(window->profile()->isOffTheRecord());
    EXPECT_NE(window->profile(), QWebEngineProfile::defaultProfile());
    EXPECT_EQ(window->profile()->urlSchemeHandler("app"), nullptr);

    bool loaded = false;
    QObject::connect(window->page(), &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    ASSERT_TRUE(pump_until([&] { return loaded; }, kWait)) << "the account service's page did not load";
    std::optional<QString> seen;
    window->page()->runJavaScript(
        "[typeof qt, typeof window.__ORVALIS_BRIDGE__, typeof QWebChannel, document.title].join(',')",
        [&](const QVariant& v) { seen = v.toString(); });
    ASSERT_TRUE(pump_until([&] { return seen.has_value(); }, kWait));
    EXPECT_EQ(*seen, "undefined,undefined,undefined,Sign in");
    EXPECT_FALSE(outcome_.has_value());

    // Closing the window cancels the sign-in.
    window->close();
    ASSERT_TRUE(pump_until([&] { return outcome_.has_value(); }, kWait));
    ASSERT_FALSE(outcome_->ok());
    EXPECT_EQ(outcome_->error(), "Authentication cancelled");
    EXPECT_TRUE(pump_until([&] { return window.isNull(); }, kWait));
}

TEST_F(SignInWindowTest, IgnoresRedirectsWithoutACodeForThisState) {
    for (AuthorizeMode mode : {AuthorizeMode::WrongState, AuthorizeMode::Decline}) {
        use(mode);
        server_.clear_requests();
        outcome_.reset();
        QPointer<SignInWindow> window = open();
        ASSERT_TRUE(window);
        // The page reaches the redirect page and stays there.
        ASSERT_TRUE(pump_until([&] { return requested(paths::kDesktopRedirect); }, kWait));
        ASSERT_TRUE(pump_until([&] { return window->page()->url().path() == paths::kDesktopRedirect; }, kWait));
        EXPECT_FALSE(outcome_.has_value());
        EXPECT_EQ(SignInWindow::current(), window.data());
        window->close();
        ASSERT_TRUE(pump_until([&] { return outcome_.has_value(); }, kWait));
        EXPECT_EQ(outcome_->error(), "Authentication cancelled");
        ASSERT_TRUE(pump_until([&] { return window.isNull(); }, kWait));
    }
}

TEST_F(SignInWindowTest, GivesUpAtTheTimeLimit) {
    use(AuthorizeMode::Page);
    QPointer<SignInWindow> window = open(300ms);
    ASSERT_TRUE(window);
    ASSERT_TRUE(pump_until([&] { return outcome_.has_value(); }, kWait));
    ASSERT_FALSE(outcome_->ok());
    EXPECT_EQ(outcome_->error(), "Authentication timeout - please try again");
    EXPECT_TRUE(pump_until([&] { return window.isNull(); }, kWait)) << "the window stayed open";
}

TEST_F(SignInWindowTest, ANewSignInReplacesAWindowStillOpen) {
    use(AuthorizeMode::Page);
    std::optional<Result<std::string>> first_outcome;
    auto first = SignInWindow::open(options(), [&](Result<std::string> r) { first_outcome.emplace(std::move(r)); });
    ASSERT_TRUE(first.ok());
    QPointer<SignInWindow> first_window = first.value();

    QPointer<SignInWindow> second = open();
    ASSERT_TRUE(second) << "the second attempt got no window";
    EXPECT_NE(second.data(), first_window.data());
    EXPECT_EQ(SignInWindow::current(), second.data());
    ASSERT_TRUE(first_outcome.has_value());
    EXPECT_EQ(first_outcome->error(), "Authentication cancelled");
    EXPECT_TRUE(pump_until([&] { return first_window.isNull(); }, kWait)) << "the first window stayed open";
    EXPECT_FALSE(outcome_.has_value());
    EXPECT_TRUE(second->isVisible());
}

TEST_F(SignInWindowTest, AnUnreachableServiceEndsTheSignInAndCloses) {
    // A loopback port where nothing listens.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);

    SignInOptions unreachable = options();
    unreachable.url = QUrl(QStringLiteral("http://127.0.0.1:%1/oauth20_authorize.srf").arg(ntohs(address.sin_port)));
    auto opened = SignInWindow::open(unreachable, [this](Result<std::string> r) { outcome_.emplace(std::move(r)); });
    ASSERT_TRUE(opened.ok());
    QPointer<SignInWindow> window = opened.value();
    ASSERT_TRUE(pump_until([&] { return outcome_.has_value(); }, kWait)) << "the window waited on an error page";
    ASSERT_FALSE(outcome_->ok());
    EXPECT_EQ(outcome_->error().rfind("Failed to load the sign-in page: ", 0), 0u) << outcome_->error();
    EXPECT_EQ(SignInWindow::current(), nullptr);
    EXPECT_TRUE(pump_until([&] { return window.isNull(); }, kWait)) << "the window stayed open";
}

TEST(SignInPagePolicy, ShowsOnlyWebAddresses) {
    struct Case {
        const char* url;
        bool shown;
    };
    const Case cases[] = {
        {"https://login.live.com/oauth20_authorize.srf?x=1", true},
        {"http://127.0.0.1:8080/x", true},
        {"about:blank", true},
        {"app://localhost/index.html", false},
        {"file:///etc/passwd", false},
        {"qrc:/qtwebchannel/qwebchannel.js", false},
        {"data:text/html,<p>x</p>", false},
        {"javascript:alert(1)", false},
        {"ms-settings:privacy", false},
        {"https://", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SignInPage::may_show(QUrl(c.url)), c.shown) << c.url;
}

// The road the backend takes: a runtime worker asks the shell's handle and
// waits while the main thread runs the window.
class ThroughTheHandle : public SignInWindowTest {
protected:
    ThroughTheHandle() {
        BridgeServices services{.app_name = "Orvalis",
                                .app_version = "0",
                                .open_url = [](const QUrl&) { return false; },
                                .restart = [] {},
                                .open_dialog = [](const OpenDialogOptions&, DialogDone done) { done(std::nullopt); }};
        bridge_ = std::make_unique<Bridge>(std::move(services));
        handle_ = std::make_shared<ShellAppHandle>(bridge_.get(), [](const OpenDialogOptions&, DialogDone) {});
    }
    ~ThroughTheHandle() override {
        // A worker still waiting gets its answer before it is joined.
        if (auto* open = SignInWindow::current()) delete open;
        pump_until([&] { return (workers_.size() < 1 || answered(0)) && (workers_.size() < 2 || answered(1)); }, kWait);
        for (auto& t : workers_) t.join();
    }

    // Starts a worker that signs in; its answer lands in slot `i`.
    void sign_in_on_worker(std::size_t i) {
        workers_.emplace_back([this, i, url = oauth::authorization_url(state_, verifier_)] {
            auto r = handle_->open_sign_in_window(url, state_);
            std::lock_guard lock(mutex_);
            answers_[i].emplace(std::move(r));
        });
    }
    bool answered(std::size_t i) {
        std::lock_guard lock(mutex_);
        return answers_[i].has_value();
    }
    Result<std::string> answer(std::size_t i) {
        std::lock_guard lock(mutex_);
        return *answers_[i];
    }

    std::unique_ptr<Bridge> bridge_;
    std::shared_ptr<ShellAppHandle> handle_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;  // guards answers_; written by the workers
    std::optional<Result<std::string>> answers_[2];
};

TEST_F(ThroughTheHandle, AWorkerGetsTheCode) {
    sign_in_on_worker(0);
    ASSERT_TRUE(pump_until([&] { return answered(0); }, kWait));
    auto code = answer(0);
    ASSERT_TRUE(code.ok()) << code.error();
    EXPECT_TRUE(oauth::exchange_code_for_tokens(*code, verifier_).ok());
}

TEST_F(ThroughTheHandle, ANewAttemptGetsAFreshWindowAndClosingCancels) {
    use(AuthorizeMode::Page);
    sign_in_on_worker(0);
    ASSERT_TRUE(pump_until([&] { return SignInWindow::current() != nullptr; }, kWait));
    QPointer<SignInWindow> first = SignInWindow::current();
    sign_in_on_worker(1);
    // The attempt the page gave up on is cancelled and its window goes.
    ASSERT_TRUE(pump_until([&] { return answered(0); }, kWait));
    ASSERT_FALSE(answer(0).ok());
    EXPECT_EQ(answer(0).error(), "Authentication cancelled");
    ASSERT_TRUE(pump_until([&] { return first.isNull() && SignInWindow::current() != nullptr; }, kWait));
    EXPECT_FALSE(answered(1));

    SignInWindow::current()->close();
    ASSERT_TRUE(pump_until([&] { return answered(1); }, kWait));
    ASSERT_FALSE(answer(1).ok());
    EXPECT_EQ(answer(1).error(), "Authentication cancelled");
}

TEST_F(ThroughTheHandle, TheTimeLimitIsTheHandles) {
    use(AuthorizeMode::Page);
    handle_->set_sign_in_timeout(200ms);
    sign_in_on_worker(0);
    ASSERT_TRUE(pump_until([&] { return answered(0); }, kWait));
    EXPECT_EQ(answer(0).error(), "Authentication timeout - please try again");
}

}  // namespace
}  // namespace orvalis::shell
