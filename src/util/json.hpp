// JSON value types and the launcher's writers.
//  - Json: untyped values; objects keep their keys in ascending byte order.
//  - OJson: records with a declared key order (build them field by field).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace orvalis {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// Two-space pretty form, no final line feed; invalid UTF-8 is replaced.
inline std::string to_pretty(const OJson& value) {
    return value.dump(2, ' ', false, OJson::error_handler_t::replace);
}
inline std::string to_pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}
// Compact form, no whitespace at all.
inline std::string to_compact(const OJson& value) {
    return value.dump(-1, ' ', false, OJson::error_handler_t::replace);
}
inline std::string to_compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace orvalis
