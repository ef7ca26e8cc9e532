#include "commands/launch/servers_dat.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "lib/logging.hpp"
#include "util/file_read.hpp"
#include "util/store_file.hpp"

namespace orvalis::commands::launcher {
namespace {

constexpr std::string_view kTarget = "orvalis_lib::commands::launcher";
constexpr std::string_view kPartnerPrefix = "\xC2\xA7" "6\xE2\x98\x85 \xC2\xA7" "f";  // "§6★ §f"
constexpr std::size_t kMaxPartners = 2;
constexpr std::uint16_t kDefaultPort = 25565;

Result<ServerEntry> read_entry(const nbt::Tag& tag) {
    if (const auto* pair = tag.as_list()) {
        if (pair->items.size() != 2 || !pair->items[0].as_string() || !pair->items[1].as_string()) {
            return fail("server entry list must hold two strings");
        }
        return ServerEntry{*pair->items[0].as_string(), *pair->items[1].as_string(), {}};
    }
    const auto* compound = tag.as_compound();
    if (!compound) return fail("server entry must be a compound");
    ServerEntry entry;
    bool has_name = false, has_ip = false;
    for (const auto& [key, value] : *compound) {
        if (key == "name" || key == "ip") {
            bool& seen = key == "name" ? has_name : has_ip;
            if (seen) return fail("duplicate field `" + key + "`");
            const auto* text = value.as_string();
            if (!text) return fail("field `" + key + "` must be a string");
            (key == "name" ? entry.name : entry.ip) = *text;
            seen = true;
        } else {
            entry.extra.emplace_back(key, value);
        }
    }
    if (!has_name) return fail("missing field `name`");
    if (!has_ip) return fail("missing field `ip`");
    return entry;
}

// The most of a "servers.dat" taken in: a list of a few hundred servers,
// icons included, stays far below it.
constexpr std::uint64_t kMaxServersDatBytes = 16ull * 1024 * 1024;

}  // namespace

Result<std::vector<ServerEntry>> read_server_list(std::string_view bytes) {
    auto root = nbt::read(bytes);
    if (!root) return root.failure();
    const auto* compound = root->tag.as_compound();
    if (!compound) return fail("root must be a compound");
    const nbt::Tag* servers = nullptr;
    for (const auto& [key, value] : *compound) {
        if (key != "servers") continue;
        if (servers) return fail("duplicate field `servers`");
        servers = &value;
    }
    if (!servers) return fail("missing field `servers`");
    const auto* list = servers->as_list();
    if (!list) return fail("`servers` must be a list");
    std::vector<ServerEntry> out;
    out.reserve(list->items.size());
    for (const auto& item : list->items) {
        auto entry = read_entry(item);
        if (!entry) return entry.failure();
        out.push_back(std::move(entry).value());
    }
    return out;
}

Result<std::string> write_server_list(const std::vector<ServerEntry>& entries) {
    nbt::List list;
    list.element_type = nbt::TagType::Compound;
    for (const auto& e : entries) {
        nbt::Compound c;
        c.emplace_back("name", nbt::Tag::string(e.name));
        c.emplace_back("ip", nbt::Tag::string(e.ip));
        for (const auto& kv : e.extra) c.push_back(kv);
        list.items.push_back(nbt::Tag::compound(std::move(c)));
    }
    nbt::Compound root;
    root.emplace_back("servers", nbt::Tag::list(std::move(list)));
    return nbt::write(nbt::NamedRoot{"", nbt::Tag::compound(std::move(root))});
}

ServerEntry partner_entry(const PartnerServerInfo& partner) {
    ServerEntry e;
    e.name = std::string(kPartnerPrefix) + partner.name;
    e.ip = partner.port == kDefaultPort ? partner.ip : partner.ip + ":" + std::to_string(partner.port);
    return e;
}

void write_partner_servers(const std::filesystem::path& profile_dir, const std::vector<PartnerServerInfo>& partners) {
    std::vector<ServerEntry> list;
    for (std::size_t i = 0; i < partners.size() && i < kMaxPartners; ++i) list.push_back(partner_entry(partners[i]));
    if (list.empty()) return;
    const std::size_t partner_count = list.size();

    auto file = profile_dir / "servers.dat";
    std::error_code ec;
    std::vector<ServerEntry> existing;
    if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found && !ec) {
        auto bytes = file_read::read_all(file, kMaxServersDatBytes, file_read::Links::Refuse);
        auto parsed = bytes ? read_server_list(*bytes) : Result<std::vector<ServerEntry>>(bytes.failure());
        if (!parsed) {
            // The user's list is never written over unread.
            logging::warn(kTarget, "Existing servers.dat could not be read ({}); left it untouched", parsed.error());
            return;
        }
        existing = std::move(parsed).value();
    }

    std::size_t kept = 0;
    for (auto& entry : existing) {
        bool replaced = false;
        for (std::size_t i = 0; i < partner_count; ++i) replaced |= entry.name == list[i].name;
        if (replaced) continue;
        list.push_back(std::move(entry));
        ++kept;
    }

    auto bytes = write_server_list(list);
    if (!bytes) {
        logging::error(kTarget, "Failed to serialize servers.dat: {}", bytes.error());
        return;
    }
    if (auto written = store_file::replace(file, *bytes, 0666); !written) {
        logging::error(kTarget, "Failed to write servers.dat: {}", written.error());
        return;
    }
    logging::info(kTarget, "Wrote {} servers to servers.dat ({} partner{}, {} existing)", list.size(), partner_count,
                  partner_count == 1 ? "" : "s", kept);
}

}  // namespace orvalis::commands::launcher
