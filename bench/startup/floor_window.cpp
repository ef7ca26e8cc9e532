// bench_floor_window: the least a window can do on the launcher's way to its
// Home screen. A web-engine window of the launcher's size serves a page from
// an app://localhost/ scheme (from memory) with a web channel object shaped
// like the launcher's ("orvalis": invoke(callId, name, argsJson) answered by
// the signal answered(callId, ok, payloadJson)). The page:
//   1. shows a small static splash;
//   2. makes three bridge round trips one after another: the channel's
//      handshake, the application's version, the stored language;
//   3. asks for an update check, which this process answers after a
//      connection to a port where nothing listens has been refused;
//   4. loads its setup-gate module lazily, which makes one more round trip
//      (the settings);
//   5. loads its shell and Home modules lazily, draws them in place of the
//      splash, and marks "home-drawn" on Home's first animation frame, as
//      the launcher's Home screen does.
//
//   bench_floor_window [WIDTH HEIGHT]
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <map>
#include <string>

#include "reference_window.hpp"

namespace {

constexpr char kIndex[] = R"(<!doctype html>
<html lang="en" style="background:#000">
<head><meta charset="UTF-8"><title>Floor window</title>
<style>
html,body{margin:0;height:100%;background:#000;color:#eee;font-family:system-ui,sans-serif}
#splash{position:fixed;inset:0;display:flex;flex-direction:column;align-items:center;justify-content:center;background:#000}
#splash .logo{width:72px;height:72px;border-radius:18px;background:#f97316}
#splash p{margin-top:24px;font-size:13px;color:rgba(255,255,255,.5)}
header{height:64px;display:flex;align-items:center;padding:0 24px;background:#111}
main{display:grid;grid-template-columns:2fr 1fr;gap:24px;padding:24px}
section{background:#161616;border-radius:12px;padding:24px;min-height:240px}
button{background:#f97316;color:#fff;border:0;border-radius:8px;padding:16px 48px;font-size:18px}
footer{position:fixed;bottom:0;left:0;right:0;height:48px;background:#0c0c0c}
.gate{position:fixed;inset:0;background:#000}
</style>
<script src="/qwebchannel.js"></script>
<script type="module" src="/main.js"></script>
</head>
<body>
<div id="splash"><div class="logo"></div><p>Initializing...</p></div>
<div id="root"></div>
</body></html>)";

constexpr char kMain[] = R"(
performance.mark('page-entry');
let channel = null;
let nextCall = 1;
const pending = new Map();
export function invoke(name, args = {}) {
  return new Promise((resolve, reject) => {
    const id = String(nextCall++);
    pending.set(id, { resolve, reject });
    channel.invoke(id, name, JSON.stringify(args));
  });
}
function connect() {
  return new Promise((resolve) => {
    new QWebChannel(qt.webChannelTransport, (web) => {
      channel = web.objects.orvalis;
      channel.answered.connect((id, ok, payload) => {
        const call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        const value = payload === '' ? null : JSON.parse(payload);
        ok ? call.resolve(value) : call.reject(value);
      });
      resolve();
    });
  });
}
await connect();
await invoke('app_version');
await invoke('get_language');
await invoke('check_update').catch(() => null);
performance.mark('update-gate-open');
const gate = await import('./gate.js');
await gate.run(invoke);
performance.mark('java-gate-passed');
const [shell, home] = await Promise.all([import('./shell.js'), import('./home.js')]);
const root = document.getElementById('root');
shell.render(root);
performance.mark('shell-mounted');
home.render(root.querySelector('main'));
document.getElementById('splash').remove();
requestAnimationFrame(() => performance.mark('home-drawn'));
)";

constexpr char kGate[] = R"(
export async function run(invoke) {
  const cover = document.createElement('div');
  cover.className = 'gate';
  document.body.appendChild(cover);
  const settings = await invoke('get_settings');
  cover.remove();
  return settings;
}
)";

constexpr char kShell[] = R"(
export function render(root) {
  root.innerHTML = '<header><strong>Orvalis</strong></header><main></main><footer></footer>';
}
)";

constexpr char kHome[] = R"(
export function render(main) {
  main.innerHTML = '<section><h1>Play</h1><p>The first screen of a returning player.</p>' +
    '<button>Play</button></section><section><h2>Servers</h2><p>Nothing here.</p></section>';
}
)";

class FloorPage : public QWebEngineUrlSchemeHandler {
public:
    explicit FloorPage(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {
        QFile channel(":/qtwebchannel/qwebchannel.js");
        channel.open(QIODevice::ReadOnly);
        files_["/qwebchannel.js"] = {channel.readAll(), "text/javascript"};
        files_["/index.html"] = {QByteArray(kIndex), "text/html"};
        files_["/main.js"] = {QByteArray(kMain), "text/javascript"};
        files_["/gate.js"] = {QByteArray(kGate), "text/javascript"};
        files_["/shell.js"] = {QByteArray(kShell), "text/javascript"};
        files_["/home.js"] = {QByteArray(kHome), "text/javascript"};
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const auto found = files_.find(job->requestUrl().path().toStdString());
        if (found == files_.end()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* body = new QBuffer(job);
        body->setData(found->second.first);
        job->reply(found->second.second, body);
    }

private:
    std::map<std::string, std::pair<QByteArray, QByteArray>> files_;
};

// A port on loopback where nothing listens: taken, then given back.
quint16 refusingPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

class Bridge : public QObject {
    Q_OBJECT
public:
    explicit Bridge(quint16 nowhere, QObject* parent = nullptr) : QObject(parent), nowhere_(nowhere) {}

    Q_INVOKABLE void invoke(const QString& callId, const QString& name, const QString& argsJson) {
        Q_UNUSED(argsJson);
        if (name == "check_update") {
            // Answered once the connection has been refused, as the
            // launcher's update check against an unreachable host is.
            auto* socket = new QTcpSocket(this);
            connect(socket, &QTcpSocket::errorOccurred, this, [this, socket, callId] {
                socket->deleteLater();
                Q_EMIT answered(callId, false, QJsonDocument(QJsonObject{{"message", "connect refused"}}).toJson());
            });
            connect(socket, &QTcpSocket::connected, this, [this, socket, callId] {
                socket->deleteLater();
                Q_EMIT answered(callId, true, "null");
            });
            socket->connectToHost(QHostAddress::LocalHost, nowhere_);
            return;
        }
        QString payload = "null";
        if (name == "app_version") payload = "\"1.0.0\"";
        else if (name == "get_language") payload = "\"en\"";
        else if (name == "get_settings") payload = R"({"useSystemJava":true,"javaSetupComplete":true})";
        // Answered from the event loop, as the launcher's commands are.
        QTimer::singleShot(0, this, [this, callId, payload] { Q_EMIT answered(callId, true, payload); });
    }

Q_SIGNALS:
    void answered(const QString& callId, bool ok, const QString& payloadJson);

private:
    quint16 nowhere_;
};

}  // namespace

int main(int argc, char** argv) {
    bench::register_app_scheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    FloorPage handler(&app);
    QWebEngineProfile::defaultProfile()->installUrlSchemeHandler("app", &handler);
    QWebEngineView view;
    Bridge bridge(refusingPort());
    QWebChannel channel;
    channel.registerObject("orvalis", &bridge);
    view.page()->setWebChannel(&channel);
    view.resize(bench::window_size(argc, argv));
    view.load(QUrl("app://localhost/index.html"));
    view.show();
    return QApplication::exec();
}

#include "floor_window.moc"
