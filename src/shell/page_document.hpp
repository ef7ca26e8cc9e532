// Puts the content security policy into the page document as it is served.
// Responses of a custom scheme carry no headers we can set, so the policy
// travels as a <meta http-equiv> tag placed before anything else in <head>.
#pragma once

#include <string>
#include <string_view>

namespace orvalis::shell {

// The meta tag for `policy`, its content attribute escaped.
std::string policy_meta_tag(std::string_view policy);

// `html` with the policy's meta tag as the first child of <head>; without a
// <head>, right after the doctype (or at the very start).
std::string with_policy(std::string_view html, std::string_view policy);

}  // namespace orvalis::shell
