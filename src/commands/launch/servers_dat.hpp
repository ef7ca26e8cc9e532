// The game's multiplayer server list ("servers.dat") and the maker's partner
// servers that a launch puts at its top.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "util/json_reader.hpp"
#include "util/nbt.hpp"

namespace orvalis::commands::launcher {

struct PartnerServerInfo {
    std::string name;
    std::string ip;
    std::uint16_t port = 0;

    static constexpr std::string_view json_name = "PartnerServerInfo";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("name", &PartnerServerInfo::name), jr::field("ip", &PartnerServerInfo::ip),
                               jr::field("port", &PartnerServerInfo::port));
    }
};

struct ServerEntry {
    std::string name;
    std::string ip;
    // Keys the game keeps beside name and ip (icon, hidden, ...), carried
    // over unchanged when the list is rewritten.
    nbt::Compound extra;
};

// Reads the list from the file's bytes; any deviation from the format makes
// the whole file unreadable.
Result<std::vector<ServerEntry>> read_server_list(std::string_view bytes);
Result<std::string> write_server_list(const std::vector<ServerEntry>& entries);

// The list entry of a partner: "§6★ §f" + name, and the address with the
// port unless it is 25565.
ServerEntry partner_entry(const PartnerServerInfo& partner);

// Puts the first two partners at the top of <profile_dir>/servers.dat,
// replacing entries an earlier launch wrote for them. Best effort: every
// failure is logged and nothing reaches the caller. An existing file that
// cannot be read is left untouched (no partner entries are written then);
// the new list replaces the file through a temporary sibling.
void write_partner_servers(const std::filesystem::path& profile_dir, const std::vector<PartnerServerInfo>& partners);

}  // namespace orvalis::commands::launcher
