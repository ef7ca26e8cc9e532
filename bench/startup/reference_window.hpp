// What the two reference windows of bench/startup share, so that both start
// the way the launcher's window does: the app scheme registered with the
// launcher's flags, and the launcher's window size unless another is given.
#pragma once

#include <QSize>
#include <QWebEngineUrlScheme>

#include <cstdlib>

namespace bench {

// Before the application object is made, as the engine requires.
inline void register_app_scheme() {
    QWebEngineUrlScheme scheme("app");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

// `[WIDTH HEIGHT]` from the command line, else the launcher's 1248 × 810.
inline QSize window_size(int argc, char** argv) {
    if (argc >= 3) return {std::atoi(argv[1]), std::atoi(argv[2])};
    return {1248, 810};
}

}  // namespace bench
