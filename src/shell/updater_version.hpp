// Semantic versions as the self-updater compares them: the running
// launcher's version against the one an update manifest offers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace orvalis::shell::updater {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers after '-'
    std::string build;                    // after '+'; ignored when comparing
};

// Reads "MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]"; one leading 'v' is
// accepted. Numbers have no leading zeros. The failure says what is wrong:
// "Invalid version {text}: {reason}".
Result<SemVer> parse_semver(std::string_view text);

// Precedence: negative, zero or positive as `a` is older than, as old as or
// newer than `b`. A pre-release is older than its release; build metadata
// does not count.
int compare(const SemVer& a, const SemVer& b);

std::string to_string(const SemVer& version);

}  // namespace orvalis::shell::updater
