// Serves app://localhost/ from the embedded page files. The page document
// gets the content security policy put into its <head>.
#pragma once

#include <QWebEngineUrlSchemeHandler>

#include <span>
#include <string>

#include "asset_table.hpp"

namespace orvalis::shell {

inline constexpr const char* kAppScheme = "app";

// Registers the scheme with the web engine; must run before QApplication
// exists.
void register_app_scheme();

// The page file that answers a request for `path`: the file itself when the
// table has it; otherwise, for a route of the page's router ("/settings",
// "/profiles/abc": no file extension, not under "/assets/"), the page
// document, so a reload on a route shows the page; otherwise none.
const EmbeddedAsset* resolve_page_request(std::span<const EmbeddedAsset> table, std::string_view path);

class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    AppSchemeHandler(std::span<const EmbeddedAsset> table, std::string policy, QObject* parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    std::span<const EmbeddedAsset> table_;
    std::string policy_;
};

}  // namespace orvalis::shell
