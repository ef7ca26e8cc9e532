#include "main_window.hpp"

#include <QColor>
#include <QPalette>
#include <QScreen>

namespace orvalis::shell {

MainWindow::MainWindow(const config::WindowConfig& window, QWebEngineProfile* profile)
    : label_(QString::fromStdString(window.label)),
      page_path_(QString::fromStdString(window.page)),
      view_(new QWebEngineView(this)),
      page_(new LauncherPage(profile, view_)) {
    setObjectName(label_);
    setWindowTitle(QString::fromStdString(window.title));
    setMinimumSize(window.min_width, window.min_height);
    resize(window.width, window.height);

    const QColor background(window.background.red, window.background.green, window.background.blue,
                            window.background.alpha);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, background);
    setPalette(palette);
    setAutoFillBackground(true);
    page_->setBackgroundColor(background);
    // The view paints itself until the page's first frame arrives: in the
    // window's colour, not the style's grey.
    view_->setPalette(palette);
    view_->setAutoFillBackground(true);

    view_->setPage(page_);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    setCentralWidget(view_);
    if (window.centered) center_on_screen();
}

MainWindow::~MainWindow() {
    // The page must go before the profile it belongs to; the view owns it.
    view_->setPage(nullptr);
    delete page_;
}

void MainWindow::load_page() {
    QUrl url;
    url.setScheme(QStringLiteral("app"));
    url.setHost(QStringLiteral("localhost"));
    url.setPath(QStringLiteral("/") + page_path_);
    view_->load(url);
}

void MainWindow::center_on_screen() {
    QScreen* screen = this->screen();
    if (!screen) return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

}  // namespace orvalis::shell
