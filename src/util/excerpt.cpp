#include "util/excerpt.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace orvalis::text {
namespace {

// The long inputs of the command this thread runs, longest first.
thread_local std::vector<std::string> t_long_inputs;

void collect_long_strings(const Json& value, std::vector<std::string>& out) {
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        if (s.size() > kExcerptBytes) out.push_back(s);
    } else if (value.is_array() || value.is_object()) {
        for (const auto& item : value) collect_long_strings(item, out);
    }
}

}  // namespace

std::string_view excerpt_head(std::string_view input) {
    if (input.size() <= kExcerptBytes) return input;
    std::size_t cut = kExcerptBytes;
    // Back up over continuation bytes to the start of the cut character.
    while (cut > 0 && (static_cast<unsigned char>(input[cut]) & 0xC0) == 0x80) --cut;
    return input.substr(0, cut);
}

std::string excerpt_tail(std::string_view input) {
    if (input.size() <= kExcerptBytes) return {};
    return fmt::format("... ({} bytes)", input.size());
}

std::string excerpt(std::string_view input) {
    std::string out(excerpt_head(input));
    out += excerpt_tail(input);
    return out;
}

LongInputScope::LongInputScope(const Json& inputs) : previous_(std::move(t_long_inputs)) {
    std::vector<std::string> found;
    collect_long_strings(inputs, found);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    t_long_inputs = std::move(found);
}

LongInputScope::~LongInputScope() { t_long_inputs = std::move(previous_); }

std::string shorten_long_inputs(std::string text) {
    if (t_long_inputs.empty() || text.size() <= kExcerptBytes) return text;
    for (const auto& input : t_long_inputs) {
        if (text.size() < input.size()) continue;
        const std::string shown = excerpt(input);
        std::size_t at = 0;
        while ((at = text.find(input, at)) != std::string::npos) {
            text.replace(at, input.size(), shown);
            at += shown.size();
        }
    }
    return text;
}

}  // namespace orvalis::text
