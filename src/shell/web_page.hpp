// The main window's page. It stays on the embedded page: a main-frame
// navigation elsewhere and every new window go to the system browser and
// never see the bridge.
#pragma once

#include <QWebEnginePage>

namespace orvalis::shell {

class LauncherPage : public QWebEnginePage {
    Q_OBJECT
public:
    LauncherPage(QWebEngineProfile* profile, QObject* parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;
};

// A page that exists only to learn where a new window wanted to go; it hands
// that URL to the system browser and deletes itself.
class ExternalWindowCatcher : public QWebEnginePage {
    Q_OBJECT
public:
    ExternalWindowCatcher(QWebEngineProfile* profile, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;

private:
    bool handled_ = false;
};

}  // namespace orvalis::shell
