#include "commands/launch/redact.hpp"

#include "util/secret_mask.hpp"

namespace orvalis::commands::redact {

namespace {
constexpr std::string_view kMask = secrets::kMask;
}  // namespace

std::string redact_log_text(std::string_view text) { return secrets::mask(text); }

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
