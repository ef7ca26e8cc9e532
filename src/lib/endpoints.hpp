// Base URLs and other addresses of every external service. Each is a setting
// with its public default; the JSON object in the file named by the
// environment variable ORVALIS_ENDPOINTS_FILE overrides any of them (tests and
// benchmarks point them at the loopback fixture server).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace orvalis::endpoints {

// The value of a setting. Throws std::out_of_range for a key that is not in
// the defaults table (a programming error). Throws std::runtime_error with
// the reason when ORVALIS_ENDPOINTS_FILE names a file that cannot be read or
// used, on this and on every later look-up: no setting then falls back to
// its public default.
std::string get(std::string_view key);

// Every key with its public default, in key order.
const std::map<std::string, std::string, std::less<>>& defaults();

// Replaces the current values by the defaults overlaid with `overrides`
// (a JSON object of strings). Unknown keys fail.
Status apply_overrides_json(const std::string& json_text);

// Sets one value (tests).
void set(std::string_view key, std::string value);
// Back to the defaults plus ORVALIS_ENDPOINTS_FILE (tests).
void reset();

}  // namespace orvalis::endpoints
