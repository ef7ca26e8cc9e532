#include "commands/redact.hpp"

namespace orvalis::commands::redact {

std::string redact_launch_command(std::string_view rendered) {
    constexpr std::string_view kMask = "[REDACTED]";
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
