#include "external_links.hpp"

#include <QDesktopServices>

#include "lib/logging.hpp"
#include "util/json_errors.hpp"

namespace orvalis::shell {

bool is_app_origin(const QUrl& url) {
    return url.isValid() && url.scheme() == QLatin1String("app") && url.host() == QLatin1String("localhost") &&
           url.port() == -1 && url.userInfo().isEmpty();
}

bool may_open_externally(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool open_externally(const QUrl& url) {
    if (!may_open_externally(url)) {
        logging::warn("orvalis_lib::shell", "Refused to open a link with scheme {}",
                      json_errors::debug_quoted(url.scheme().toStdString()));
        return false;
    }
    return QDesktopServices::openUrl(url);
}

}  // namespace orvalis::shell
