// The tray icon: "Show Orvalis" brings the main window to the front, "Quit"
// ends the launcher; releasing the left button on the icon shows the window
// too.
#pragma once

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <memory>

namespace orvalis::shell {

inline constexpr const char* kTrayShowText = "Show Orvalis";
inline constexpr const char* kTrayQuitText = "Quit";
inline constexpr const char* kTrayTooltip = "Orvalis Launcher";

// Shows the window, un-minimises it and gives it the focus.
void show_and_focus(QWidget* window);

class Tray : public QObject {
    Q_OBJECT
public:
    // `window` may be null (no main window): "Show Orvalis" then does nothing.
    Tray(QWidget* window, const QIcon& icon, QObject* parent = nullptr);

    QSystemTrayIcon& icon() { return icon_; }
    QMenu& menu() { return *menu_; }
    QAction* show_action() const { return show_; }
    QAction* quit_action() const { return quit_; }

    // The icon's activation: only a left click (button released) shows the
    // window.
    void on_activated(QSystemTrayIcon::ActivationReason reason);

private:
    QPointer<QWidget> window_;
    std::unique_ptr<QMenu> menu_;
    QAction* show_;
    QAction* quit_;
    QSystemTrayIcon icon_;
};

}  // namespace orvalis::shell
