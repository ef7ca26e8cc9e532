// Facts about the running launcher and its surroundings for the manual
// diagnostic report: who the process runs as, which TLS certificate the
// machine sees for the maker's web service, the state of the launcher's
// directories and of the Java being tested, and the system's name servers.
//
// Nothing here fails: a fact that cannot be found becomes a fallback value,
// a null or an error text inside the result. Every object is untyped, so its
// keys come out in ascending byte order.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/tls/peer_certificate.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::process_info {

// The note when the certificate check saw nothing.
inline constexpr std::string_view kNoCertificateNote = "openssl unavailable or connection failed";
// How long the certificate check may take, connect and handshake included.
inline constexpr std::chrono::milliseconds kCertificateCheckLimit{10000};
// How long `id` may run.
inline constexpr std::chrono::milliseconds kIdLimit{10000};

// --- Process facts ----------------------------------------------------------

// gid, home, id_output, is_root_or_admin, pid, uid, username. `id_program`
// is the program run for id_output (a bare name is looked up on PATH).
Json collect_process_info(const std::string& id_program = "id");

// The number after the first word of `id_output` that begins with `key`
// ("uid=" or "gid="): every leading `key` removed, cut at the first "(",
// read as an unsigned 32-bit decimal number with an optional "+".
std::optional<std::uint32_t> id_number(std::string_view id_output, std::string_view key);

// --- Security facts ---------------------------------------------------------

// api_tls_cert, controlled_folder_access (null), process_integrity_level (null)
// for the maker's web service host, port 443. api_tls_cert names the
// certificate the server presented whether or not it verified: {"issuer",
// "subject", "verified", "verify_error"} (the cause, null when verified), or
// {"note"} when no certificate was seen.
Json collect_security_info();
// The same for any host (tests).
Json collect_security_info(const net::tls::CertificateQuery& query);
// api_tls_cert from what the check printed ("subject=...\nissuer=..."):
// {"subject","issuer"}, or {"note"} when nothing was printed.
Json certificate_facts(std::string_view printed);

// The rest of the first line (split at "\n", a final "\r" dropped) whose
// ASCII-lower-cased form begins with `prefix` (given in lower case), with
// white space trimmed; none when no line matches.
std::optional<std::string> cert_field(std::string_view text, std::string_view prefix);

// --- Path facts ---------------------------------------------------------------

struct AccountFiles {
    std::filesystem::path passwd = "/etc/passwd";
    std::filesystem::path group = "/etc/group";
};

// exists, path, and when the metadata could be read: gid, group, is_dir,
// is_file, owner, permissions, readonly, size_bytes, uid.
Json path_info(const std::filesystem::path& path, const AccountFiles& files = {});

// orvalis_data_dir, game_dir, profiles_dir, temp_dir, and for a Java path
// java_binary, java_bin_dir, java_root_dir.
Json collect_path_diagnostics(const std::optional<std::filesystem::path>& java_path);

// The name of `id` in a passwd- or group-style file (the id is field 3,
// split into at most `fields` fields), or "{fallback}:{id}".
std::string account_name(const std::filesystem::path& file, std::uint32_t id, std::size_t fields,
                         std::string_view fallback);

// --- Name servers -----------------------------------------------------------------

std::vector<std::string> collect_dns_servers(const std::filesystem::path& resolv_conf = "/etc/resolv.conf");
// The name servers of a resolv.conf text, in order, duplicates kept.
std::vector<std::string> dns_servers_from(std::string_view text);

}  // namespace orvalis::commands::process_info
