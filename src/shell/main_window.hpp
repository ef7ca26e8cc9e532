// The launcher's one window, "main": the embedded page in a web view, sized
// and coloured as the built-in configuration says.
#pragma once

#include <QMainWindow>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "config/app_config.hpp"
#include "web_page.hpp"

namespace orvalis::shell {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(const config::WindowConfig& window, QWebEngineProfile* profile);
    ~MainWindow() override;

    const QString& label() const { return label_; }
    LauncherPage* page() const { return page_; }
    QWebEngineView* view() const { return view_; }

    // Loads the configured page document from app://localhost/.
    void load_page();

private:
    void center_on_screen();

    QString label_;
    QString page_path_;
    QWebEngineView* view_;
    LauncherPage* page_;
};

}  // namespace orvalis::shell
