// bench_bare_window: the floor the launcher's window is measured against. A
// web-engine window of the launcher's size that shows one static page from
// an app://localhost/ scheme served from memory, and marks "home-drawn" on
// its first frame as the launcher's Home screen does.
//
//   bench_bare_window [WIDTH HEIGHT]
#include <QApplication>
#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include "reference_window.hpp"

namespace {

constexpr char kPage[] = R"(<!doctype html>
<html lang="en" style="background:#000">
<head><meta charset="UTF-8"><title>Bare window</title>
<style>
body{margin:0;font-family:system-ui,sans-serif;color:#eee;background:#0a0a0a}
header{height:64px;display:flex;align-items:center;padding:0 24px;background:#111}
main{display:grid;grid-template-columns:2fr 1fr;gap:24px;padding:24px}
section{background:#161616;border-radius:12px;padding:24px;min-height:240px}
button{background:#f97316;color:#fff;border:0;border-radius:8px;padding:16px 48px;font-size:18px}
</style></head>
<body>
<header><strong>Home</strong></header>
<main><section><h1>Play</h1><p>A static page in place of the launcher's first screen.</p>
<button>Play</button></section><section><h2>Servers</h2><p>Nothing here.</p></section></main>
<script>requestAnimationFrame(function(){performance.mark('home-drawn');});</script>
</body></html>)";

class StaticPage : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        auto* body = new QBuffer(job);
        body->setData(QByteArray(kPage));
        job->reply("text/html", body);
    }
};

}  // namespace

int main(int argc, char** argv) {
    bench::register_app_scheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    StaticPage handler;
    QWebEngineProfile::defaultProfile()->installUrlSchemeHandler("app", &handler);
    QWebEngineView view;
    view.resize(bench::window_size(argc, argv));
    view.load(QUrl("app://localhost/index.html"));
    view.show();
    return QApplication::exec();
}
