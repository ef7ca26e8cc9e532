#include "exception_reports.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace orvalis::testing {

void ExceptionReports::install(FixtureServer& server) {
    server.route("*", "/api/exceptions", [this](const RecordedRequest& request) { return handle(request); });
}

std::vector<std::string> ExceptionReports::bodies() const {
    std::lock_guard lock(mutex_);
    return bodies_;
}

Reply ExceptionReports::handle(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    if (request.method == "GET") {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& body : bodies_) list.push_back(nlohmann::json::parse(body, nullptr, false));
        return Reply::json(list.dump());
    }
    if (request.method != "POST") return Reply::text("method not allowed", 405);
    if (nlohmann::json::parse(request.body, nullptr, false).is_discarded()) {
        return Reply::json(R"({"error":"invalid JSON"})", 400);
    }
    bodies_.push_back(request.body);
    char guid[40];
    std::snprintf(guid, sizeof(guid), "00000000-0000-4000-8000-%012x", next_++);
    return Reply::json(nlohmann::json{{"guid", guid}}.dump(), 201);
}

}  // namespace orvalis::testing
