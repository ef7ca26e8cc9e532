#include "page_document.hpp"

#include <algorithm>
#include <cctype>

namespace orvalis::shell {
namespace {

std::string escape_attribute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Position just after the opening tag `name` ("<head" or "<!doctype"),
// or npos. "<header" does not count as "<head".
std::size_t after_tag(const std::string& lowered, std::string_view name) {
    std::size_t pos = 0;
    while ((pos = lowered.find(name, pos)) != std::string::npos) {
        std::size_t next = pos + name.size();
        if (next < lowered.size() && (lowered[next] == '>' || std::isspace(static_cast<unsigned char>(lowered[next])))) {
            std::size_t close = lowered.find('>', next);
            return close == std::string::npos ? std::string::npos : close + 1;
        }
        pos = next;
    }
    return std::string::npos;
}

}  // namespace

std::string policy_meta_tag(std::string_view policy) {
    return "<meta http-equiv=\"Content-Security-Policy\" content=\"" + escape_attribute(policy) + "\">";
}

std::string with_policy(std::string_view html, std::string_view policy) {
    const std::string lowered = lower(html);
    std::size_t at = after_tag(lowered, "<head");
    if (at == std::string::npos) at = after_tag(lowered, "<!doctype");
    if (at == std::string::npos) at = 0;
    std::string out;
    out.reserve(html.size() + policy.size() + 64);
    out.append(html.substr(0, at));
    out.append(policy_meta_tag(policy));
    out.append(html.substr(at));
    return out;
}

}  // namespace orvalis::shell
