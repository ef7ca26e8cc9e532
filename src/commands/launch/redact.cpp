#include "commands/launch/redact.hpp"

namespace orvalis::commands::redact {

namespace {
constexpr std::string_view kMask = "[REDACTED]";

bool is_blank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::string redact_log_text(std::string_view input) {
    std::string text(input);
    struct Marker {
        std::string_view text;
        bool stop_at_paren;
    };
    for (const Marker& marker : {Marker{"--accessToken", false}, Marker{"Session ID is ", true}}) {
        std::size_t from = 0;
        for (;;) {
            auto at = text.find(marker.text, from);
            if (at == std::string::npos) break;
            std::size_t value = at + marker.text.size();
            // Skip the separators; a quote right before the value opens it
            // (a quote after the option name itself closes that name).
            char quote = 0;
            while (value < text.size() && (is_blank(text[value]) || text[value] == '=' || text[value] == '"' ||
                                           text[value] == '\'')) {
                quote = (text[value] == '"' || text[value] == '\'') ? text[value] : 0;
                ++value;
            }
            bool quoted = quote != 0;
            std::size_t end = value;
            while (end < text.size() && text[end] != '\n' && text[end] != '\r' &&
                   (quoted ? text[end] != quote
                           : !is_blank(text[end]) && !(marker.stop_at_paren && text[end] == ')'))) {
                ++end;
            }
            if (end > value) text.replace(value, end - value, kMask);
            from = value + (end > value ? kMask.size() : 0);
            if (from <= at) from = at + 1;
        }
    }
    return text;
}

std::string redact_launch_command(std::string_view rendered) {
    std::string text(rendered);
    for (std::string_view option : {"--accessToken", "--xuid", "--clientId"}) {
        std::string pattern = "\"" + std::string(option) + "\" \"";
        std::size_t from = 0;
        for (;;) {
            auto at = text.find(pattern, from);
            if (at == std::string::npos) break;
            std::size_t value = at + pattern.size();
            auto close = text.find('"', value);
            if (close == std::string::npos) break;
            text.replace(value, close - value, kMask);
            from = value + kMask.size();
        }
    }
    return text;
}

}  // namespace orvalis::commands::redact
