// Links that leave the launcher: a page's request to open a URL, a
// navigation away from the embedded page, a new window. They go to the
// system's browser or mail program, and only for web and mail links.
#pragma once

#include <QUrl>

namespace orvalis::shell {

// True for the page's own origin, app://localhost.
bool is_app_origin(const QUrl& url);

// True for http, https and mailto URLs that parse cleanly.
bool may_open_externally(const QUrl& url);

// Opens the URL with the system's handler when may_open_externally allows
// it; returns whether it was handed over.
bool open_externally(const QUrl& url);

}  // namespace orvalis::shell
