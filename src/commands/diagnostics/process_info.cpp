#include "commands/diagnostics/process_info.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "commands/profiles/directories.hpp"
#include "commands/diagnostics/exceptions.hpp"
#include "commands/diagnostics/web_service.hpp"
#include "lib/logging.hpp"
#include "platform/process.hpp"
#include "util/file_read.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace orvalis::commands::process_info {
namespace {

// The most taken in of a system file read for the report ("/etc/passwd",
// "/etc/resolv.conf").
constexpr std::uint64_t kMaxSystemFileBytes = 4ull * 1024 * 1024;

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "orvalis_lib::commands::process_info";

// An unsigned 32-bit decimal number, an optional leading "+" allowed.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The first of the variables that is set and valid UTF-8, else "unknown".
std::string env_or_unknown(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value && utf8::valid(value)) return value;
    }
    return "unknown";
}

std::string trimmed(std::string_view text) { return std::string(exceptions::trim_white_space(text)); }

std::string run_id(const std::string& program) {
    platform::process::Command command;
    command.program = program;
    command.stdin_mode = platform::process::Stdio::Null;
    std::error_code error;
    auto run = platform::process::run_and_capture(command, error, kIdLimit);
    if (!run || !utf8::valid(run->stdout_text)) return "";
    return trimmed(run->stdout_text);
}

// The directory holding `path`: none for the empty path and a bare root; the
// empty path for a single relative name.
std::optional<fs::path> parent_of(const fs::path& path) {
    if (!path.has_relative_path()) return std::nullopt;
    return path.parent_path();
}

}  // namespace

std::optional<std::uint32_t> id_number(std::string_view id_output, std::string_view key) {
    for (const auto& word : utf8::split_whitespace(id_output)) {
        std::string_view rest = word;
        if (rest.rfind(key, 0) != 0) continue;
        while (rest.rfind(key, 0) == 0) rest.remove_prefix(key.size());
        return parse_u32(rest.substr(0, rest.find('(')));
    }
    return std::nullopt;
}

Json collect_process_info(const std::string& id_program) {
    std::string id_output = run_id(id_program);
    auto uid = id_number(id_output, "uid=");
    auto gid = id_number(id_output, "gid=");
    Json facts = Json::object();
    facts["gid"] = gid ? Json(*gid) : Json(nullptr);
    facts["home"] = env_or_unknown({"HOME", "USERPROFILE"});
    facts["id_output"] = id_output;
    facts["is_root_or_admin"] = uid.has_value() && *uid == 0;
    facts["pid"] = static_cast<std::uint32_t>(::getpid());
    facts["uid"] = uid ? Json(*uid) : Json(nullptr);
    facts["username"] = env_or_unknown({"USER", "USERNAME"});
    return facts;
}

