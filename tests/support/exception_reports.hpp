// The maker's error-report endpoint on the fixture server: every POST to
// "/api/exceptions" is kept and answered 201 with {"guid": a new id}, so
// tests (and end-to-end runs, through GET "/api/exceptions") can read back
// what the launcher reported.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "fixture_server.hpp"

namespace orvalis::testing {

class ExceptionReports {
public:
    // Adds the route to `server`.
    void install(FixtureServer& server);

    // The bodies posted so far, oldest first.
    std::vector<std::string> bodies() const;

private:
    Reply handle(const RecordedRequest& request);

    mutable std::mutex mutex_;
    std::vector<std::string> bodies_;
    unsigned next_ = 1;
};

}  // namespace orvalis::testing
