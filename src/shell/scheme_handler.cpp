#include "scheme_handler.hpp"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "lib/logging.hpp"
#include "page_document.hpp"

namespace orvalis::shell {
namespace {
constexpr std::string_view kTarget = "orvalis_lib::shell";
constexpr std::string_view kDocument = "/index.html";
constexpr std::string_view kAssetsDir = "/assets/";

bool is_route_path(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.starts_with(kAssetsDir)) return false;
    const std::string_view last = path.substr(path.rfind('/') + 1);
    return last.find('.') == std::string_view::npos;
}
}  // namespace

const EmbeddedAsset* resolve_page_request(std::span<const EmbeddedAsset> table, std::string_view path) {
    if (const EmbeddedAsset* asset = find_asset(table, path)) return asset;
    return is_route_path(path) ? find_asset(table, kDocument) : nullptr;
}

void register_app_scheme() {
    QWebEngineUrlScheme scheme(kAppScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // A secure web origin of its own, not a local one: the engine denies
    // local documents every request to the network, and the page talks to
    // the maker's web service directly (under the usual cross-origin rules).
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

AppSchemeHandler::AppSchemeHandler(std::span<const EmbeddedAsset> table, std::string policy, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), table_(table), policy_(std::move(policy)) {}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (url.host() != QLatin1String("localhost")) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const std::string path = url.path(QUrl::FullyDecoded).toStdString();
    const EmbeddedAsset* asset = resolve_page_request(table_, path);
    if (!asset) {
        logging::debug(kTarget, "No page file for {}", path);
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto body = decompress(*asset);
    if (!body) {
        logging::error(kTarget, "{}", body.error());
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    std::string bytes = std::move(body.value());
    if (asset->mime_type == "text/html") bytes = with_policy(bytes, policy_);

    auto* buffer = new QBuffer(job);
    buffer->setData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    job->reply(QByteArray(asset->mime_type.data(), static_cast<qsizetype>(asset->mime_type.size())), buffer);
}

}  // namespace orvalis::shell
