#include "tray.hpp"

#include <QCoreApplication>

#include "lib/logging.hpp"
#include "app/startup.hpp"

namespace orvalis::shell {

void show_and_focus(QWidget* window) {
    if (!window) return;
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

Tray::Tray(QWidget* window, const QIcon& icon, QObject* parent)
    : QObject(parent), window_(window), menu_(std::make_unique<QMenu>()) {
    show_ = menu_->addAction(QString::fromUtf8(kTrayShowText));
    show_->setObjectName(QStringLiteral("show"));
    quit_ = menu_->addAction(QString::fromUtf8(kTrayQuitText));
    quit_->setObjectName(QStringLiteral("quit"));

    connect(show_, &QAction::triggered, this, [this] { show_and_focus(window_); });
    connect(quit_, &QAction::triggered, this, [] {
        logging::info(app::kLogTarget, "Application quit requested via tray menu");
        QCoreApplication::exit(0);
    });

    icon_.setIcon(icon);
    icon_.setToolTip(QString::fromUtf8(kTrayTooltip));
    icon_.setContextMenu(menu_.get());
    connect(&icon_, &QSystemTrayIcon::activated, this, &Tray::on_activated);

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Desktops without a tray host (and the headless test runs) still
        // get the window; the menu just has nowhere to appear.
        logging::warn(app::kLogTarget, "No system tray is available; the tray menu will not be shown");
    }
    icon_.show();
}

void Tray::on_activated(QSystemTrayIcon::ActivationReason reason) {
    // Qt reports a completed left click as Trigger; presses, double clicks,
    // the context (right) and middle buttons arrive as other reasons.
    if (reason == QSystemTrayIcon::Trigger) show_and_focus(window_);
}

}  // namespace orvalis::shell
