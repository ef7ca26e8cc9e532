// The mod repository's search for the fixture server: every project whose
// slug or title holds the query (any letter case) is a hit, in the order the
// repository holds them, paged by "limit" and "offset". The facets are not
// applied: tests assert on the request the server recorded.
#pragma once

#include "fixture_server.hpp"
#include "mod_repository.hpp"

namespace orvalis::testing {

// Serves <api prefix>/search.
void serve_search(FixtureServer& server, const ModRepository& repository);

}  // namespace orvalis::testing