std::optional<std::string> cert_field(std::string_view text, std::string_view prefix) {
    for (auto line : orvalis::text::lines_of(text)) {
        if (line.size() < prefix.size()) continue;
        bool match = true;
        for (std::size_t i = 0; i < prefix.size() && match; ++i) {
            char c = line[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            match = c == prefix[i];
        }
        if (match) return trimmed(line.substr(prefix.size()));
    }
    return std::nullopt;
}

Json certificate_facts(std::string_view printed) {
    std::string text = trimmed(utf8::lossy(printed));
    if (text.empty()) return Json{{"note", kNoCertificateNote}};
    auto subject = cert_field(text, "subject=");
    auto issuer = cert_field(text, "issuer=");
    return Json{{"issuer", issuer ? Json(*issuer) : Json(nullptr)},
                {"subject", subject ? Json(*subject) : Json(nullptr)}};
}

Json collect_security_info(const net::tls::CertificateQuery& query) {
    Json facts;
    if (auto cert = net::tls::fetch_peer_certificate(query)) {
        facts = certificate_facts("subject=" + cert->subject + "\nissuer=" + cert->issuer + "\n");
        if (facts.contains("subject")) {
            facts["verified"] = cert->verified;
            facts["verify_error"] = cert->verified ? Json(nullptr) : Json(cert->verify_error);
        }
    } else {
        logging::debug(kTarget, "Certificate check failed: {}", cert.error());
        facts = certificate_facts("");
    }
    return Json{{"api_tls_cert", std::move(facts)},
                {"controlled_folder_access", nullptr},
                {"process_integrity_level", nullptr}};
}

Json collect_security_info() {
    net::tls::CertificateQuery query;
    query.host = web_service::host();
    query.port = 443;
    query.limit = kCertificateCheckLimit;
    return collect_security_info(query);
}

std::string account_name(const fs::path& file, std::uint32_t id, std::size_t fields, std::string_view fallback) {
    // System files, not left by any game: a link (an /etc file kept
    // elsewhere) is followed.
    if (auto text = file_read::read_all(file, kMaxSystemFileBytes, file_read::Links::Follow)) {
        for (auto line : orvalis::text::lines_of(*text)) {
            // Split into at most `fields` fields; the id is the third.
            std::vector<std::string_view> parts;
            std::string_view rest = line;
            while (parts.size() + 1 < fields) {
                auto colon = rest.find(':');
                if (colon == std::string_view::npos) break;
                parts.push_back(rest.substr(0, colon));
                rest.remove_prefix(colon + 1);
            }
            parts.push_back(rest);
            if (parts.size() < 3) continue;
            auto number = parse_u32(parts[2]);
            if (number && *number == id) return std::string(parts[0]);
        }
    }
    return fmt::format("{}:{}", fallback, id);
}

Json path_info(const fs::path& path, const AccountFiles& files) {
    Json info = Json::object();
    info["path"] = utf8::lossy(path.native());
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        info["exists"] = false;
        return info;
    }
    info["exists"] = true;
    if (::stat(path.c_str(), &st) != 0) {
        info["error"] = std::strerror(errno);
        return info;
    }
    info["is_file"] = S_ISREG(st.st_mode);
    info["is_dir"] = S_ISDIR(st.st_mode);
    info["size_bytes"] = static_cast<std::uint64_t>(st.st_size);
    info["readonly"] = (st.st_mode & 0222) == 0;
    info["uid"] = static_cast<std::uint32_t>(st.st_uid);
    info["gid"] = static_cast<std::uint32_t>(st.st_gid);
    info["permissions"] = fmt::format("{:04o}", st.st_mode & 07777);
    info["owner"] = account_name(files.passwd, st.st_uid, 7, "uid");
    info["group"] = account_name(files.group, st.st_gid, 4, "gid");
    return info;
}

Json collect_path_diagnostics(const std::optional<fs::path>& java_path) {
    std::error_code error;
    fs::path temp = fs::temp_directory_path(error);
    if (error) temp = "/tmp";
    fs::path game_dir = get_game_dir();
    Json facts = Json::object();
    facts["orvalis_data_dir"] = path_info(get_data_dir());
    facts["game_dir"] = path_info(game_dir);
    facts["profiles_dir"] = path_info(game_dir / "profiles");
    facts["temp_dir"] = path_info(temp);
    if (java_path) {
        facts["java_binary"] = path_info(*java_path);
        if (auto bin = parent_of(*java_path)) {
            facts["java_bin_dir"] = path_info(*bin);
            if (auto root = parent_of(*bin)) facts["java_root_dir"] = path_info(*root);
        }
    }
    return facts;
}

std::vector<std::string> dns_servers_from(std::string_view text) {
    std::vector<std::string> out;
    for (auto line : orvalis::text::lines_of(text)) {
        std::string trimmed_line = trimmed(line);
        if (trimmed_line.rfind("nameserver", 0) != 0) continue;
        auto words = utf8::split_whitespace(trimmed_line);
        if (words.size() < 2) continue;
        out.push_back(words[1]);
    }
    return out;
}

std::vector<std::string> collect_dns_servers(const fs::path& resolv_conf) {
    auto text = file_read::read_all(resolv_conf, kMaxSystemFileBytes, file_read::Links::Follow);
    if (!text || !utf8::valid(*text)) return {};
    return dns_servers_from(*text);
}

}  // namespace orvalis::commands::process_info
